orvalix_add_fuzz_target(keywordfile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/KeywordFileFuzz.cpp LIBRARIES metadata)
