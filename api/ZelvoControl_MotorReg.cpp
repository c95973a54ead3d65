// The controller object's operations for motor and regulator parameters: the rows of ZCMotorReg.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCMotorReg.def"
