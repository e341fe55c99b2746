orvalix_add_fuzz_target(sgi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SgiFuzz.cpp LIBRARIES formats)
