// The controller object's operations for motion profiles, index tables, mixed moves and move sequences: the rows of ZCProfiles.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCProfiles.def"
