// The controller object's operations for per-axis parameters: pitch,
// velocities, accelerations, limits, switches, TVR modes, units and
// encoders: the rows of ZCAxisPars.def, and below them the ones written out
// by hand.
#include "api/ZelvoControlImpl.h"
#include "execution/ZelvoDef.h"

#include "api/ZCAxisPars.def"

namespace {

// The controller types of the extended command set take any velocity.
bool ExtendedCommandSet(int32_t controlType) { return controlType == 8 || controlType == 9; }
// The serial interface with data blocks takes any acceleration.
constexpr int32_t kBlockInterface = 5;

}  // namespace

int32_t TZelvoControl::SetVelSingleAxis(int32_t Axis, double Vel) {
  TZV_CommandPar r;
  InitCommandPar(r, 31);
  zcimpl::RecordTexts texts{r};
  r.SingleAxis = Axis;
  r.Vec.x = Vel;
  if (!ExtendedCommandSet(ControlInitParRead().ControlType) && Axis >= 1 && Axis <= 4) {
    const double vmax = ControlParsRead().AxisPars[Axis - 1].VMax;
    if (Vel > vmax) r.Vec.x = vmax;
  }
  return ExecCmd(r);
}

int32_t TZelvoControl::SetAccelSingleAxis(int32_t Axis, double Accel) {
  TZV_CommandPar r;
  InitCommandPar(r, 32);
  zcimpl::RecordTexts texts{r};
  r.SingleAxis = Axis;
  r.Vec.x = Accel;
  if (ControlInitParRead().InterfaceType != kBlockInterface && Axis >= 1 && Axis <= 4) {
    const double amax = ControlParsRead().AxisPars[Axis - 1].AMax;
    if (Accel > amax) r.Vec.x = amax;
  }
  return ExecCmd(r);
}

// The command succeeds even when the controller's answer held no limit; the
// command set reports that in IntValue, which then becomes the result.
int32_t TZelvoControl::GetLimit(int32_t Axis, double& MinRange, double& MaxRange) {
  TZV_CommandPar r;
  InitCommandPar(r, 429);
  zcimpl::RecordTexts texts{r};
  r.SingleAxis = Axis;
  int32_t result = ExecCmd(r);
  if (result == kZvOk) result = r.IntValue;
  MinRange = r.Vec.x;
  MaxRange = r.Vec.y;
  return result;
}
