// The controller object's operations for joystick, digital and analog inputs and outputs, raw command lines: the rows of ZCJoyIO.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCJoyIO.def"

// The joystick's mode number: 1 on, 2 with position counting, 4 with
// position counting and encoder; the encoder needs position counting.
int32_t TZelvoControl::SetJoystickOn(bool PositionCount, bool Encoder) {
  TZV_CommandPar r;
  InitCommandPar(r, 15);
  zcimpl::RecordTexts texts{r};
  r.IntValue = !PositionCount ? 1 : Encoder ? 4 : 2;
  return ExecCmd(r);
}

// The mode number read back: 6 is the joystick switched on by hand; of the
// others each step up adds a flag.  A failed command leaves 0: all False.
int32_t TZelvoControl::GetJoystick(bool& JojstickOn, bool& Manual, bool& PositionCount, bool& Encoder) {
  TZV_CommandPar r;
  InitCommandPar(r, 427);
  zcimpl::RecordTexts texts{r};
  const int32_t result = ExecCmd(r);
  const int32_t v = r.IntValue;
  Manual = v == 6;
  JojstickOn = !Manual && v > 0;
  PositionCount = !Manual && v >= 2;
  Encoder = !Manual && v >= 4;
  return result;
}
