orvalix_add_fuzz_target(rtf SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RtfFuzz.cpp LIBRARIES viewers)
