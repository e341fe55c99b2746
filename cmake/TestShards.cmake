# Registers a test program's tests with CTest in shards: each shard is one run of the program that
# forks a process per test from its loaded state (the test main's --orvalix_each), so that a test
# keeps a process and folders of its own without paying the program's start.
#
# The shards are formed after each link from the tests the program lists, with the times of
# TESTS_COSTS (scripts/test-costs): consecutive tests up to SHARD_SECONDS of expected time, and a
# test expected to take longer a shard of its own; a test not listed counts DEFAULT_COST seconds.
# Each shard's COST is the sum, so ctest starts the longest first.
set(ORVALIX_FORM_TEST_SHARDS ${CMAKE_CURRENT_LIST_DIR}/FormTestShards.cmake)

function(orvalix_add_test_shards target)
  cmake_parse_arguments(ARG "" "DEFAULT_COST;SHARD_SECONDS;TESTS_COSTS;LABELS;RUN_SERIAL"
                        "ENVIRONMENT" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(GENERATE OUTPUT ${base}_shard_settings.cmake CONTENT
"set(PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(TARGET ${target})
set(TESTS_COSTS [==[${ARG_TESTS_COSTS}]==])
set(DEFAULT_COST ${ARG_DEFAULT_COST})
set(SHARD_SECONDS ${ARG_SHARD_SECONDS})
set(ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
set(LABELS [==[${ARG_LABELS}]==])
set(RUN_SERIAL ${ARG_RUN_SERIAL})
set(TIMES_DIR [==[${base}_times]==])
set(OUTPUT [==[${base}_shards.cmake]==])
")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${base}_shards.cmake
    COMMAND ${CMAKE_COMMAND} -D SETTINGS=${base}_shard_settings.cmake
            -P ${ORVALIX_FORM_TEST_SHARDS}
    VERBATIM)
  file(WRITE ${base}_include.cmake
    "if(EXISTS \"${base}_shards.cmake\")\n"
    "  include(\"${base}_shards.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
