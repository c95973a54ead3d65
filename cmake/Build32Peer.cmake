# The 32-bit suites that connect over a pseudo-terminal: the controller's end
# of the terminal and the simulated controller (tools/ itself is not built).
include(${PROJECT_SOURCE_DIR}/cmake/SimLibraries.cmake)
target_link_libraries(zelvo_test_support PUBLIC zelvo_ptypeer)
foreach(suite test_build32 test_builds)
  if(TARGET ${suite})
    target_link_libraries(${suite} PRIVATE zelvo_sim)
  endif()
endforeach()
