orvalix_add_fuzz_target(pcd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PcdFuzz.cpp LIBRARIES formats)
