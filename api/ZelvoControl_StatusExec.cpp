// The controller object's operations for versions, errors, waits for axis stop, command retry and time-outs, EEPROM: the rows of ZCStatusExec.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCStatusExec.def"
