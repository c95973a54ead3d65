# The include check as the documents give it, `cmake -DZELVO_SOURCE_DIR=. -P
# cmake/LayerIncludes.cmake` run in the checkout, on a copy of the layers:
# it passes on the copy as it is, and once a wrong-way include is put in, it
# fails naming that include, with the folder given relative, absolute, or
# not at all (the script's own checkout).
#   cmake -DSOURCE=<source folder> -DSCRATCH=<empty folder to use> -P IncludeCheckRelative.cmake
cmake_minimum_required(VERSION 3.25)

set(_failures "")
macro(fail text)
  string(APPEND _failures "\n  ${text}")
endmacro()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
include(${SOURCE}/cmake/Layers.cmake)
file(COPY ${SOURCE}/cmake/Layers.cmake ${SOURCE}/cmake/LayerIncludes.cmake DESTINATION ${SCRATCH}/cmake)
foreach(layer IN LISTS ZELVO_LAYERS)
  foreach(dir IN LISTS ZELVO_LAYER_${layer}_DIRS)
    if(IS_DIRECTORY ${SOURCE}/${dir})
      file(GLOB _files ${SOURCE}/${dir}/*.cpp ${SOURCE}/${dir}/*.h ${SOURCE}/${dir}/*.def)
      file(COPY ${_files} DESTINATION ${SCRATCH}/${dir})
    endif()
  endforeach()
endforeach()

# check(EXPECT_PASS|EXPECT_FAIL, WORKING_DIRECTORY, SCRIPT, cmake arguments...)
function(check expect where script)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${script}
    WORKING_DIRECTORY ${where} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(_all "${_out}${_err}")
  set(_what "in ${where}: cmake ${ARGN} -P ${script}")
  if(expect STREQUAL "EXPECT_PASS")
    if(NOT _rc EQUAL 0)
      fail("${_what} failed on a tree that keeps the order:\n${_all}")
    endif()
  elseif(_rc EQUAL 0)
    fail("${_what} passed the wrong-way include")
  elseif(NOT _all MATCHES "common/DateTime\\.cpp \\(layer common\\) includes \"execution/ZVThread\\.h\" \\(execution\\)")
    fail("${_what} did not name the wrong-way include:\n${_all}")
  endif()
  set(_failures "${_failures}" PARENT_SCOPE)
endfunction()

set(_script cmake/LayerIncludes.cmake)
check(EXPECT_PASS ${SCRATCH} ${_script} -DZELVO_SOURCE_DIR=.)
file(APPEND ${SCRATCH}/common/DateTime.cpp "#include \"execution/ZVThread.h\"\n")
check(EXPECT_FAIL ${SCRATCH} ${_script} -DZELVO_SOURCE_DIR=.)
check(EXPECT_FAIL ${SCRATCH} ${_script} -DZELVO_SOURCE_DIR=./)
check(EXPECT_FAIL ${SCRATCH} ${_script} -DZELVO_SOURCE_DIR=. -DLAYER=common)
check(EXPECT_PASS ${SCRATCH} ${_script} -DZELVO_SOURCE_DIR=. -DLAYER=platform)
check(EXPECT_FAIL ${SCRATCH}/common ../${_script} -DZELVO_SOURCE_DIR=..)
check(EXPECT_FAIL ${SCRATCH} ${_script} -DZELVO_SOURCE_DIR=${SCRATCH})
check(EXPECT_FAIL ${SCRATCH}/common ../${_script})

if(_failures)
  message(FATAL_ERROR "The include check with the source folder as the documents give it:${_failures}")
endif()
