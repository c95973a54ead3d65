// The controller object's operations for motion profiles, index tables, mixed moves and move sequences: the rows of ZCProfiles.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCProfiles.def"

// The four speed texts travel as owned texts of the record, one per axis.
int32_t TZelvoControl::SetSpeed(const TStrV4& Value) {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::SetSpeed);
  zcimpl::RecordTexts texts{r};
  for (int i = 0; i < 4; ++i) SetStrV4(r, i, Value[i]);
  return ExecCmd(r);
}

int32_t TZelvoControl::GetSpeed(TStrV4& Value) {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::GetSpeed);
  zcimpl::RecordTexts texts{r};
  const int32_t result = ExecCmd(r);
  for (int i = 0; i < 4; ++i) Value[i] = GetStrV4(r, i);
  return result;
}
