# The 32-bit library libZelvo4X.so: this source tree built once more with
# ZELVO_BUILD32 and -m32, as a sub-build into <build>/build32, whose suites
# (cmake/Build32Suites.cmake) this build's ctest runs with the label
# "build32".  Off in the sanitizer builds; skipped with a note when no
# 32-bit compiler works (Debian: g++-multilib).  A kernel built without
# 32-bit support cannot run the suites: they then run under the user-mode
# emulator qemu-i386 (Debian: qemu-user), or are left out with a note.
if(ZELVO_SANITIZE)
  set(_zelvo_build32_default OFF)
else()
  set(_zelvo_build32_default ON)
endif()
option(ZELVO_BUILD32_SUBBUILD "Build the 32-bit library libZelvo4X.so in <build>/build32" ${_zelvo_build32_default})
if(NOT ZELVO_BUILD32_SUBBUILD)
  return()
endif()

# Checked at every configure: the compiler may have been installed meanwhile.
set(_zelvo_m32_exe ${CMAKE_BINARY_DIR}/m32check/m32check)
try_compile(ZELVO_M32_WORKS ${CMAKE_BINARY_DIR}/m32check
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/M32Check.cpp
  COMPILE_DEFINITIONS -m32
  LINK_OPTIONS -m32
  LINK_LIBRARIES Threads::Threads
  CXX_STANDARD 20
  OUTPUT_VARIABLE _zelvo_m32_output
  COPY_FILE ${_zelvo_m32_exe})
if(NOT ZELVO_M32_WORKS)
  message(STATUS "32-bit library libZelvo4X.so: not built (no working 32-bit compiler: g++ -m32 failed; "
                 "Debian's g++-multilib provides one)")
  return()
endif()

set(_zelvo_build32_tests ${ZELVO_BUILD_TESTS})
if(ZELVO_BUILD_TESTS AND NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(STATUS "32-bit library: its suites are not built (no GoogleTest sources in /usr/src/googletest, libgtest-dev)")
  set(_zelvo_build32_tests OFF)
endif()

# How the suites are started: directly, or through the emulator when this
# kernel runs no 32-bit programs.
set(_zelvo_build32_launcher "")
set(_zelvo_build32_run ON)
if(_zelvo_build32_tests)
  execute_process(COMMAND ${_zelvo_m32_exe} RESULT_VARIABLE _zelvo_m32_ran OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(NOT _zelvo_m32_ran STREQUAL "0")
    unset(ZELVO_QEMU_I386 CACHE)
    find_program(ZELVO_QEMU_I386 qemu-i386)
    if(ZELVO_QEMU_I386)
      # An emulator that cannot run the check program would fail every suite.
      execute_process(COMMAND ${ZELVO_QEMU_I386} ${_zelvo_m32_exe} RESULT_VARIABLE _zelvo_m32_emulated
                      OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
      if(NOT _zelvo_m32_emulated STREQUAL "0")
        unset(ZELVO_QEMU_I386 CACHE)
      endif()
    endif()
    if(ZELVO_QEMU_I386)
      set(_zelvo_build32_launcher ${ZELVO_QEMU_I386})
      message(STATUS "32-bit library: this kernel runs no 32-bit programs; its suites run under ${ZELVO_QEMU_I386}")
    else()
      message(STATUS "32-bit library: its suites are built but not run (this kernel runs no 32-bit programs; "
                     "Debian's qemu-user runs them)")
      set(_zelvo_build32_run OFF)
    endif()
  endif()
endif()
message(STATUS "32-bit library libZelvo4X.so: built in ${CMAKE_BINARY_DIR}/build32")

# Ninja has no job server: the sub-build's ninja would run its own default
# number of jobs beside the parent's.  It is given the parent's -j
# (cmake/Build32Jobs.cmake) and runs after every other target of the
# parent's build, so the two never add up.  Make passes its job server on.
set(_zelvo_build32_command)
if(CMAKE_GENERATOR MATCHES "Ninja")
  set(_zelvo_build32_command BUILD_COMMAND
    ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}/build32 -P ${CMAKE_CURRENT_LIST_DIR}/Build32Jobs.cmake)
endif()

include(ExternalProject)
ExternalProject_Add(zelvo_build32
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/build32
  PREFIX ${CMAKE_BINARY_DIR}/build32-stamp
  CMAKE_ARGS
    -DZELVO_BUILD32=ON
    -DCMAKE_C_FLAGS=-m32
    -DCMAKE_CXX_FLAGS=-m32
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DZELVO_WERROR=${ZELVO_WERROR}
    -DZELVO_UNITY_BUILD=${ZELVO_UNITY_BUILD}
    -DZELVO_BUILD_TESTS=${_zelvo_build32_tests}
    -DZELVO_BUILD_BENCH=OFF
    -DZELVO_BUILD32_LAUNCHER=${_zelvo_build32_launcher}
  ${_zelvo_build32_command}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON)

# The targets of the whole build, from folder dir down, that a plain build
# builds.
function(zelvo_targets_in_all dir out)
  set(_found)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS _targets)
    get_target_property(_type ${t} TYPE)
    get_target_property(_excluded ${t} EXCLUDE_FROM_ALL)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY" AND NOT _excluded AND NOT t MATCHES "^zelvo_build32")
      list(APPEND _found ${t})
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS _subdirs)
    zelvo_targets_in_all(${sub} _below)
    list(APPEND _found ${_below})
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()
# Called once the whole project has been read.
function(zelvo_build32_after_all)
  zelvo_targets_in_all(${PROJECT_SOURCE_DIR} _all)
  ExternalProject_Add_StepDependencies(zelvo_build32 build ${_all})
endfunction()
cmake_language(DEFER CALL zelvo_build32_after_all)

if(_zelvo_build32_tests AND _zelvo_build32_run)
  include(${CMAKE_CURRENT_LIST_DIR}/Build32Suites.cmake)
  foreach(suite IN LISTS ZELVO_BUILD32_SUITES)
    add_test(NAME build32.${suite} COMMAND ${_zelvo_build32_launcher} ${CMAKE_BINARY_DIR}/build32/tests/test_${suite})
    set_tests_properties(build32.${suite} PROPERTIES LABELS build32 TIMEOUT 300
      ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
  endforeach()
endif()
