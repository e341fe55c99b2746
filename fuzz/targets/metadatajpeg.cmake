orvalix_add_fuzz_target(metadatajpeg SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MetadataJpegFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/MetadataFuzz.cpp LIBRARIES metadata)
