// The controller object's operations for per-axis parameters: pitch,
// velocities, accelerations, limits, switches, TVR modes, units and
// encoders: the rows of ZCAxisPars.def, and below them the ones written out
// by hand.
#include "api/ZelvoControlImpl.h"
#include "commandsets/ZelvoDefPars.h"
#include "common/BuildProfile.h"
#include "common/ZvInterfaces.h"
#include "execution/ZelvoDef.h"

#include "api/ZCAxisPars.def"

namespace {

// The controller types of the extended command set take any velocity.
bool ExtendedCommandSet(int32_t controlType) { return controlType == 8 || controlType == 9; }
// The serial interface with data blocks takes any acceleration.
constexpr int32_t kBlockInterface = kZvIfacePPSerial;

// value, or the stored maximum of axis 1..4 when it is greater and the
// limit applies; an axis outside 1..4 is left to the command set.
template <class Max>
double HeldToMaximum(const TZV_ControlPars& pars, int32_t axis, double value, bool applies, Max max) {
  if (!applies || axis < 1 || axis > 4) return value;
  const double m = max(pars.AxisPars[axis - 1]);
  return value > m ? m : value;
}

}  // namespace

int32_t TZelvoControl::SetVelSingleAxis(int32_t Axis, double Vel) {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::SetVelSingleAxis);
  zcimpl::RecordTexts texts{r};
  r.SingleAxis = Axis;
  // The 32-bit build decides by the interface, as for the acceleration.
  const TZV_ControlInitPar init = ControlInitParRead();
  const bool limited = kBuild.velocityLimitByInterface ? init.InterfaceType != kBlockInterface
                                                       : !ExtendedCommandSet(init.ControlType);
  r.Vec.x = HeldToMaximum(ControlParsRead(), Axis, Vel, limited, [](const TZV_AxisPar& a) { return a.VMax; });
  return ExecCmd(r);
}

// Decided by the interface, not by the controller type as the velocity is.
int32_t TZelvoControl::SetAccelSingleAxis(int32_t Axis, double Accel) {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::SetAccelSingleAxis);
  zcimpl::RecordTexts texts{r};
  r.SingleAxis = Axis;
  r.Vec.x = HeldToMaximum(ControlParsRead(), Axis, Accel, ControlInitParRead().InterfaceType != kBlockInterface,
                          [](const TZV_AxisPar& a) { return a.AMax; });
  return ExecCmd(r);
}

// The command succeeds even when the controller's answer held no limit; the
// command set reports that in IntValue, which then becomes the result (not
// in the 32-bit build: there the command's result alone).
int32_t TZelvoControl::GetLimit(int32_t Axis, double& MinRange, double& MaxRange) {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::GetLimit);
  zcimpl::RecordTexts texts{r};
  r.SingleAxis = Axis;
  int32_t result = ExecCmd(r);
  // The 32-bit build's command set reports no missing limit.
  if (kBuild.reportsMissingLimit && result == kZvOk) result = r.IntValue;
  MinRange = r.Vec.x;
  MaxRange = r.Vec.y;
  return result;
}
