orvalix_add_fuzz_target(dib SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DibFuzz.cpp LIBRARIES processing)
