orvalix_add_fuzz_target(msp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MspFuzz.cpp LIBRARIES formats)
