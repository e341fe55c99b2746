orvalix_add_fuzz_target(metadatatiff SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MetadataTiffFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/MetadataFuzz.cpp LIBRARIES metadata)
