orvalix_add_fuzz_target(wbmp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/WbmpFuzz.cpp LIBRARIES formats)
