orvalix_add_fuzz_target(metafile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MetafileFuzz.cpp LIBRARIES formats_ui)
