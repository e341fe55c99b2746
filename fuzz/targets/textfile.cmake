orvalix_add_fuzz_target(textfile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TextFileFuzz.cpp LIBRARIES viewers)
