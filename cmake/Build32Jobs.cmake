# Builds the 32-bit sub-build with the job limit of the ninja that runs this
# step: its -j, or none (ninja's own default, the same as the parent's).
# Ninja has no job server, so the limit is read from the command line of
# the nearest ninja among this process's ancestors.  The step runs after
# every other target of the parent's build (cmake/Build32.cmake), so the
# sub-build's jobs are all the jobs running.
#   cmake -DBUILD_DIR=<sub-build> -P Build32Jobs.cmake
cmake_minimum_required(VERSION 3.25)

# The parent of a process, from /proc/<pid>/stat (its name, in parentheses,
# may hold blanks: the fields after the last ")").
function(parent_of pid out)
  set(${out} "" PARENT_SCOPE)
  if(NOT EXISTS /proc/${pid}/stat)
    return()
  endif()
  file(READ /proc/${pid}/stat _stat)
  string(FIND "${_stat}" ")" _close REVERSE)
  math(EXPR _from "${_close} + 2")
  string(SUBSTRING "${_stat}" ${_from} -1 _rest)
  string(REPLACE " " ";" _fields "${_rest}")
  list(GET _fields 1 _parent)
  set(${out} ${_parent} PARENT_SCOPE)
endfunction()

set(_jobs)
parent_of(self _pid)
while(_pid AND _pid GREATER 1)
  file(READ /proc/${_pid}/comm _name)
  string(STRIP "${_name}" _name)
  if(_name STREQUAL "ninja")
    file(STRINGS /proc/${_pid}/cmdline _args)
    set(_next FALSE)
    foreach(arg IN LISTS _args)
      if(_next)
        set(_jobs -j ${arg})
        break()
      elseif(arg STREQUAL "-j")
        set(_next TRUE)
      elseif(arg MATCHES "^-j([0-9]+)$")
        set(_jobs -j ${CMAKE_MATCH_1})
        break()
      endif()
    endforeach()
    break()
  endif()
  parent_of(${_pid} _pid)
endwhile()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} ${_jobs} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the 32-bit sub-build failed")
endif()
