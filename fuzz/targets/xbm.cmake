orvalix_add_fuzz_target(xbm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/XbmFuzz.cpp LIBRARIES formats)
