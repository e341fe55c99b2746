orvalix_add_fuzz_target(pix SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PixFuzz.cpp LIBRARIES formats)
