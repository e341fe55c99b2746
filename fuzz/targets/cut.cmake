orvalix_add_fuzz_target(cut SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CutFuzz.cpp LIBRARIES formats)
