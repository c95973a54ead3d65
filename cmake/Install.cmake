# cmake --install: the library with its header and tables, the simulated
# controller, the log viewer, the reference, a CMake package
# (find_package(Zelvo4) gives Zelvo4::Zelvo64) and a pkg-config file
# (pkg-config --cflags --libs zelvo4).  The programs are installed when they
# were built and left out otherwise, so an install right after
# scripts/demo.sh (which builds the library, the example and the simulated
# controller only) gives what it built.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The header's version is the project's: hosts compare it with the SONAME.
foreach(part MAJOR MINOR PATCH)
  file(STRINGS ${PROJECT_SOURCE_DIR}/include/Zelvo64.h _line REGEX "^#define ZVX_VERSION_${part} ")
  string(REGEX REPLACE "^#define ZVX_VERSION_${part} +([0-9]+).*" "\\1" _value "${_line}")
  if(NOT _value STREQUAL "${PROJECT_VERSION_${part}}")
    message(FATAL_ERROR "include/Zelvo64.h: ZVX_VERSION_${part} is '${_value}', the project's version "
      "${PROJECT_VERSION} says ${PROJECT_VERSION_${part}}")
  endif()
endforeach()

set(ZELVO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zelvo4)
set(ZELVO_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/Zelvo4)

install(TARGETS Zelvo64 EXPORT Zelvo4Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${ZELVO_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.def")
install(EXPORT Zelvo4Targets NAMESPACE Zelvo4:: DESTINATION ${ZELVO_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Zelvo4Config.cmake.in
  ${PROJECT_BINARY_DIR}/Zelvo4Config.cmake INSTALL_DESTINATION ${ZELVO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/Zelvo4ConfigVersion.cmake
  VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/Zelvo4Config.cmake ${PROJECT_BINARY_DIR}/Zelvo4ConfigVersion.cmake
  DESTINATION ${ZELVO_INSTALL_CMAKEDIR})

# The pkg-config file finds its prefix from its own place, so an install
# with --prefix somewhere else still gives the right folders.
file(RELATIVE_PATH ZELVO_PC_UP /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZELVO_PC_UP "${ZELVO_PC_UP}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelvo4.pc.in ${PROJECT_BINARY_DIR}/zelvo4.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelvo4.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET zelvo_simctl)
  install(TARGETS zelvo_simctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
endif()
foreach(doc README.md docs/Zelvo64-Reference.md)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${doc})
    install(FILES ${PROJECT_SOURCE_DIR}/${doc} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endforeach()

# The log viewer and its sender, programs of their own folder (checked at
# the end, whatever the order the folders are added in).
function(zelvo_install_logview)
  foreach(t ZVLogView zvlogsend)
    if(TARGET ${t})
      install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zelvo_install_logview)
