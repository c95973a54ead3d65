// The controller object's operations for joystick, digital and analog inputs and outputs, raw command lines: the rows of ZCJoyIO.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCJoyIO.def"
