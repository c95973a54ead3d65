// Axis parameters of the controller object: what each operation sends to the
// simulated controller and gives back there, in demo mode and without a
// connection; the single-axis velocity and acceleration held to the stored
// maxima by controller type and interface; the limit query's status; what a
// failing query leaves in its output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace {

using apitest::Call;
using apitest::OpRow;
using apitest::Read;
using apitest::Show;
using C = TZelvoControl;
using R = RecordingCommandSet;

// Builds the four-axis argument in the order x, y, z and the fourth axis, which the wire lines
// call "a", as in "!encperiod a 4". The query rows start from V(9, 9, 9, 9): a 9 left in an
// expected text would mean that the operation did not write its output, so "4006: 0 0 0 0" proves
// that the values were cleared even without a connection.
TDV4 V(double x, double y, double z, double r) { return MakeDV4(x, y, z, r); }
// The whole-number counterpart of V, for operations that take a code or a bit mask for each axis:
// switch polarity and activity, the TVR modes and the units. The same start of four nines shows
// whether a query wrote its outputs.
TIntArray4 I(int32_t x, int32_t y, int32_t z, int32_t r) { return {x, y, z, r}; }

// The limits of axis 2, and the limit monitoring of axis 3.
std::string ShowLimit(C& c) {
  // Both start at 9, a value no row expects back, so the "0 0" of the demo and the unconnected
  // runs shows that GetLimit writes both limits there too, even when its result is 4006.
  double lo = 9, hi = 9;
  return Show(c.GetLimit(2, lo, hi), lo, hi);
}
// Has a function of its own because the query takes the axis number ahead of its output. It asks
// for axis 3, the same axis the SetLimitControl row switches on just before; with another axis the
// row could not read back what was set.
std::string ShowLimitControl(C& c) {
  // Starts false, so the "0: 1" on the connected run can only come from the query writing true.
  bool on = false;
  return Show(c.GetLimitControl(3, on), on);
}

