// The controller object's operations for trigger outputs and position snapshots: the rows of ZCTrigger.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCTrigger.def"

// The command set writes High and AutoMode as two integers; only the exact
// value 1 counts as set.
int32_t TZelvoControl::GetSnapshotPar(bool& High, bool& AutoMode) {
  TIntArray4 v{};
  const int32_t result = CommandRoutineGet(ZVCmd::GetSnapshotPar, v);
  High = v[0] == 1;
  AutoMode = v[1] == 1;
  return result;
}
