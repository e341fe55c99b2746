orvalix_add_fuzz_target(gif SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/GifFuzz.cpp LIBRARIES formats)
