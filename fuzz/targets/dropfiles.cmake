orvalix_add_fuzz_target(dropfiles SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DropFilesFuzz.cpp LIBRARIES core)