// The order matters most for velocity and acceleration. SetVel sends 20.25 with one decimal as
// 20.3 and passes 41 although VMax is 40; SetVelSingleAxis then writes 25.5 and, for a wanted 100,
// the maximum 40 to axis 2. GetVel therefore reads 10 40 30 41. In the same way 7.5 on axis 3 and
// 50 cut to 20 on axis 1 turn 1 2 3 24 into 20 2 7.5 24. Masks go out lowest bit first: 7 becomes
// "1 1 1 0" and 5 becomes "1 0 1 0". A row added or moved between a setter and its query changes
// the expected answer.
std::vector<OpRow> AxisParsRows() {
  // In order: later rows read back what earlier ones set.  Each row: call,
  // lines on the wire, result and outputs there, in demo mode, and without a
  // connection.  VMax is 40 and AMax 20 on every axis.
  return {
      {"SetPitch([1, 2, 0.5, 4])", Call(&C::SetPitch, V(1, 2, 0.5, 4)), {"!pitch 1 2 0.5 4"}, "0", "0", "4006"},
      {"GetPitch", Read(&C::GetPitch, V(9, 9, 9, 9)), {"?pitch"}, "0: 1 2 0.5 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      // This model has no TVR outputs: their lines carry no values.
      {"SetTVROutPitch([1, 2, 3, 4])", Call(&C::SetTVROutPitch, V(1, 2, 3, 4)), {"!tvropitch"}, "0", "0", "4006"},
      {"GetTVROutPitch", Read(&C::GetTVROutPitch, V(9, 9, 9, 9)),
       {"?tvropitch"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetActiveAxes(7)", Call(&C::SetActiveAxes, 7), {"!axis 1 1 1 0"}, "0", "0", "4006"},
      {"GetActiveAxes", Read(&C::GetActiveAxes, 99), {"?axis"}, "0: 7", "0: 0", "4006: 0"},
      // Not a command of the interpreter controllers.
      {"SetSwChange(3)", Call(&C::SetSwChange, 3), {}, "0", "0", "4006"},
      {"GetSwChange", Read(&C::GetSwChange, 99), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetVel([10, 20.25, 30, 41])", Call(&C::SetVel, V(10, 20.25, 30, 41)), {"!vel 10 20.3 30 41"}, "0", "0", "4006"},
      {"SetVelSingleAxis(2, 25.5)", Call(&C::SetVelSingleAxis, 2, 25.5), {"!vel y 25.5"}, "0", "0", "4006"},
      {"SetVelSingleAxis(2, 100.0)", Call(&C::SetVelSingleAxis, 2, 100.0), {"!vel y 40"}, "0", "0", "4006"},
      {"GetVel", Read(&C::GetVel, V(9, 9, 9, 9)), {"?vel"}, "0: 10 40 30 41", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetAccel([1, 2, 3, 24])", Call(&C::SetAccel, V(1, 2, 3, 24)), {"!accel 1 2 3 24"}, "0", "0", "4006"},
      {"SetAccelSingleAxis(3, 7.5)", Call(&C::SetAccelSingleAxis, 3, 7.5), {"!accel z 7.5"}, "0", "0", "4006"},
      {"SetAccelSingleAxis(1, 50.0)", Call(&C::SetAccelSingleAxis, 1, 50.0), {"!accel x 20"}, "0", "0", "4006"},
      {"GetAccel", Read(&C::GetAccel, V(9, 9, 9, 9)), {"?accel"}, "0: 20 2 7.5 24", "0: 0 0 0 0", "4006: 0 0 0 0"},
      // The Room values are not commands of the interpreter controllers.
      {"SetRoomAccelJerk(1.5)", Call(&C::SetRoomAccelJerk, 1.5), {}, "0", "0", "4006"},
      {"GetRoomAccelJerk", Read(&C::GetRoomAccelJerk, 9.0), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetRoomDecelJerk(1.5)", Call(&C::SetRoomDecelJerk, 1.5), {}, "0", "0", "4006"},
      {"GetRoomDecelJerk", Read(&C::GetRoomDecelJerk, 9.0), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetRoomStopJerk(1.5)", Call(&C::SetRoomStopJerk, 1.5), {}, "0", "0", "4006"},
      {"GetRoomStopJerk", Read(&C::GetRoomStopJerk, 9.0), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetRoomAccel(1.5)", Call(&C::SetRoomAccel, 1.5), {}, "0", "0", "4006"},
      {"GetRoomAccel", Read(&C::GetRoomAccel, 9.0), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetRoomDecel(1.5)", Call(&C::SetRoomDecel, 1.5), {}, "0", "0", "4006"},
      {"GetRoomDecel", Read(&C::GetRoomDecel, 9.0), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetRoomStopDecel(1.5)", Call(&C::SetRoomStopDecel, 1.5), {}, "0", "0", "4006"},
      {"GetRoomStopDecel", Read(&C::GetRoomStopDecel, 9.0), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetRoomVel(1.5)", Call(&C::SetRoomVel, 1.5), {}, "0", "0", "4006"},
      {"GetRoomVel", Read(&C::GetRoomVel, 9.0), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetVelTVRO([1, 2, 3, 4])", Call(&C::SetVelTVRO, V(1, 2, 3, 4)), {"!tvrov"}, "0", "0", "4006"},
      {"SetVelSingleAxisTVRO(1, 1000.0)", Call(&C::SetVelSingleAxisTVRO, 1, 1000.0),
       {"!tvrov x 1000"}, "0", "0", "4006"},
      {"GetVelTVRO", Read(&C::GetVelTVRO, V(9, 9, 9, 9)), {"?tvrov"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetAccelTVRO([1, 2, 3, 4])", Call(&C::SetAccelTVRO, V(1, 2, 3, 4)), {"!tvroa"}, "0", "0", "4006"},
      {"SetAccelSingleAxisTVRO(2, 500.0)", Call(&C::SetAccelSingleAxisTVRO, 2, 500.0),
       {"!tvroa y 500"}, "0", "0", "4006"},
      {"GetAccelTVRO", Read(&C::GetAccelTVRO, V(9, 9, 9, 9)), {"?tvroa"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetReduction([1, 2, 3, 4])", Call(&C::SetReduction, V(1, 2, 3, 4)), {"!reduction 1 2 3 4"}, "0", "0", "4006"},
      {"GetReduction", Read(&C::GetReduction, V(9, 9, 9, 9)),
       {"?reduction"}, "0: 1 2 3 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetDelay(250)", Call(&C::SetDelay, 250), {"!delay 250"}, "0", "0", "4006"},
      {"GetDelay", Read(&C::GetDelay, 99), {"?delay"}, "0: 250", "0: 0", "4006: 0"},
      // Bits 0, 1, 2 of each axis: origin, reference and end switch.
      {"SetSwitchPolarity([1, 2, 4, 7])", Call(&C::SetSwitchPolarity, I(1, 2, 4, 7)),
       {"!swpol x 1 0 0", "!swpol y 0 1 0", "!swpol z 0 0 1", "!swpol a 1 1 1"}, "0", "0", "4006"},
      {"SetSwitchActive([7, 0, 5, 1])", Call(&C::SetSwitchActive, I(7, 0, 5, 1)),
       {"!swact x 1 1 1", "!swact y 0 0 0", "!swact z 1 0 1", "!swact a 1 0 0"}, "0", "0", "4006"},
      {"GetSwitchPolarity", Read(&C::GetSwitchPolarity, I(9, 9, 9, 9)),
       {"?swpol x", "?swpol y", "?swpol z", "?swpol a"}, "0: 1 2 4 7", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"GetSwitchActive", Read(&C::GetSwitchActive, I(9, 9, 9, 9)),
       {"?swact x", "?swact y", "?swact z", "?swact a"}, "0: 7 0 5 1", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetLimit(2, -10.0, 150.5)", Call(&C::SetLimit, 2, -10.0, 150.5), {"!lim y -10 150.5"}, "0", "0", "4006"},
      {"GetLimit", ShowLimit, {"?lim y"}, "0: -10 150.5", "0: 0 0", "4006: 0 0"},
      {"SetLimitControl(3, True)", Call(&C::SetLimitControl, 3, true), {"!limctr z 1"}, "0", "0", "4006"},
      {"GetLimitControl", ShowLimitControl, {"?limctr z"}, "0: 1", "0: 0", "4006: 0"},
      {"SetEncoderMask(5)", Call(&C::SetEncoderMask, 5), {"!enc 1 0 1 0"}, "0", "0", "4006"},
      {"GetEncoderMask", Read(&C::GetEncoderMask, 99), {"?enc"}, "0: 5", "0: 0", "4006: 99"},
      {"SetTVRMode([0, 1, 2, 3])", Call(&C::SetTVRMode, I(0, 1, 2, 3)), {"!tvr 0 1 2 3"}, "0", "0", "4006"},
      {"GetTVRMode", Read(&C::GetTVRMode, I(9, 9, 9, 9)), {"?tvr"}, "0: 0 1 2 3", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetTVROutMode([1, 1, 1, 1])", Call(&C::SetTVROutMode, I(1, 1, 1, 1)), {"!tvrout"}, "0", "0", "4006"},
      {"GetTVROutMode", Read(&C::GetTVROutMode, I(9, 9, 9, 9)),
       {"?tvrout"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      // An unknown unit code goes out as millimetres (2).
      {"SetDimensions([0, 1, 2, 9])", Call(&C::SetDimensions, I(0, 1, 2, 9)),
       {"!dim 0 1 2 2", "?err"}, "0", "0", "4006"},
      {"GetDimensions", Read(&C::GetDimensions, I(9, 9, 9, 9)), {"?dim"}, "0: 0 1 2 2", "0: 0 1 2 9", "4006: 0 0 0 0"},
      {"SetLimitControlMode(2)", Call(&C::SetLimitControlMode, 2), {"!limmode 2"}, "0", "0", "4006"},
      {"GetLimitControlMode", Read(&C::GetLimitControlMode, 99), {"?limmode"}, "0: 2", "0: 0", "4006: 0"},
      {"SetEncoderPeriod([0.5, 1, 2, 4])", Call(&C::SetEncoderPeriod, V(0.5, 1, 2, 4)),
       {"!encperiod x 0.5", "!encperiod y 1", "!encperiod z 2", "!encperiod a 4"}, "0", "0", "4006"},
      {"GetEncoderPeriod", Read(&C::GetEncoderPeriod, V(9, 9, 9, 9)),
       {"?encperiod x", "?encperiod y", "?encperiod z", "?encperiod a"}, "0: 0.5 1 2 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetGear([1, 2, 3, 4])", Call(&C::SetGear, V(1, 2, 3, 4)), {"!gear 1 2 3 4"}, "0", "0", "4006"},
      {"ClearEncoder(2)", Call(&C::ClearEncoder, 2), {"!clearhwcount y"}, "0", "0", "4006"},
      {"GetEncoder", Read(&C::GetEncoder, V(9, 9, 9, 9)), {"?hwcount"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
  };
}

// The stored maxima the single-axis velocity and acceleration are held to.
void StoreMaxima(TZelvoControl& c, double vmax, double amax) {
  // Works on a copy of the stored record, so parameters other than the two maxima go back as they
  // were read.
  TZV_ControlPars pars = c.ControlParsRead();
  // The record carries its own size in bytes; it is set here from the type, so the write does not
  // depend on the size the read gave back.
  pars.Size = static_cast<int32_t>(sizeof(TZV_ControlPars));
  // The loop variable has to be a reference: with a copy for each axis, the new maxima would never
  // reach the record that is written back.
  for (auto& axis : pars.AxisPars) {
    axis.VMax = vmax;
    axis.AMax = amax;
  }
  // Until this write only the local copy has changed. The operations compare against the stored
  // record, so the maxima must be written before the first single-axis call that is to be held to
  // them.
  c.ControlParsWrite(pars);
}

// The same through the exported functions, each through its frame: vectors
// spread into four values, flags as -1 or 0.
using apitest::kX;
using apitest::XCall;
using apitest::XRead;
using apitest::XRead4;

// The row's run receives a controller object but does not use it: the exported function finds its
// controller through the kX handle. The parameter stays only so that the function has the same
// shape as the other runs in the table.
std::string ExportLimit(C&) {
  // Starts at 99, which no row expects, so the "4006: 0 0" of the unconnected run shows that the
  // exported function clears both of the caller's variables on that failure.
  double lo = 99, hi = 99;
  // The call stands in a statement of its own, so the two limits are read for the text only after
  // it has filled them.
  const int32_t r = pub::ZVX_GetLimit(kX, 2, &lo, &hi);
  return Show(r, lo, hi);
}
// Reads the flag of axis 3 as the exported interface gives it: a 32-bit integer in which true is
// -1. The connected run therefore expects "0: -1" where the object's own method gives "0: 1" for
// the same wire line.
std::string ExportLimitControl(C&) {
  // 99 is neither of the two flag values, so both a -1 and a 0 in the result prove that the
  // function wrote the variable.
  int32_t on = 99;
  const int32_t r = pub::ZVX_GetLimitControl(kX, 3, &on);
  return Show(r, on);
}

// These rows repeat the operations above through the exported functions and expect the same wire
// lines, with a few differences to keep in mind. The rows that set 25.5 on axis 2 and 7.5 on axis
// 3 have no counterpart here, so GetAccel reads 3 for the third axis: 1 2 3 24 with axis 1 cut
// from 50 to 20 gives 20 2 3 24. Four-axis values are passed as four separate arguments, and a
// true flag comes back as -1. As above, queries depend on the setters before them.
std::vector<OpRow> AxisParsExportRows() {
  // XRead starts its variable at a value of its own, which shows in the encoder mask row: without
  // a connection that function writes nothing, and the -7 is still there. The delay query beside
  // it gives 0 for the same failure, so the two kinds of export must not be given one common
  // expectation.
  return {
      {"ZVX_SetPitch", XCall(pub::ZVX_SetPitch, 1, 2, 0.5, 4), {"!pitch 1 2 0.5 4"}, "0", "0", "4006"},
      {"ZVX_GetPitch", XRead4(pub::ZVX_GetPitch), {"?pitch"}, "0: 1 2 0.5 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetTVROutPitch", XCall(pub::ZVX_SetTVROutPitch, 1, 2, 3, 4), {"!tvropitch"}, "0", "0", "4006"},
      {"ZVX_GetTVROutPitch", XRead4(pub::ZVX_GetTVROutPitch),
       {"?tvropitch"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetActiveAxes", XCall(pub::ZVX_SetActiveAxes, 7), {"!axis 1 1 1 0"}, "0", "0", "4006"},
      {"ZVX_GetActiveAxes", XRead(pub::ZVX_GetActiveAxes), {"?axis"}, "0: 7", "0: 0", "4006: 0"},
      {"ZVX_SetSwChange", XCall(pub::ZVX_SetSwChange, 3), {}, "0", "0", "4006"},
      {"ZVX_GetSwChange", XRead(pub::ZVX_GetSwChange), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetVel", XCall(pub::ZVX_SetVel, 10, 20.25, 30, 41), {"!vel 10 20.3 30 41"}, "0", "0", "4006"},
      {"ZVX_SetVelSingleAxis", XCall(pub::ZVX_SetVelSingleAxis, 2, 100.0), {"!vel y 40"}, "0", "0", "4006"},
      {"ZVX_GetVel", XRead4(pub::ZVX_GetVel), {"?vel"}, "0: 10 40 30 41", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetAccel", XCall(pub::ZVX_SetAccel, 1, 2, 3, 24), {"!accel 1 2 3 24"}, "0", "0", "4006"},
      {"ZVX_SetAccelSingleAxis", XCall(pub::ZVX_SetAccelSingleAxis, 1, 50.0), {"!accel x 20"}, "0", "0", "4006"},
      {"ZVX_GetAccel", XRead4(pub::ZVX_GetAccel), {"?accel"}, "0: 20 2 3 24", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetRoomAccelJerk", XCall(pub::ZVX_SetRoomAccelJerk, 1.5), {}, "0", "0", "4006"},
      {"ZVX_GetRoomAccelJerk", XRead(pub::ZVX_GetRoomAccelJerk), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetRoomDecelJerk", XCall(pub::ZVX_SetRoomDecelJerk, 1.5), {}, "0", "0", "4006"},
      {"ZVX_GetRoomDecelJerk", XRead(pub::ZVX_GetRoomDecelJerk), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetRoomStopJerk", XCall(pub::ZVX_SetRoomStopJerk, 1.5), {}, "0", "0", "4006"},
      {"ZVX_GetRoomStopJerk", XRead(pub::ZVX_GetRoomStopJerk), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetRoomAccel", XCall(pub::ZVX_SetRoomAccel, 1.5), {}, "0", "0", "4006"},
      {"ZVX_GetRoomAccel", XRead(pub::ZVX_GetRoomAccel), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetRoomDecel", XCall(pub::ZVX_SetRoomDecel, 1.5), {}, "0", "0", "4006"},
      {"ZVX_GetRoomDecel", XRead(pub::ZVX_GetRoomDecel), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetRoomStopDecel", XCall(pub::ZVX_SetRoomStopDecel, 1.5), {}, "0", "0", "4006"},
      {"ZVX_GetRoomStopDecel", XRead(pub::ZVX_GetRoomStopDecel), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetRoomVel", XCall(pub::ZVX_SetRoomVel, 1.5), {}, "0", "0", "4006"},
      {"ZVX_GetRoomVel", XRead(pub::ZVX_GetRoomVel), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetVelTVRO", XCall(pub::ZVX_SetVelTVRO, 1, 2, 3, 4), {"!tvrov"}, "0", "0", "4006"},
      {"ZVX_SetVelSingleAxisTVRO", XCall(pub::ZVX_SetVelSingleAxisTVRO, 1, 1000.0),
       {"!tvrov x 1000"}, "0", "0", "4006"},
      {"ZVX_GetVelTVRO", XRead4(pub::ZVX_GetVelTVRO), {"?tvrov"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetAccelTVRO", XCall(pub::ZVX_SetAccelTVRO, 1, 2, 3, 4), {"!tvroa"}, "0", "0", "4006"},
      {"ZVX_SetAccelSingleAxisTVRO", XCall(pub::ZVX_SetAccelSingleAxisTVRO, 2, 500.0),
       {"!tvroa y 500"}, "0", "0", "4006"},
      {"ZVX_GetAccelTVRO", XRead4(pub::ZVX_GetAccelTVRO), {"?tvroa"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetReduction", XCall(pub::ZVX_SetReduction, 1, 2, 3, 4), {"!reduction 1 2 3 4"}, "0", "0", "4006"},
      {"ZVX_GetReduction", XRead4(pub::ZVX_GetReduction), {"?reduction"}, "0: 1 2 3 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetDelay", XCall(pub::ZVX_SetDelay, 250), {"!delay 250"}, "0", "0", "4006"},
      {"ZVX_GetDelay", XRead(pub::ZVX_GetDelay), {"?delay"}, "0: 250", "0: 0", "4006: 0"},
      {"ZVX_SetSwitchPolarity", XCall(pub::ZVX_SetSwitchPolarity, 1, 2, 4, 7),
       {"!swpol x 1 0 0", "!swpol y 0 1 0", "!swpol z 0 0 1", "!swpol a 1 1 1"}, "0", "0", "4006"},
      {"ZVX_SetSwitchActive", XCall(pub::ZVX_SetSwitchActive, 7, 0, 5, 1),
       {"!swact x 1 1 1", "!swact y 0 0 0", "!swact z 1 0 1", "!swact a 1 0 0"}, "0", "0", "4006"},
      {"ZVX_GetSwitchPolarity", XRead4(pub::ZVX_GetSwitchPolarity),
       {"?swpol x", "?swpol y", "?swpol z", "?swpol a"}, "0: 1 2 4 7", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetSwitchActive", XRead4(pub::ZVX_GetSwitchActive),
       {"?swact x", "?swact y", "?swact z", "?swact a"}, "0: 7 0 5 1", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetLimit", XCall(pub::ZVX_SetLimit, 2, -10.0, 150.5), {"!lim y -10 150.5"}, "0", "0", "4006"},
      {"ZVX_GetLimit", ExportLimit, {"?lim y"}, "0: -10 150.5", "0: 0 0", "4006: 0 0"},
      {"ZVX_SetLimitControl", XCall(pub::ZVX_SetLimitControl, 3, 1), {"!limctr z 1"}, "0", "0", "4006"},
      {"ZVX_GetLimitControl", ExportLimitControl, {"?limctr z"}, "0: -1", "0: 0", "4006: 0"},
      {"ZVX_SetEncoderMask", XCall(pub::ZVX_SetEncoderMask, 5), {"!enc 1 0 1 0"}, "0", "0", "4006"},
      // A failure leaves the host's variable as it was.
      {"ZVX_GetEncoderMask", XRead(pub::ZVX_GetEncoderMask), {"?enc"}, "0: 5", "0: 0", "4006: -7"},
      {"ZVX_SetTVRMode", XCall(pub::ZVX_SetTVRMode, 0, 1, 2, 3), {"!tvr 0 1 2 3"}, "0", "0", "4006"},
      {"ZVX_GetTVRMode", XRead4(pub::ZVX_GetTVRMode), {"?tvr"}, "0: 0 1 2 3", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetTVROutMode", XCall(pub::ZVX_SetTVROutMode, 1, 1, 1, 1), {"!tvrout"}, "0", "0", "4006"},
      {"ZVX_GetTVROutMode", XRead4(pub::ZVX_GetTVROutMode), {"?tvrout"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetDimensions", XCall(pub::ZVX_SetDimensions, 0, 1, 2, 9), {"!dim 0 1 2 2", "?err"}, "0", "0", "4006"},
      {"ZVX_GetDimensions", XRead4(pub::ZVX_GetDimensions), {"?dim"}, "0: 0 1 2 2", "0: 0 1 2 9", "4006: 0 0 0 0"},
      {"ZVX_SetLimitControlMode", XCall(pub::ZVX_SetLimitControlMode, 2), {"!limmode 2"}, "0", "0", "4006"},
      {"ZVX_GetLimitControlMode", XRead(pub::ZVX_GetLimitControlMode), {"?limmode"}, "0: 2", "0: 0", "4006: 0"},
      {"ZVX_SetEncoderPeriod", XCall(pub::ZVX_SetEncoderPeriod, 0.5, 1, 2, 4),
       {"!encperiod x 0.5", "!encperiod y 1", "!encperiod z 2", "!encperiod a 4"}, "0", "0", "4006"},
      {"ZVX_GetEncoderPeriod", XRead4(pub::ZVX_GetEncoderPeriod),
       {"?encperiod x", "?encperiod y", "?encperiod z", "?encperiod a"}, "0: 0.5 1 2 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetGear", XCall(pub::ZVX_SetGear, 1, 2, 3, 4), {"!gear 1 2 3 4"}, "0", "0", "4006"},
      {"ZVX_ClearEncoder", XCall(pub::ZVX_ClearEncoder, 2), {"!clearhwcount y"}, "0", "0", "4006"},
      {"ZVX_GetEncoder", XRead4(pub::ZVX_GetEncoder), {"?hwcount"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
  };
}

// The maxima the rows' single-axis values are held to.
void StoreRowMaxima(C& c) { StoreMaxima(c, 40, 20); }

// Both tables take StoreRowMaxima as their preparation. The rows rely on its 40 and 20: they are
// what turns a velocity of 100 into "!vel y 40" and an acceleration of 50 into "!accel x 20".
// Changing a maximum means changing those lines and the later GetVel and GetAccel answers in both
// tables.
APITEST_OP_TABLE(AxisPars, AxisParsRows, {}, StoreRowMaxima)
APITEST_EXPORT_TABLE(AxisPars, AxisParsExportRows, {}, StoreRowMaxima)

class AxisParsRecorded : public apitest::RecordedControl {};

// The run of a row on a connection of the given controller and interface
// type.
apitest::OpRun On(int32_t controlType, int32_t interfaceType, apitest::OpRun run) {
  // Captures by value because the returned run is called after On has ended; references to its
  // parameters, the wrapped run among them, would point at nothing by then.
  return [=](C& c) {
    // Reads the record first and changes two fields of the copy, so the rest of the connection's
    // settings stay as the fixture made them.
    TZV_ControlInitPar init = c.ControlInitParRead();
    init.ControlType = controlType;
    init.InterfaceType = interfaceType;
    // The record has to be written before the wrapped run starts, since the controller and
    // interface type decide whether the operation holds its value to the maximum. The types stay
    // set afterwards, which is why the limit rows each name their own pair instead of relying on
    // the row before.
    c.ControlInitParWrite(init);
    // Hands on the wrapped run's text unchanged, so a row looks the same with or without On around
    // it.
    return run(c);
  };
}

// The two limits follow different conditions. Velocity is held on type 6, with interface 1 as well
// as 5, but passes unchanged on types 8 and 9. Acceleration is held on types 6 and 8 with
// interface 1, but passes unchanged on type 6 with interface 5. Axis numbers outside 1 to 4 have
// no stored maximum and go through as given: 100 on axis 5 or on axis 0 stays 100. The four-axis
// setters and the TVR output setters are not held either. Merging the two conditions into one
// would break the type 8 or the interface 5 rows.
TEST_F(AxisParsRecorded, SingleAxisVelocityAndAccelerationHeldToTheStoredMaxima) {
  // Stored once for the whole table: On changes only the controller and interface type, so these
  // maxima stay in force from row to row.
  StoreMaxima(*ctl, 40, 20);
  // The fourth column is the call as the command set received it, so it shows the value after the
  // limit was applied. With VMax 40, a wanted 100 arrives as 40, while 40 and 39.5 arrive
  // unchanged; the maximum itself is allowed. The result is 0 in the limited rows too: cutting a
  // value down is not reported to the caller.
  Check({
      {"vel above VMax", {}, On(6, 1, Call(&C::SetVelSingleAxis, 2, 100.0)), "SetVelSingleAxis(2, 40)", "0"},
      {"vel at VMax", {}, On(6, 1, Call(&C::SetVelSingleAxis, 2, 40.0)), "SetVelSingleAxis(2, 40)", "0"},
      {"vel below VMax", {}, On(6, 1, Call(&C::SetVelSingleAxis, 2, 39.5)), "SetVelSingleAxis(2, 39.5)", "0"},
      {"vel, axis 5", {}, On(6, 1, Call(&C::SetVelSingleAxis, 5, 100.0)), "SetVelSingleAxis(5, 100)", "0"},
      {"vel, axis 0", {}, On(6, 1, Call(&C::SetVelSingleAxis, 0, 100.0)), "SetVelSingleAxis(0, 100)", "0"},
      {"vel, type 8", {}, On(8, 1, Call(&C::SetVelSingleAxis, 2, 100.0)), "SetVelSingleAxis(2, 100)", "0"},
      {"vel, type 9", {}, On(9, 1, Call(&C::SetVelSingleAxis, 2, 100.0)), "SetVelSingleAxis(2, 100)", "0"},
      {"vel, interface 5", {}, On(6, 5, Call(&C::SetVelSingleAxis, 2, 100.0)), "SetVelSingleAxis(2, 40)", "0"},
      {"accel above AMax", {}, On(6, 1, Call(&C::SetAccelSingleAxis, 1, 50.0)), "SetAccelSingleAxis(1, 20)", "0"},
      {"accel, type 8", {}, On(8, 1, Call(&C::SetAccelSingleAxis, 1, 50.0)), "SetAccelSingleAxis(1, 20)", "0"},
      {"accel, interface 5", {}, On(6, 5, Call(&C::SetAccelSingleAxis, 1, 50.0)), "SetAccelSingleAxis(1, 50)", "0"},
      {"accel, axis 5", {}, On(6, 1, Call(&C::SetAccelSingleAxis, 5, 50.0)), "SetAccelSingleAxis(5, 50)", "0"},
      {"four-axis vel", {}, On(6, 1, Call(&C::SetVel, V(100, 100, 100, 100))), "SetVel(100 100 100 100)", "0"},
      {"four-axis accel", {}, On(6, 1, Call(&C::SetAccel, V(50, 50, 50, 50))), "SetAccel(50 50 50 50)", "0"},
      {"TVR output vel", {}, On(6, 1, Call(&C::SetVelSingleAxisTVRO, 1, 1000.0)), "SetVelSingleAxisTVRO(1, 1000)", "0"},
      {"TVR output accel",
       {},
       On(6, 1, Call(&C::SetAccelSingleAxisTVRO, 1, 1000.0)),
       "SetAccelSingleAxisTVRO(1, 1000)",
       "0"},
  });
}

// A query can end in three ways here: with success, with a status that is returned, or with an
// exception from the command set. The returned status still lets the outputs through, while after
// an exception it depends on the operation: GetEncoderMask leaves the caller's 99 alone, GetDelay
// overwrites it with 0. Callers may rely on either, so the two must not be made alike. The
// polarity row also shows how masks are spread into three flags for each axis: 1, 2, 4, 7 become 1
// 0 0, 0 1 0, 0 0 1 and 1 1 1.
TEST_F(AxisParsRecorded, QueryOutputsAfterAStatusOrAFailureFollowEachOperationsCopyRule) {
  // Prepares an answer whose status is returned and not thrown, which is why 4032 can come
  // together with values. ShowLimit starts its variables at 9, yet the recorded call reads
  // "GetLimit(2, 0, 0)": the operation passes zeroed variables of its own to the command set and
  // copies them to the caller afterwards.
  auto limits = [](R& s, int32_t status) {
    s.SetResult(StOp::GetLimit, status);
    // Outputs are named by their position in the call, where the axis comes first: position 1 is
    // the lower limit and 2 the upper. The two values differ, so a swap would show in the expected
    // "1.5 2.5".
    s.SetOutput(StOp::GetLimit, 1, 1.5);
    s.SetOutput(StOp::GetLimit, 2, 2.5);
  };
  // Makes a preparation step for the given operation. The inner function keeps its own copy of op,
  // because it runs after the outer one has returned. The exception does not reach the test: the
  // operation catches it and returns its number, so 4014 appears as the result in the expected
  // text.
  auto fail = [](StOp op) { return [op](R& s) { s.SetAction(op, [] { throw EZVCmdError("refused", 4014); }); }; };
  // The preparation steps refer to the local limits function by reference, which holds because the
  // rows are used up inside this call.
  Check({
      // A limit answer without a value: the command succeeds, its status is
      // the result, and both limits are still written.
      {"GetLimit(no value)", [&](R& s) { limits(s, 4032); }, ShowLimit, "GetLimit(2, 0, 0)", "4032: 1.5 2.5"},
      {"GetLimit", [&](R& s) { limits(s, 0); }, ShowLimit, "GetLimit(2, 0, 0)", "0: 1.5 2.5"},
      {"SetLimit", {}, Call(&C::SetLimit, 3, -1.5, 2.5), "SetLimit(3, -1.5, 2.5)", "0"},
      {"SetSwitchPolarity",
       {},
       Call(&C::SetSwitchPolarity, I(1, 2, 4, 7)),
       "SetESPolaritaet4(1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1)",
       "0"},
      {"ClearEncoder", {}, Call(&C::ClearEncoder, 3), "ClearEncoder(3)", "0"},
      {"GetEncoderMask", [](R& s) { s.SetResult(StOp::GetEncoderMask, int32_t{5}); }, Read(&C::GetEncoderMask, 99),
       "GetEncoderMask()", "0: 5"},
      // Copied only on success.
      {"GetEncoderMask(fails)", fail(StOp::GetEncoderMask), Read(&C::GetEncoderMask, 99), "GetEncoderMask()",
       "4014: 99"},
      // Copied whatever the result.
      {"GetDelay(fails)", fail(StOp::GetDelay), Read(&C::GetDelay, 99), "GetDelay()", "4014: 0"},
  });
}

}  // namespace
