// The controller object's operations for trigger outputs and position snapshots: the rows of ZCTrigger.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCTrigger.def"

// The command set writes High and AutoMode as two integers; only the exact
// value 1 counts as set.
int32_t TZelvoControl::GetSnapshotPar(bool& High, bool& AutoMode) {
  TZV_CommandPar r;
  InitCommandPar(r, 473);
  zcimpl::RecordTexts texts{r};
  const int32_t result = ExecCmd(r);
  High = r.IntArray[0] == 1;
  AutoMode = r.IntArray[1] == 1;
  return result;
}
