// The controller object's operations for monitoring signals and the oscilloscope: the rows of ZCMonitor.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include "api/ZCMonitor.def"

// Exactly 500.0 is what the controller reports for an open or missing
// sensor: a successful read of it answers 5.  The error procedure sees only
// the command's own result.
int32_t TZelvoControl::GetPT100Resistance(double& Resistance) {
  const int32_t result = CommandRoutineGet(ZVCmd::GetPT100Resistance, Resistance);
  if (result != kZvOk) return result;
  return Resistance == 500.0 ? 5 : kZvOk;
}
