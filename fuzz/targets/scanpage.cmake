orvalix_add_fuzz_target(scanpage SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ScanPageFuzz.cpp ${CMAKE_SOURCE_DIR}/platform/sane/ScanPage.cpp LIBRARIES core)
