orvalix_add_fuzz_target(chmfile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ChmFileFuzz.cpp LIBRARIES viewers)
