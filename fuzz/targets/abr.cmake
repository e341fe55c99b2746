orvalix_add_fuzz_target(abr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AbrFuzz.cpp LIBRARIES formats)
