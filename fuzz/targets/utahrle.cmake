orvalix_add_fuzz_target(utahrle SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UtahRleFuzz.cpp LIBRARIES formats)
