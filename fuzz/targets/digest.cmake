orvalix_add_fuzz_target(digest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DigestFuzz.cpp LIBRARIES core)
