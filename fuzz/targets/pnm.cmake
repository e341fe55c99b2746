orvalix_add_fuzz_target(pnm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PnmFuzz.cpp LIBRARIES formats)
