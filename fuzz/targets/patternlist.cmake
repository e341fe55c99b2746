orvalix_add_fuzz_target(patternlist SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PatternListFuzz.cpp LIBRARIES formats)
