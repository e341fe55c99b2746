# Run after a test program is linked (see TestShards.cmake): asks the program for its tests and
# writes the CTest file that registers them in shards.
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})

execute_process(COMMAND ${PROGRAM} --orvalix_list_tests
                OUTPUT_VARIABLE listed RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --orvalix_list_tests: ${result}")
endif()
string(REGEX REPLACE "\n$" "" listed "${listed}")
string(REPLACE "\n" ";" tests "${listed}")

# Times in hundredths of a second, since CMake counts in integers.
function(hundredths seconds out)
  if(seconds MATCHES "^([0-9]+)\\.([0-9])([0-9])?")
    set(tenth ${CMAKE_MATCH_2})
    set(hundredth 0)
    if(NOT CMAKE_MATCH_3 STREQUAL "")
      set(hundredth ${CMAKE_MATCH_3})
    endif()
    math(EXPR value "${CMAKE_MATCH_1} * 100 + ${tenth} * 10 + ${hundredth}")
  elseif(seconds MATCHES "^([0-9]+)$")
    math(EXPR value "${CMAKE_MATCH_1} * 100")
  else()
    set(value 0)
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

file(STRINGS ${TESTS_COSTS} lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) [0-9]+ ([0-9.]+)$")
    hundredths(${CMAKE_MATCH_2} value)
    set("cost_${CMAKE_MATCH_1}" ${value})
  endif()
endforeach()
hundredths(${DEFAULT_COST} default_cost)
hundredths(${SHARD_SECONDS} limit)

# Consecutive tests (a suite's tests together), each shard up to the limit; a test longer than the
# limit alone.
set(shards "")
set(current "")
set(current_cost 0)
set(count 0)
macro(close_shard members cost)
  math(EXPR count "${count} + 1")
  set("shard_${count}" "${members}")
  set("shard_cost_${count}" ${cost})
endmacro()
foreach(test IN LISTS tests)
  set(cost ${default_cost})
  if(DEFINED "cost_${test}")
    set(cost ${cost_${test}})
  endif()
  if(cost GREATER_EQUAL limit)
    close_shard("${test}" ${cost})
    continue()
  endif()
  math(EXPR sum "${current_cost} + ${cost}")
  if(NOT current STREQUAL "" AND sum GREATER limit)
    close_shard("${current}" ${current_cost})
    set(current "")
    set(sum ${cost})
  endif()
  list(APPEND current ${test})
  set(current_cost ${sum})
endforeach()
if(NOT current STREQUAL "")
  close_shard("${current}" ${current_cost})
endif()

# The times of the last run of each shard: stale once the shards change.
file(REMOVE_RECURSE ${TIMES_DIR})
file(MAKE_DIRECTORY ${TIMES_DIR})
file(MD5 ${SETTINGS} settings)
file(MD5 ${TESTS_COSTS} costs)
file(MD5 ${CMAKE_CURRENT_LIST_FILE} former)
set(script "# settings ${settings} ${costs} ${former}\n")
foreach(index RANGE 1 ${count})
  if(count EQUAL 0)
    break()
  endif()
  string(REPLACE ";" ":" members "${shard_${index}}")
  math(EXPR whole "${shard_cost_${index}} / 100")
  math(EXPR part "${shard_cost_${index}} % 100")
  if(part LESS 10)
    set(part "0${part}")
  endif()
  set(name "${TARGET}/${index}")
  # A serial shard needs idle processors beside it, not the desktops. Where scripts/test says how
  # many processor slots it gave ctest (the machine's processors and two), the shard leaves other
  # tests one slot fewer than half the machine's processors (on two none, on eight three) and
  # runs beside the user's road, which mostly waits, instead of alone. It starts first, beside
  # the first journeys, since a test that needs the processors would otherwise wait for the last
  # processor test to end, when no journey may be left to run beside it.
  set(placing "RUN_SERIAL ${RUN_SERIAL} RESOURCE_GROUPS [==[${RESOURCE_GROUPS}]==]")
  if(RUN_SERIAL)
    math(EXPR first "${whole} + 1000")
    string(APPEND script
      "if(DEFINED ENV{ORVALIX_TEST_PROCESSORS})\n"
      "  set(slots \$ENV{ORVALIX_TEST_PROCESSORS})\n"
      "  math(EXPR held \"\${slots} - (\${slots} - 2) / 2 + 1\")\n"
      "  if(held GREATER slots)\n"
      "    set(held \${slots})\n"
      "  endif()\n"
      "  set(placing RUN_SERIAL FALSE COST ${first}.${part}\n"
      "      RESOURCE_GROUPS \"processors:\${held}\")\n"
      "else()\n"
      "  set(placing ${placing})\n"
      "endif()\n")
    set(placing "\${placing}")
  endif()
  string(APPEND script
    "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--orvalix_each=${members}]==]"
    " [==[--orvalix_own_process=${OWN_PROCESS}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES"
    " ENVIRONMENT [==[${ENVIRONMENT};ORVALIX_TEST_TIMES=${TIMES_DIR}/${index}.txt]==]"
    " LABELS [==[${LABELS}]==] COST ${whole}.${part} ${placing})\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
