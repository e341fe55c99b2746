orvalix_add_fuzz_target(bmp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/BmpFuzz.cpp LIBRARIES formats)
