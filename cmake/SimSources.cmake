# The simulated controller's sources, one list for both builds: the 64-bit
# tools/ folder and the 32-bit suites that connect over a pseudo-terminal.
set(ZELVO_SIM_SOURCES
  ${PROJECT_SOURCE_DIR}/tools/SimController.cpp
  ${PROJECT_SOURCE_DIR}/tools/SimControllerLegacy.cpp
  ${PROJECT_SOURCE_DIR}/tools/SimControllerPP.cpp
  ${PROJECT_SOURCE_DIR}/tools/SimOptions.cpp)
