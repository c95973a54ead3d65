// The controller object's operations for joystick, digital and analog inputs and outputs, raw command lines: the rows of ZCJoyIO.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCJoyIO.def"

int32_t TZelvoControl::SetJoystickOn(bool PositionCount, bool Encoder) {
  return CommandRoutineSet(ZVCmd::SetJoystick, zcimpl::ManualControlMode(PositionCount, Encoder));
}

// The mode number read back: 6 is the joystick switched on by hand; of the
// others each step up adds a flag.  A failed command leaves 0: all False.
int32_t TZelvoControl::GetJoystick(bool& JojstickOn, bool& Manual, bool& PositionCount, bool& Encoder) {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::GetJoystick);
  zcimpl::RecordTexts texts{r};
  const int32_t result = ExecCmd(r);
  const int32_t v = r.IntValue;
  Manual = v == 6;
  JojstickOn = !Manual && v > 0;
  PositionCount = !Manual && v >= 2;
  Encoder = !Manual && v >= 4;
  return result;
}
