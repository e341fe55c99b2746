orvalix_add_fuzz_target(dcx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DcxFuzz.cpp LIBRARIES formats)
