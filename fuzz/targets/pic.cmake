orvalix_add_fuzz_target(pic SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PicFuzz.cpp LIBRARIES formats)
