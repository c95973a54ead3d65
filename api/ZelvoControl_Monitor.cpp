// The controller object's operations for monitoring signals and the oscilloscope: the rows of ZCMonitor.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCMonitor.def"
