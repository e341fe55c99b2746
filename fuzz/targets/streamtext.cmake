orvalix_add_fuzz_target(streamtext SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StreamTextFuzz.cpp LIBRARIES core)
