# The 32-bit library libZelvo4X.so (a ZELVO_BUILD32 build with -m32): the
# static core behind the exported functions marked X32 in the export table,
# stdcall, nothing else visible.  api/ZVXLoad.cpp is built here only.
set_target_properties(${ZELVO_CORE_LAYERS} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The version script is the export table expanded by the preprocessor.
set(ZELVO4X_MAP ${CMAKE_BINARY_DIR}/Zelvo4X.map)
add_custom_command(OUTPUT ${ZELVO4X_MAP}
  COMMAND ${CMAKE_C_COMPILER} -E -P -x c -I${CMAKE_CURRENT_SOURCE_DIR}/include
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Zelvo4X.map.in -o ${ZELVO4X_MAP}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Zelvo4X.map.in ${CMAKE_CURRENT_SOURCE_DIR}/include/Zelvo64Exports.def
  COMMENT "Export list of libZelvo4X.so"
  VERBATIM)
add_custom_target(zelvo4x_map DEPENDS ${ZELVO4X_MAP})

add_library(Zelvo4X SHARED ${CMAKE_CURRENT_SOURCE_DIR}/api/ZVXLoad.cpp)
add_dependencies(Zelvo4X zelvo4x_map)
set_target_properties(Zelvo4X PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${ZELVO4X_MAP}
  VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
  SOVERSION ${PROJECT_VERSION_MAJOR})
# Every layer whole: the exported functions are reached from no object.
target_link_libraries(Zelvo4X PRIVATE zelvo_core)
foreach(layer IN LISTS ZELVO_CORE_LAYERS)
  set_property(TARGET Zelvo4X PROPERTY LINK_LIBRARY_OVERRIDE_${layer} WHOLE_ARCHIVE)
endforeach()
# The library is not built with a layer that reaches above its own.
add_dependencies(Zelvo4X zelvo_layer_checks)
target_link_options(Zelvo4X PRIVATE -Wl,--version-script=${ZELVO4X_MAP} -Wl,--no-undefined)
zelvo_warnings(Zelvo4X)

# The suites that load the library find it here.
if(TARGET test_builds)
  add_dependencies(test_builds Zelvo4X)
  target_compile_definitions(test_builds PRIVATE ZELVO_LIBRARY="$<TARGET_FILE:Zelvo4X>")
endif()
