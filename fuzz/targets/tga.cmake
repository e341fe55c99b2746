orvalix_add_fuzz_target(tga SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TgaFuzz.cpp LIBRARIES formats)
