orvalix_add_fuzz_target(preferences SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PreferencesFuzz.cpp LIBRARIES app)
