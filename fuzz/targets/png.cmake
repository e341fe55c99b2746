orvalix_add_fuzz_target(png SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PngFuzz.cpp LIBRARIES formats)
