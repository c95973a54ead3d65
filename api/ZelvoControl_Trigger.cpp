// The controller object's operations for trigger outputs and position snapshots: the rows of ZCTrigger.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCTrigger.def"
