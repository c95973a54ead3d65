// The controller object's operations for per-axis parameters: pitch, velocities, accelerations, limits, currents and switches: the rows of ZCAxisPars.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCAxisPars.def"
