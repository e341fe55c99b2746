orvalix_add_fuzz_target(metadatapsd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MetadataPsdFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/MetadataFuzz.cpp LIBRARIES metadata)
