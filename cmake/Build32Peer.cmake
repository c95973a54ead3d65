# The 32-bit suites that connect over a pseudo-terminal: the controller's end
# of the terminal and the simulated controller (tools/ itself is not built).
include(${PROJECT_SOURCE_DIR}/cmake/SimLibraries.cmake)
target_link_libraries(zelvo_test_support PUBLIC zelvo_ptypeer)
if(TARGET test_build32)
  target_link_libraries(test_build32 PRIVATE zelvo_sim)
endif()
