// The controller object's operations for manual control (trackball, hand wheel, jog) and further inputs and outputs: the rows of ZCManualIO.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCManualIO.def"
