# Checks that the files of one layer (-DLAYER=name), or of every layer, include
# no header of a layer above their own nor of a folder above the library
# (layer table: cmake/Layers.cmake).  Fails naming each such include; with
# -DSTAMP=file writes that file when all is well.
#   cmake [-DZELVO_SOURCE_DIR=<source folder>] [-DLAYER=common] -P cmake/LayerIncludes.cmake
# The source folder may be relative to the current folder ("."); without it,
# the folder this script's cmake/ folder is in.
cmake_minimum_required(VERSION 3.25)
if(NOT ZELVO_SOURCE_DIR)
  get_filename_component(ZELVO_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
endif()
# Script mode resolves a relative path against the current folder.
cmake_path(ABSOLUTE_PATH ZELVO_SOURCE_DIR BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
string(REGEX REPLACE "(.)/+$" "\\1" ZELVO_SOURCE_DIR "${ZELVO_SOURCE_DIR}")  # "./" normalises to ".../"
set(PROJECT_SOURCE_DIR ${ZELVO_SOURCE_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

set(_layers ${ZELVO_LAYERS})
if(LAYER)
  set(_layers ${LAYER})
endif()
set(_wrong)
foreach(layer IN LISTS _layers)
  list(FIND ZELVO_LAYERS ${layer} _own)
  zelvo_layer_files(${layer} _files)
  foreach(file IN LISTS _files)
    zelvo_layer_includes(${file} _paths)
    foreach(path IN LISTS _paths)
      zelvo_layer_of("${path}" _of)
      if(NOT _of)
        continue()
      endif()
      list(FIND ZELVO_LAYERS ${_of} _index)
      if(_of STREQUAL "above" OR _index GREATER _own)
        file(RELATIVE_PATH _rel ${ZELVO_SOURCE_DIR} ${file})
        string(APPEND _wrong "\n  ${_rel} (layer ${layer}) includes \"${path}\" (${_of})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_wrong)
  string(REPLACE ";" " < " _order "${ZELVO_LAYERS}")
  message(FATAL_ERROR "Includes against the layer order (${_order} < the rest):${_wrong}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
