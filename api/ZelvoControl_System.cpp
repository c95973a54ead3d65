// The controller object's operations for system status, joystick and controller settings: the rows of ZCSystem.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCSystem.def"
