# The controller's end of a pseudo-terminal, with its faults (the tests'
# scripted controller and the simulated controller both serve through it),
# and the simulated controller: a library that tests link.  One definition
# for both builds: the 64-bit tools/ folder and the 32-bit suites that
# connect over a pseudo-terminal (built with -m32 like all of that build).
add_library(zelvo_ptypeer STATIC ${PROJECT_SOURCE_DIR}/tools/PtyPeer.cpp)
target_link_libraries(zelvo_ptypeer PUBLIC zelvo_core util)
zelvo_warnings(zelvo_ptypeer)

add_library(zelvo_sim STATIC
  ${PROJECT_SOURCE_DIR}/tools/SimController.cpp
  ${PROJECT_SOURCE_DIR}/tools/SimControllerLegacy.cpp
  ${PROJECT_SOURCE_DIR}/tools/SimControllerPP.cpp
  ${PROJECT_SOURCE_DIR}/tools/SimOptions.cpp)
target_link_libraries(zelvo_sim PUBLIC zelvo_core zelvo_ptypeer)
zelvo_warnings(zelvo_sim)
