# Unity builds (ZELVO_UNITY_BUILD): a target's files are compiled as a few
# large units, so each header is parsed, and each inline function and
# template compiled, once per unit instead of once per file.  A whole build
# takes a fraction of the time; scripts/test.sh, scripts/demo.sh and
# scripts/fuzz.sh build so.  A development build (the option's default)
# compiles file by file.
#
# A file that only compiles after another one of its unit (a header it
# uses but does not include) would still break that build: so a unity build
# outside the sanitizer passes also compiles each file of a unit on its own,
# for its syntax only (<target>_alone, with the target's own flags; all of
# them are the target zelvo_files_alone).  That is a fraction of compiling
# them, as no code is generated.
#
# Files that cannot share a unit with the others compile alone: helpers of
# the same name in their unnamed namespaces, a namespace opened for the whole
# file, or system headers that clash with another file's.
set(ZELVO_UNITY_ALONE
  commandsets/SplCorr.cpp commandsets/St_ZlvPP_vocab.cpp commandsets/st_ZlvIpr.cpp
  commandsets/st_ZlvIpr_motion.cpp commandsets/st_ZlvIpr_vocab.cpp commandsets/st_krm.cpp
  commandsets/St_ZlvPCI.cpp common/IniFile.cpp execution/Protu.cpp
  interfaces/if_PCIt.cpp interfaces/if_PCI64t.cpp interfaces/if_PCIMailbox.cpp
  platform/CardDevice.cpp platform/Notice.cpp platform/ProfileFile.cpp platform/SerialPortSpeed.cpp
  tests/exports/ConfigExportsTest.cpp tests/exports/HeaderConstantsTest.cpp tests/exports/HelpersTest.cpp
  tests/exports/PPExportsTest.cpp tests/exports/RecordLayoutTest.cpp)

set(ZELVO_CHECK_FILES_ALONE OFF)
if(ZELVO_UNITY_BUILD AND NOT ZELVO_SANITIZE)
  set(ZELVO_CHECK_FILES_ALONE ON)
  add_custom_target(zelvo_files_alone ALL)
endif()

# zelvo_unity(TARGET BATCH): TARGET's files in units of BATCH files.
function(zelvo_unity target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_merged)
  foreach(src IN LISTS _srcs)
    get_filename_component(_abs ${src} ABSOLUTE BASE_DIR ${_dir})
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_abs})
    if(_rel IN_LIST ZELVO_UNITY_ALONE)
      set_source_files_properties(${_abs} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    elseif(_abs MATCHES "\\.cpp$")
      list(APPEND _merged ${_abs})
    endif()
  endforeach()
  if(ZELVO_CHECK_FILES_ALONE AND _merged)
    add_library(${target}_alone OBJECT ${_merged})
    set_target_properties(${target}_alone PROPERTIES
      CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/SyntaxOnly.sh)
    add_dependencies(zelvo_files_alone ${target}_alone)
    # The target's flags are final once the whole project has been read
    # (files of other folders add to them; a deferred call reads its
    # arguments when it runs, so they are put in now).
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL zelvo_copy_flags [[${target}]] [[${target}_alone]])")
  endif()
endfunction()

# Gives CHECK the compile settings of TARGET: its own include folders,
# definitions and options, and the usage requirements of what it links.
function(zelvo_copy_flags target check)
  foreach(prop INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES)
    get_target_property(_value ${target} ${prop})
    if(_value)
      set_property(TARGET ${check} PROPERTY ${prop} "${_value}")
    else()
      set_property(TARGET ${check} PROPERTY ${prop})
    endif()
  endforeach()
endfunction()
