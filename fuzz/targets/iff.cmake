orvalix_add_fuzz_target(iff SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/IffFuzz.cpp LIBRARIES formats)
