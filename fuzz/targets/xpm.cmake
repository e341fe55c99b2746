orvalix_add_fuzz_target(xpm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/XpmFuzz.cpp LIBRARIES formats)
