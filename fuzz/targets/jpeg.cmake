orvalix_add_fuzz_target(jpeg SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/JpegFuzz.cpp LIBRARIES formats)
