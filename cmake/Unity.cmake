# Unity builds (ZELVO_UNITY_BUILD): a target's files are compiled as a few
# large units, so each header is parsed, and each inline function and
# template compiled, once per unit instead of once per file.  A whole build
# takes a fraction of the time; scripts/test.sh, scripts/demo.sh and
# scripts/fuzz.sh build so.  A development build (the option's default)
# compiles file by file, which keeps every file compiling on its own.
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

# zelvo_unity(TARGET BATCH): TARGET's files in units of BATCH files.
function(zelvo_unity target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  foreach(src IN LISTS _srcs)
    get_filename_component(_abs ${src} ABSOLUTE BASE_DIR ${_dir})
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_abs})
    if(_rel IN_LIST ZELVO_UNITY_ALONE)
      set_source_files_properties(${_abs} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
