orvalix_add_fuzz_target(psp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PspFuzz.cpp LIBRARIES formats)
