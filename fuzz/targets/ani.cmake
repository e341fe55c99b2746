orvalix_add_fuzz_target(ani SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AniFuzz.cpp LIBRARIES formats)
