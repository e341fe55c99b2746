orvalix_add_fuzz_target(dds SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DdsFuzz.cpp LIBRARIES formats)
