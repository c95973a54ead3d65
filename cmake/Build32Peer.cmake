# The 32-bit suites that connect over a pseudo-terminal: the controller's end
# of the terminal (the scripted controller's) and the simulated controller,
# built with -m32 like everything of this build (tools/ itself is not).
add_library(zelvo_ptypeer STATIC ${PROJECT_SOURCE_DIR}/tools/PtyPeer.cpp)
target_link_libraries(zelvo_ptypeer PUBLIC zelvo_core util)
zelvo_warnings(zelvo_ptypeer)
include(${PROJECT_SOURCE_DIR}/cmake/SimSources.cmake)
add_library(zelvo_sim STATIC ${ZELVO_SIM_SOURCES})
target_link_libraries(zelvo_sim PUBLIC zelvo_core zelvo_ptypeer)
zelvo_warnings(zelvo_sim)
target_link_libraries(zelvo_test_support PUBLIC zelvo_ptypeer)
if(TARGET test_build32)
  target_link_libraries(test_build32 PRIVATE zelvo_sim)
endif()
