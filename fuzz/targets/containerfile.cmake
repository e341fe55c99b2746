orvalix_add_fuzz_target(containerfile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ContainerFileFuzz.cpp LIBRARIES core)
