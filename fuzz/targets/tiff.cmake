orvalix_add_fuzz_target(tiff SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TiffFuzz.cpp LIBRARIES formats)
