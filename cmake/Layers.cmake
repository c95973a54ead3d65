# The library's layers, lowest first.  Each is a static library of its own,
# zelvo_<layer>, that links the layer just below it and nothing above; the
# umbrella zelvo_core links them all.  A file never includes a header of a
# layer above its own (cmake/LayerIncludes.cmake checks the includes as each
# layer is built) nor calls into one (each layer's link check below).
#
#   platform     the system: files, ports, threads, clock, windows (platform/ui)
#   thlist       the thread registry of the 32-bit build (build32/ThList.cpp)
#   common       shared types, texts, profiles and settings
#   interfaces   the ports to the controllers: serial, PP, PCI and ISA cards
#   commandsets  the controllers' command sets
#   execution    the command thread, the connection, the log
#   api          the controller objects and the exported ZVX_ functions
#
# This file is also read by cmake/LayerIncludes.cmake in script mode: only
# the table and functions here, no targets.
set(ZELVO_LAYERS platform thlist common interfaces commandsets execution api)
set(ZELVO_LAYER_platform_DIRS platform platform/ui platform/ui/fltk)
set(ZELVO_LAYER_thlist_DIRS build32)
set(ZELVO_LAYER_common_DIRS common)
set(ZELVO_LAYER_interfaces_DIRS interfaces)
set(ZELVO_LAYER_commandsets_DIRS commandsets)
set(ZELVO_LAYER_execution_DIRS execution)
set(ZELVO_LAYER_api_DIRS api)
# Folders above the library: they include any layer, no layer includes them.
set(ZELVO_ABOVE_LAYERS tools logview tests fuzz bench examples docs)
# Files of the layers' folders that no layer compiles: load and unload, and
# the display hooks, belong to the shared libraries alone; the FLTK back end
# joins the platform layer when FLTK is present.
set(ZELVO_LAYER_NOT_COMPILED api/ZVXLoad.cpp platform/ui/fltk/LibraryDisplay.cpp
  platform/ui/fltk/FltkBackend.cpp)

# zelvo_layer_of(INCLUDE OUT): the layer of an include path ("common/Foo.h"),
# "above" for a folder above the library, empty for anything else (the public
# headers of include/, system headers).
function(zelvo_layer_of path out)
  get_filename_component(_dir "${path}" DIRECTORY)
  set(_layer "")
  if(_dir)
    foreach(layer IN LISTS ZELVO_LAYERS)
      if(_dir IN_LIST ZELVO_LAYER_${layer}_DIRS)
        set(_layer ${layer})
        break()
      endif()
    endforeach()
    if(NOT _layer)
      string(REGEX REPLACE "/.*" "" _top "${_dir}")
      if(_top IN_LIST ZELVO_ABOVE_LAYERS)
        set(_layer above)
      endif()
    endif()
  endif()
  set(${out} "${_layer}" PARENT_SCOPE)
endfunction()

