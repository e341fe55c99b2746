orvalix_add_fuzz_target(urilist SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UriListFuzz.cpp LIBRARIES core)
