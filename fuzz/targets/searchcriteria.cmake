orvalix_add_fuzz_target(searchcriteria SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SearchCriteriaFuzz.cpp
  LIBRARIES search)
