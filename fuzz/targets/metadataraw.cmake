orvalix_add_fuzz_target(metadataraw SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MetadataRawFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/MetadataFuzz.cpp LIBRARIES metadata)
