# Registers a test program's tests with CTest in shards: each shard is one run of the program that
# forks from its loaded state a process that runs the shard's tests one after another, their
# folders emptied before each (the test main's --orvalix_each), and a process of its own for each
# test of the suites OWN_PROCESS names ("*" for all): a test that starts an X server or a second
# process for the whole of its own. The tests LEAVE_OUT names (Suite.Test, * for any part) are not
# registered.
#
# The shards are formed after each link from the tests the program lists, with the times of
# TESTS_COSTS (scripts/test-costs): consecutive tests up to SHARD_SECONDS of expected time, and a
# test expected to take longer a shard of its own; a test not listed counts DEFAULT_COST seconds.
# Each shard's COST is the sum, so ctest starts the longest first.
set(ORVALIX_FORM_TEST_SHARDS ${CMAKE_CURRENT_LIST_DIR}/FormTestShards.cmake)

function(orvalix_add_test_shards target)
  cmake_parse_arguments(ARG "" "DEFAULT_COST;SHARD_SECONDS;TESTS_COSTS;LABELS;RESOURCE_GROUPS"
                        "ENVIRONMENT;OWN_PROCESS;LEAVE_OUT" ${ARGN})
  string(REPLACE ";" ":" own "${ARG_OWN_PROCESS}")
  string(REPLACE ";" ":" left_out "${ARG_LEAVE_OUT}")
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(GENERATE OUTPUT ${base}_shard_settings.cmake CONTENT
"set(PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(TARGET ${target})
set(TESTS_COSTS [==[${ARG_TESTS_COSTS}]==])
set(DEFAULT_COST ${ARG_DEFAULT_COST})
set(SHARD_SECONDS ${ARG_SHARD_SECONDS})
set(ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
set(LABELS [==[${ARG_LABELS}]==])
set(OWN_PROCESS [==[${own}]==])
set(LEAVE_OUT [==[${left_out}]==])
set(RESOURCE_GROUPS [==[${ARG_RESOURCE_GROUPS}]==])
set(TIMES_DIR [==[${base}_times]==])
set(OUTPUT [==[${base}_shards.cmake]==])
")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${base}_shards.cmake
    COMMAND ${CMAKE_COMMAND} -D SETTINGS=${base}_shard_settings.cmake
            -P ${ORVALIX_FORM_TEST_SHARDS}
    VERBATIM)
  # The shards are formed again at the test run when the settings, the tests' times or the
  # forming script changed since the last link (the shards' first line names those it used).
  file(WRITE ${base}_include.cmake
    "if(EXISTS \"${base}_shards.cmake\")\n"
    "  file(STRINGS \"${base}_shards.cmake\" formed LIMIT_COUNT 1)\n"
    "  file(MD5 \"${base}_shard_settings.cmake\" settings)\n"
    "  file(MD5 \"${ARG_TESTS_COSTS}\" costs)\n"
    "  file(MD5 \"${ORVALIX_FORM_TEST_SHARDS}\" former)\n"
    "  if(NOT formed STREQUAL \"# settings \${settings} \${costs} \${former}\")\n"
    "    execute_process(COMMAND \"${CMAKE_COMMAND}\" -D \"SETTINGS=${base}_shard_settings.cmake\"\n"
    "                    -P \"${ORVALIX_FORM_TEST_SHARDS}\")\n"
    "  endif()\n"
    "endif()\n"
    "if(EXISTS \"${base}_shards.cmake\")\n"
    "  include(\"${base}_shards.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
