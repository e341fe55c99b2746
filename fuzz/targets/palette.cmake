orvalix_add_fuzz_target(palette SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PaletteFuzz.cpp LIBRARIES formats)
