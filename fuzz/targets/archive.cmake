orvalix_add_fuzz_target(archive SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ArchiveFuzz.cpp LIBRARIES viewers)
