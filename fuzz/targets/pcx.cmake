orvalix_add_fuzz_target(pcx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PcxFuzz.cpp LIBRARIES formats)
