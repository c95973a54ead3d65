// The controller object's operations for moves, calibration, range
// measurement, stop, positions and motion status: the rows of ZCMotion.def,
// and below them the ones written out by hand.
#include <algorithm>

#include "api/ZelvoControlImpl.h"
#include "execution/ZelvoDef.h"

#include "api/ZCMotion.def"

namespace {

// One value per axis from the stored axis records, for the first `axes`
// axes; the others stay 0.
template <class Pick>
TDV4 PerAxisVector(const TZV_ControlPars& pars, int axes, Pick pick) {
  TDV4 v{};
  for (int i = 0; i < axes; ++i) v.a0[i] = pick(pars.AxisPars[i]);
  return v;
}

template <class Pick>
TIntArray4 PerAxisInts(const TZV_ControlPars& pars, int axes, Pick pick) {
  TIntArray4 v{};
  for (int i = 0; i < axes; ++i) v[i] = pick(pars.AxisPars[i]);
  return v;
}

}  // namespace

int32_t TZelvoControl::Calibrate() {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::Calibrate);
  zcimpl::RecordTexts texts{r};
  r.BoolValue = CalibRMIfRequired() ? 1 : 0;
  const int32_t result = ExecCmd(r);
  if (result != kZvOk) return result;

  // A calibration resets the encoders and regulators of the controller, so
  // the stored settings go out again.  Each step is a command of its own;
  // a failing one is logged by ExecCmd and the rest still go out.
  if (ControlInitParRead().Encoder <= 0) return result;
  const TZV_ControlPars pars = ControlParsRead();
  const int axes = std::clamp(AxesRead(), 0, 4);
  int32_t mask = 0;
  for (int i = 0; i < axes; ++i)
    if (pars.AxisPars[i].Encoder) mask |= 1 << i;
  if (mask == 0) return result;

  SetEncoderActive(mask);
  SetEncoderPeriod(PerAxisVector(pars, axes, [](const TZV_AxisPar& a) { return a.EncoderPeriod; }));
  SetEncoderRefSignal(PerAxisInts(pars, axes, [](const TZV_AxisPar& a) { return a.EncoderRefSignal ? 1 : 0; }));

  SetTargetWindow(PerAxisVector(pars, axes, [](const TZV_AxisPar& a) { return a.TargetWindow; }));
  SetControllerCall(pars.ControllerCall);
  SetControllerSteps(PerAxisVector(pars, axes, [](const TZV_AxisPar& a) { return a.ControllerSteps; }));
  SetControllerFactor(PerAxisVector(pars, axes, [](const TZV_AxisPar& a) { return a.ControllerFactor; }));
  SetControllerTWDelay(pars.ControllerTWDelay);
  SetControllerTimeout(pars.ControllerTimeout);
  int32_t active = 0;
  GetEncoderMask(active);
  TIntArray4 modes{};
  for (int i = 0; i < axes; ++i)
    if (active & (1 << i)) modes[i] = pars.AxisPars[i].ControllerMode;
  SetController(modes);
  return result;
}

int32_t TZelvoControl::RMeasure() {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::RMeasure);
  zcimpl::RecordTexts texts{r};
  r.BoolValue = CalibRMIfRequired() ? 1 : 0;
  return ExecCmd(r);
}
