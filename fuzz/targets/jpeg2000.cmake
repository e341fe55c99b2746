orvalix_add_fuzz_target(jpeg2000 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Jpeg2000Fuzz.cpp LIBRARIES formats)
