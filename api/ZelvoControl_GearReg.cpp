// The controller object's operations for gear, TVR, regulator and encoder settings: the rows of ZCGearReg.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCGearReg.def"