# zelvo_layer_includes(FILE OUT): the quoted include paths of FILE.
function(zelvo_layer_includes file out)
  file(STRINGS "${file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(_paths)
  foreach(line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _path "${line}")
    list(APPEND _paths "${_path}")
  endforeach()
  set(${out} "${_paths}" PARENT_SCOPE)
endfunction()

# zelvo_layer_files(LAYER OUT): every source, header and table of LAYER.
function(zelvo_layer_files layer out)
  set(_files)
  set(_rescan CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(_rescan)
  endif()
  foreach(dir IN LISTS ZELVO_LAYER_${layer}_DIRS)
    file(GLOB _found ${_rescan} ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h
         ${PROJECT_SOURCE_DIR}/${dir}/*.def)
    list(APPEND _files ${_found})
  endforeach()
  set(${out} "${_files}" PARENT_SCOPE)
endfunction()

# zelvo_top_layer(OUT FILES...): the highest layer that FILES include,
# following the includes of folders above the library (a fuzz target's own
# headers, the log viewer's).
function(zelvo_top_layer out)
  set(_top -1)
  set(_todo ${ARGN})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _file)
    if(_file IN_LIST _seen OR NOT EXISTS "${_file}")
      continue()
    endif()
    list(APPEND _seen "${_file}")
    zelvo_layer_includes("${_file}" _paths)
    foreach(path IN LISTS _paths)
      zelvo_layer_of("${path}" _layer)
      if(_layer STREQUAL "above")
        list(APPEND _todo "${PROJECT_SOURCE_DIR}/${path}")
      elseif(_layer)
        list(FIND ZELVO_LAYERS ${_layer} _index)
        if(_index GREATER _top)
          set(_top ${_index})
        endif()
      endif()
    endforeach()
  endwhile()
  set(_name "")
  if(_top GREATER -1)
    list(GET ZELVO_LAYERS ${_top} _name)
  endif()
  set(${out} "${_name}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

# zelvo_core_layers(SUFFIX s [FLTK] [CHECKS] [EXCLUDE_FROM_ALL] [OPTIONS flags...]):
# the layer libraries zelvo_<layer><s> and the umbrella zelvo_core<s>.  FLTK
# adds the FLTK back end to the platform layer; CHECKS checks each layer's
# includes as it is built and links each layer's link check.  The list of
# layer targets is left in ZELVO_CORE<s>_LAYERS.
function(zelvo_core_layers)
  cmake_parse_arguments(L "FLTK;CHECKS;EXCLUDE_FROM_ALL" "SUFFIX" "OPTIONS" ${ARGN})
  set(_exclude)
  if(L_EXCLUDE_FROM_ALL)
    set(_exclude EXCLUDE_FROM_ALL)
  endif()
  set(_below "")
  set(_targets)
  foreach(layer IN LISTS ZELVO_LAYERS)
    set(target zelvo_${layer}${L_SUFFIX})
    set(_srcs)
    foreach(dir IN LISTS ZELVO_LAYER_${layer}_DIRS)
      file(GLOB _found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
      foreach(src IN LISTS _found)
        file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${src})
        if(NOT _rel IN_LIST ZELVO_LAYER_NOT_COMPILED)
          list(APPEND _srcs ${src})
        endif()
      endforeach()
    endforeach()
    if(layer STREQUAL "platform" AND L_FLTK)
      list(APPEND _srcs ${PROJECT_SOURCE_DIR}/platform/ui/fltk/FltkBackend.cpp)
    endif()
    add_library(${target} STATIC ${_exclude} ${_srcs})
    if(_below)
      target_link_libraries(${target} PUBLIC ${_below})
    else()
      target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
      target_link_libraries(${target} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
      if(L_FLTK)
        zelvo_use_fltk(${target} PUBLIC)
        target_compile_definitions(${target} PRIVATE ZELVO_HAVE_FLTK=1)
      endif()
    endif()
    zelvo_warnings(${target})
    target_compile_options(${target} PRIVATE ${L_OPTIONS})
    if(ZELVO_UNITY_BUILD)
      zelvo_unity(${target} 16)
    endif()
    if(L_CHECKS)
      zelvo_layer_checks(${layer})
    endif()
    list(APPEND _targets ${target})
    set(_below ${target})
  endforeach()
  target_compile_definitions(zelvo_api${L_SUFFIX} PRIVATE ZELVO_API_VERSION="${PROJECT_VERSION}")

  add_library(zelvo_core${L_SUFFIX} INTERFACE)
  target_link_libraries(zelvo_core${L_SUFFIX} INTERFACE ${_below})
  set(ZELVO_CORE${L_SUFFIX}_LAYERS ${_targets} PARENT_SCOPE)
endfunction()

# The checks of one layer.  Its includes: checked before the layer compiles,
# a wrong-way include fails the build.  Its calls: a shared module of the
# whole layer and only the layers below it, linked with --no-undefined, so a
# call into a layer above fails the link.  The top layer has no check of its
# calls: nothing of the library is above it, and the shared libraries link
# it with --no-undefined too.  Not in the sanitizer builds (their runtimes
# leave names undefined in a module; the plain build checks the same code).
add_custom_target(zelvo_layer_checks)
function(zelvo_layer_checks layer)
  set(_stamp ${PROJECT_BINARY_DIR}/layers/${layer}.includes)
  zelvo_layer_files(${layer} _files)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DZELVO_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DLAYER=${layer} -DSTAMP=${_stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/LayerIncludes.cmake
    DEPENDS ${_files} ${PROJECT_SOURCE_DIR}/cmake/Layers.cmake ${PROJECT_SOURCE_DIR}/cmake/LayerIncludes.cmake
    COMMENT "Checking the includes of layer ${layer}"
    VERBATIM)
  add_custom_target(zelvo_${layer}_includes DEPENDS ${_stamp})
  add_dependencies(zelvo_${layer} zelvo_${layer}_includes)

  list(GET ZELVO_LAYERS -1 _top)
  if(layer STREQUAL _top OR ZELVO_SANITIZE)
    return()
  endif()
  add_library(zelvo_${layer}_linkcheck MODULE ${PROJECT_SOURCE_DIR}/cmake/LayerLinkCheck.cpp)
  set_target_properties(zelvo_${layer}_linkcheck PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/layers)
  target_link_libraries(zelvo_${layer}_linkcheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zelvo_${layer}>")
  target_link_options(zelvo_${layer}_linkcheck PRIVATE -Wl,--no-undefined)
  add_dependencies(zelvo_layer_checks zelvo_${layer}_linkcheck)
endfunction()
