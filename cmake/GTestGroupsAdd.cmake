# Lists the suites of a test program and writes the ctest tests that run
# them (cmake/GTestGroups.cmake), when ctest starts and the program is newer
# than its list.  Included by the program's include file, which sets:
#   ZG_PROGRAM ZG_OUTPUT ZG_CASES ZG_WORKING_DIR ZG_LABELS ZG_WAITING
#   ZG_ENVIRONMENT ZG_PER_CASE
#
# Each suite ("Suite" of "Suite.Case", "Lines/EarlyEnd" of a parameterised
# one) is one test, `<program> --gtest_filter=<Suite>.*`.  A suite of many
# cases is split into shards of about ZG_SHARD_CASES cases (gtest's own
# GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX, "Suite#2of3"), so that ctest still
# has work to spread over its slots; a suite that waits (its cases match
# ZG_WAITING) into shards of ZG_WAITING_SHARD_CASES, since its cases spend
# seconds each doing nothing and used to wait side by side.  A suite with
# both kinds of case is two tests, "Suite" and "Suite#waits", each naming
# its cases in its filter.  A test whose cases all skipped shows as skipped.
set(ZG_SHARD_CASES 40)
set(ZG_WAITING_SHARD_CASES 4)

execute_process(COMMAND "${ZG_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${ZG_WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE _zg_out ERROR_VARIABLE _zg_err RESULT_VARIABLE _zg_rc)
if(NOT _zg_rc STREQUAL "0")
  message(FATAL_ERROR "listing the tests of ${ZG_PROGRAM} failed (${_zg_rc}):\n${_zg_out}\n${_zg_err}")
endif()

# gtest's names hold no blanks, brackets or semicolons; its comments
# ("# GetParam() = ...") may, and are dropped first.
string(REGEX REPLACE "[ \t]*#[^\n]*" "" _zg_out "${_zg_out}")
string(REPLACE ";" "" _zg_out "${_zg_out}")
string(REPLACE "\n" ";" _zg_lines "${_zg_out}")

set(_zg_suites)
set(_zg_suite "")
foreach(line IN LISTS _zg_lines)
  if(line MATCHES "^  +([^ ]+)$")
    if(_zg_suite STREQUAL "")
      continue()
    endif()
    list(APPEND "_zg_cases_${_zg_suite}" "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(_zg_suite "${CMAKE_MATCH_1}")
    list(APPEND _zg_suites "${_zg_suite}")
  endif()
endforeach()

# gtest's summary when every case of a run skipped, and nothing after it: a
# failure or a sanitizer's report would follow it.
set(_zg_all_skipped
  "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")

set(_zg_script "")
set(_zg_listing "")
function(_zg_add name)
  # ARGN: the arguments after the program
  set(_line "add_test([==[${name}]==] [==[${ZG_PROGRAM}]==]")
  foreach(arg IN LISTS ARGN)
    string(APPEND _line " [==[${arg}]==]")
  endforeach()
  set(_zg_script "${_zg_script}${_line})\n" PARENT_SCOPE)
endfunction()
function(_zg_properties name labels timeout skip env cost)
  set(_line "set_tests_properties([==[${name}]==] PROPERTIES")
  string(APPEND _line " WORKING_DIRECTORY [==[${ZG_WORKING_DIR}]==]"
    " LABELS [==[${labels}]==] TIMEOUT ${timeout} COST ${cost}"
    " SKIP_REGULAR_EXPRESSION [==[${skip}]==]")
  if(env)
    string(APPEND _line " ENVIRONMENT [==[${env}]==]")
  endif()
  if(ZG_ENVIRONMENT)
    string(APPEND _line " ENVIRONMENT_MODIFICATION [==[${ZG_ENVIRONMENT}]==]")
  endif()
  set(_zg_script "${_zg_script}${_line})\n" PARENT_SCOPE)
endfunction()

foreach(suite IN LISTS _zg_suites)
  set(_zg_cases ${_zg_cases_${suite}})
  list(LENGTH _zg_cases _zg_count)
  if(_zg_count EQUAL 0)
    continue()
  endif()
  # The suite's waiting cases and the others, each a group of its own (the
  # list of waiting tests names suites, but is matched case by case).
  set(_zg_waits)
  set(_zg_rest)
  foreach(case IN LISTS _zg_cases)
    if(ZG_WAITING AND "${suite}.${case}" MATCHES "${ZG_WAITING}")
      list(APPEND _zg_waits "${case}")
    else()
      list(APPEND _zg_rest "${case}")
    endif()
  endforeach()

  set(_zg_per_case FALSE)
  foreach(re IN LISTS ZG_PER_CASE)
    if(suite MATCHES "^(${re})$")
      set(_zg_per_case TRUE)
    endif()
  endforeach()
  if(_zg_per_case)
    foreach(case IN LISTS _zg_cases)
      set(_zg_labels "${ZG_LABELS}")
      if(case IN_LIST _zg_waits)
        list(APPEND _zg_labels waits)
      endif()
      _zg_add("${suite}.${case}" "--gtest_filter=${suite}.${case}" --gtest_also_run_disabled_tests)
      _zg_properties("${suite}.${case}" "${_zg_labels}" 300 "\\[  SKIPPED \\]" "" 1)
      string(APPEND _zg_listing "${suite}.${case}\t${suite}.${case}\n")
    endforeach()
    continue()
  endif()

  foreach(kind waits rest)
    set(_zg_part ${_zg_${kind}})
    list(LENGTH _zg_part _zg_n)
    if(_zg_n EQUAL 0)
      continue()
    endif()
    set(_zg_labels "${ZG_LABELS}")
    set(_zg_per ${ZG_SHARD_CASES})
    if(kind STREQUAL "waits")
      list(APPEND _zg_labels waits)
      set(_zg_per ${ZG_WAITING_SHARD_CASES})
    endif()
    # A suite split by kind names its cases; a whole one is "<Suite>.*".
    if(_zg_waits AND _zg_rest)
      list(TRANSFORM _zg_part PREPEND "${suite}." OUTPUT_VARIABLE _zg_filter)
      string(JOIN ":" _zg_filter ${_zg_filter})
      set(_zg_name "${suite}")
      if(kind STREQUAL "waits")
        string(APPEND _zg_name "#waits")
      endif()
    else()
      set(_zg_filter "${suite}.*")
      set(_zg_name "${suite}")
    endif()
    math(EXPR _zg_shards "(${_zg_n} + ${_zg_per} - 1) / ${_zg_per}")
    # The bound of one case before, and room for the rest of its shard.
    # The cases of a shard are its cost: ctest starts the larger first on a
    # build that has not timed them yet, so that no long one ends the run.
    math(EXPR _zg_cost "(${_zg_n} + ${_zg_shards} - 1) / ${_zg_shards}")
    math(EXPR _zg_timeout "300 + 10 * ${_zg_cost}")
    foreach(index RANGE 1 ${_zg_shards})
      set(_zg_test "${_zg_name}")
      set(_zg_env "")
      if(_zg_shards GREATER 1)
        string(APPEND _zg_test "#${index}of${_zg_shards}")
        math(EXPR _zg_i "${index} - 1")
        set(_zg_env "GTEST_TOTAL_SHARDS=${_zg_shards};GTEST_SHARD_INDEX=${_zg_i}")
      endif()
      _zg_add("${_zg_test}" "--gtest_filter=${_zg_filter}")
      _zg_properties("${_zg_test}" "${_zg_labels}" ${_zg_timeout} "${_zg_all_skipped}" "${_zg_env}" ${_zg_cost})
    endforeach()
    foreach(case IN LISTS _zg_part)
      string(APPEND _zg_listing "${suite}.${case}\t${_zg_name}\n")
    endforeach()
  endforeach()
endforeach()

file(WRITE "${ZG_CASES}" "${_zg_listing}")
file(WRITE "${ZG_OUTPUT}" "${_zg_script}")
