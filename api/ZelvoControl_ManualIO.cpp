// The controller object's operations for manual control (trackball, hand wheel, jog) and further inputs and outputs: the rows of ZCManualIO.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCManualIO.def"

// Hand-wheel modes: 0 off, 1 on, 2 on with position counting, 4 on with
// position counting and encoder.  Mode 3 is never sent.
int32_t TZelvoControl::SetHandWheelOn(bool PositionCount, bool Encoder) {
  TZV_CommandPar r;
  InitCommandPar(r, 51);
  zcimpl::RecordTexts texts{r};
  r.IntValue = !PositionCount ? 1 : Encoder ? 4 : 2;
  return ExecCmd(r);
}

// Each flag is a threshold of the mode, so a mode the controller invents
// (3, above 4, negative) still reads as the nearest sensible set of flags.
int32_t TZelvoControl::GetHandWheel(bool& HandWheelOn, bool& PositionCount, bool& Encoder) {
  TZV_CommandPar r;
  InitCommandPar(r, 451);
  zcimpl::RecordTexts texts{r};
  const int32_t result = ExecCmd(r);
  const int32_t mode = r.IntValue;
  HandWheelOn = mode > 0;
  PositionCount = mode >= 2;
  Encoder = mode >= 4;
  return result;
}
