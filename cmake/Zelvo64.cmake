# The shared library libZelvo64.so: the whole static core behind the
# exported ZVX_ functions, nothing else visible.  api/ZVXLoad.cpp (load and
# unload) is built here only.
set_target_properties(${ZELVO_CORE_LAYERS} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(Zelvo64 SHARED ${CMAKE_CURRENT_SOURCE_DIR}/api/ZVXLoad.cpp)
set_target_properties(Zelvo64 PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Zelvo64.map)
# Every layer whole: the exported functions are reached from no object.
target_link_libraries(Zelvo64 PRIVATE zelvo_core)
foreach(layer IN LISTS ZELVO_CORE_LAYERS)
  set_property(TARGET Zelvo64 PROPERTY LINK_LIBRARY_OVERRIDE_${layer} WHOLE_ARCHIVE)
endforeach()
# The library is not built with a layer that reaches above its own.
add_dependencies(Zelvo64 zelvo_layer_checks)
# Only the ZVX_ names leave the library; undefined names fail the link.
target_link_options(Zelvo64 PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/Zelvo64.map -Wl,--no-undefined)
zelvo_warnings(Zelvo64)
# The library's GUI thread draws its windows when a display answers.
if(ZELVO_HAVE_FLTK)
  target_sources(Zelvo64 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/ui/fltk/LibraryDisplay.cpp)
endif()

# The export tests load the library and compile a host in plain C.
if(TARGET test_exports)
  add_library(zelvo_c_host STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/exports/c/CHost.c)
  zelvo_c_warnings(zelvo_c_host)
  target_include_directories(zelvo_c_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/tests/exports/c)
  target_link_libraries(zelvo_c_host PUBLIC ${CMAKE_DL_LIBS})
  target_link_libraries(test_exports PRIVATE zelvo_c_host)
  add_dependencies(test_exports Zelvo64)
  target_compile_definitions(test_exports PRIVATE ZELVO64_LIBRARY="$<TARGET_FILE:Zelvo64>")
  # The unload tests also run the C host that takes steps and unloads
  # (tests/builds/host/ExitHost.c): unlike the test program it links no
  # toolkit of its own, so what the library loads goes with the unload.
  if(TARGET zelvo_exit_host)
    add_dependencies(test_exports zelvo_exit_host)
    target_compile_definitions(test_exports PRIVATE ZELVO_EXIT_HOST="$<TARGET_FILE:zelvo_exit_host>")
  endif()
endif()

# A versioned SONAME (libZelvo64.so.4) with the unversioned link beside it:
# hosts that load the library by name keep finding libZelvo64.so.  The
# target carries the header's folder, in the build and once installed.
set_target_properties(Zelvo64 PROPERTIES
  VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
  SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(Zelvo64 INTERFACE
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/Zelvo4>)
add_library(Zelvo4::Zelvo64 ALIAS Zelvo64)

# The suite both builds run finds this build's library.
if(TARGET test_builds)
  add_dependencies(test_builds Zelvo64)
  target_compile_definitions(test_builds PRIVATE ZELVO_LIBRARY="$<TARGET_FILE:Zelvo64>")
endif()
