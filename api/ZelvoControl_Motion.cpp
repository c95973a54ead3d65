// The controller object's operations for moves, calibration, range measurement, stop, positions and motion status: the rows of ZCMotion.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCMotion.def"
