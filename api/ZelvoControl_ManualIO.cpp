// The controller object's operations for manual control (trackball, hand wheel, jog) and further inputs and outputs: the rows of ZCManualIO.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCManualIO.def"

// Mode 3 is never sent; SetHandWheelOff sends 0.
int32_t TZelvoControl::SetHandWheelOn(bool PositionCount, bool Encoder) {
  return CommandRoutineSet(ZVCmd::SetHandWheel, zcimpl::ManualControlMode(PositionCount, Encoder));
}

// Each flag is a threshold of the mode, so a mode the controller invents
// (3, above 4, negative) still reads as the nearest sensible set of flags.
int32_t TZelvoControl::GetHandWheel(bool& HandWheelOn, bool& PositionCount, bool& Encoder) {
  int32_t mode = 0;
  const int32_t result = CommandRoutineGet(ZVCmd::GetHandWheel, mode);
  HandWheelOn = mode > 0;
  PositionCount = mode >= 2;
  Encoder = mode >= 4;
  return result;
}
