orvalix_add_fuzz_target(psd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PsdFuzz.cpp LIBRARIES formats)
