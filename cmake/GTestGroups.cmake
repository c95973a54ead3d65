# One ctest test per GoogleTest suite, not per case.  Every ctest test is a
# process of its own, and a test program under a sanitizer costs a large
# fraction of a second of processor time just to start and end: per case,
# that was most of a sanitizer pass.  A suite runs as `<program>
# --gtest_filter=<Suite>.*`; gtest's output (--output-on-failure) names the
# case that failed.
#
# zelvo_gtest_groups(TARGET LABELS <labels...> [WAITING <regex>]
#                    [ENVIRONMENT_MODIFICATION <ops...>] [PER_CASE <suites...>])
#   LABELS    the labels of every test of the program; a suite whose cases
#             ("Suite.Case") match WAITING also carries "waits"
#   PER_CASE  suites that need a process per case (the regex of each item
#             matched against the suite's name): one ctest test per case,
#             named "Suite.Case"
# The suites are listed when ctest runs (a listing that follows the program,
# as gtest_discover_tests' PRE_TEST), by cmake/GTestGroupsAdd.cmake, which
# also writes the cases of each test to <program>_cases.txt (read by the
# check of docs/ADDING.md's recipes).
set(ZELVO_GTEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestGroupsAdd.cmake)

function(zelvo_gtest_groups target)
  cmake_parse_arguments(PARSE_ARGV 1 _g "" "WAITING" "LABELS;ENVIRONMENT_MODIFICATION;PER_CASE")
  set(_dir ${CMAKE_CURRENT_BINARY_DIR})
  set(_include ${_dir}/${target}_groups_include.cmake)
  set(_tests ${_dir}/${target}_groups_tests.cmake)
  # Bracket arguments keep regular expressions and lists as they are.
  set(_content "set(_zg_program [==[$<TARGET_FILE:${target}>]==])\n")
  string(APPEND _content
    "set(_zg_tests [==[${_tests}]==])\n"
    "if(EXISTS \"\${_zg_program}\")\n"
    "  if(NOT EXISTS \"\${_zg_tests}\" OR \"\${_zg_program}\" IS_NEWER_THAN \"\${_zg_tests}\"\n"
    "     OR [==[${ZELVO_GTEST_GROUPS_SCRIPT}]==] IS_NEWER_THAN \"\${_zg_tests}\"\n"
    "     OR [==[${_include}]==] IS_NEWER_THAN \"\${_zg_tests}\")\n"
    "    set(ZG_PROGRAM \"\${_zg_program}\")\n"
    "    set(ZG_OUTPUT \"\${_zg_tests}\")\n"
    "    set(ZG_CASES [==[${_dir}/${target}_cases.txt]==])\n"
    "    set(ZG_WORKING_DIR [==[${_dir}]==])\n"
    "    set(ZG_LABELS [==[${_g_LABELS}]==])\n"
    "    set(ZG_WAITING [==[${_g_WAITING}]==])\n"
    "    set(ZG_ENVIRONMENT [==[${_g_ENVIRONMENT_MODIFICATION}]==])\n"
    "    set(ZG_PER_CASE [==[${_g_PER_CASE}]==])\n"
    "    include([==[${ZELVO_GTEST_GROUPS_SCRIPT}]==])\n"
    "  endif()\n"
    "  include(\"\${_zg_tests}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${_include} CONTENT "${_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
