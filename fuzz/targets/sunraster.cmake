orvalix_add_fuzz_target(sunraster SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SunRasterFuzz.cpp LIBRARIES formats)
