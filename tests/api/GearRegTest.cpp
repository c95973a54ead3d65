// Gear, TVR, regulator and encoder settings: what each operation sends to
// the simulated controller and gives back there, in demo mode and without a
// connection; the numbers without a handler; what reaches the command set
// for the operations the interpreter leaves to the extended command set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpTable.h"
#include "SimConnected.h"

namespace {

using namespace apitest;

const TDV4 kFactors{{0.5, 1, 1.5, 2}};
const TIntArray4 kCounts{10, 20, 30, 40};
const TIntArray4 kTooLarge{1, 50000001, 0, 0};  // above the interpreter's limit for integer vectors

// What the simulated controller holds before the rows run: values no set
// operation writes.
const std::vector<std::pair<std::string, std::string>> kStored = {
    {"gear", "1 2 3 4"},
    {"ctrfmc", "5 6 7 8"},
};

// In order: later rows read back what earlier ones set.  Operations the
// interpreter leaves to the extended command set send nothing and answer
// the base default; the encoder numbers without a handler never reach a
// command set.
std::vector<OpRow> GearRegRows() {
  using C = TZelvoControl;
  return {
      {"SetTVR", Call(&C::SetTVR, kFlags), {}, "0", "0", "4006"},
      {"GetTVR", Read(&C::GetTVR, kFlags), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 1 1 1 1"},
      {"SetTVRToAxis", Call(&C::SetTVRToAxis, kCounts), {}, "0", "0", "4006"},
      {"GetTVRToAxis", Read(&C::GetTVRToAxis, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"GetGear", Read(&C::GetGear, kVec), {"?gear"}, "0: 1 2 3 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetVelFac", Call(&C::SetVelFac, kFactors), {"!velfac 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"SetVelFac(NaN)", Call(&C::SetVelFac, TDV4{{1, kNaN, 0, 0}}), {}, "4017", "0", "4006"},
      {"SetVelFacSingleAxis(2, 0.25)", Call(&C::SetVelFacSingleAxis, 2, 0.25), {"!velfac y 0.25"}, "0", "0",
       "4006"},
      {"GetVelFac", Read(&C::GetVelFac, kVec), {"?velfac"}, "0: 0.5 0.25 1.5 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetOutFuncLev", Call(&C::SetOutFuncLev, kFactors), {"!opfl 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"GetOutFuncLev", Read(&C::GetOutFuncLev, kVec), {"?opfl"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetFactorTVR", Call(&C::SetFactorTVR, kFactors), {"!tvrf 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"GetFactorTVR", Read(&C::GetFactorTVR, kVec), {"?tvrf"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetTVROutResolution", Call(&C::SetTVROutResolution, kCounts), {"!tvrores"}, "0", "0", "4006"},
      {"GetTVROutResolution", Read(&C::GetTVROutResolution, kInts), {"?tvrores"}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetTargetWindow", Call(&C::SetTargetWindow, kFactors), {"!twi 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"GetTargetWindow", Read(&C::GetTargetWindow, kVec), {"?twi"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetGearDenominator", Call(&C::SetGearDenominator, kCounts), {}, "0", "0", "4006"},
      {"GetGearDenominator", Read(&C::GetGearDenominator, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetGearNumerator", Call(&C::SetGearNumerator, kCounts), {}, "0", "0", "4006"},
      {"GetGearNumerator", Read(&C::GetGearNumerator, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetController", Call(&C::SetController, kCounts), {"!ctr 10 20 30 40"}, "0", "0", "4006"},
      {"SetController(too large)", Call(&C::SetController, kTooLarge), {}, "4017", "0", "4006"},
      {"SetControllerCall(5)", Call(&C::SetControllerCall, 5), {"!ctrc 5"}, "0", "0", "4006"},
      {"SetControllerSteps", Call(&C::SetControllerSteps, kFactors), {"!ctrs 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"SetControllerFactor", Call(&C::SetControllerFactor, kFactors), {"!ctrf 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"SetControllerTWDelay(7)", Call(&C::SetControllerTWDelay, 7), {"!ctrd 7"}, "0", "0", "4006"},
      {"GetController", Read(&C::GetController, kInts), {"?ctr"}, "0: 10 20 30 40", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"GetControllerCall", Read(&C::GetControllerCall, -7), {"?ctrc"}, "0: 5", "0: 0", "4006: 0"},
      {"GetControllerSteps", Read(&C::GetControllerSteps, kVec), {"?ctrs"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"GetControllerFactor", Read(&C::GetControllerFactor, kVec), {"?ctrf"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"GetControllerTWDelay", Read(&C::GetControllerTWDelay, -7), {"?ctrd"}, "0: 7", "0: 0", "4006: 0"},
      {"SetCtrFastMoveOn", Call(&C::SetCtrFastMoveOn), {"!ctrfm 1"}, "0", "0", "4006"},
      {"GetCtrFastMove", Read(&C::GetCtrFastMove, false), {"?ctrfm"}, "0: 1", "0: 0", "4006: 0"},
      {"SetCtrFastMoveOff", Call(&C::SetCtrFastMoveOff), {"!ctrfm 0"}, "0", "0", "4006"},
      {"GetCtrFastMove", Read(&C::GetCtrFastMove, true), {"?ctrfm"}, "0: 0", "0: 0", "4006: 0"},
      {"GetCtrFastMoveCounter", Read(&C::GetCtrFastMoveCounter, kInts), {"?ctrfmc"}, "0: 5 6 7 8", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"ClearCtrFastMoveCounter", Call(&C::ClearCtrFastMoveCounter),
       {"!ctrfmc x 0", "!ctrfmc y 0", "!ctrfmc z 0", "!ctrfmc a 0"}, "0", "0", "4006"},
      {"GetCtrFastMoveCounter", Read(&C::GetCtrFastMoveCounter, kInts), {"?ctrfmc"}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetEncoderRefSignal", Call(&C::SetEncoderRefSignal, kCounts), {"!encref 10 20 30 40"}, "0", "0", "4006"},
      {"SetEncoderRefSignal(too large)", Call(&C::SetEncoderRefSignal, kTooLarge), {}, "4017", "0", "4006"},
      {"GetEncoderRefSignal", Read(&C::GetEncoderRefSignal, kInts), {"?encref"}, "0: 10 20 30 40", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetEncoderRefPolarity", Call(&C::SetEncoderRefPolarity, kFlags), {}, "0", "0", "4006"},
      {"GetEncoderRefPolarity", Read(&C::GetEncoderRefPolarity, kFlags), {}, "0: 1 1 1 1", "0: 1 1 1 1",
       "4006: 1 1 1 1"},
      {"SetEncoder2Direction", Call(&C::SetEncoder2Direction, kFlags), {}, "0", "0", "4006"},
      {"GetEncoder2Direction", Read(&C::GetEncoder2Direction, kFlags), {}, "0: 1 1 1 1", "0: 1 1 1 1",
       "4006: 1 1 1 1"},
      {"SetEncoder2toAxis", Call(&C::SetEncoder2toAxis, kCounts), {}, "0", "0", "4006"},
      {"GetEncoder2toAxis", Read(&C::GetEncoder2toAxis, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetEncoderEmphasisMode", Call(&C::SetEncoderEmphasisMode, kCounts), {}, "0", "0", "4006"},
      {"GetEncoderEmphasisMode", Read(&C::GetEncoderEmphasisMode, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetEncoder2Emphasis", Call(&C::SetEncoder2Emphasis, kCounts), {}, "0", "0", "4006"},
      {"GetEncoder2Emphasis", Read(&C::GetEncoder2Emphasis, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetEncoderPosition(True)", Call(&C::SetEncoderPosition, true), {"!encpos 1"}, "0", "0", "4006"},
      {"GetEncoderPosition", Read(&C::GetEncoderPosition, false), {"?encpos"}, "0: 1", "0: 0", "4006: 0"},
      {"SetTVRInPulse(2, True)", Call(&C::SetTVRInPulse, 2, true), {"py"}, "0", "0", "4006"},
      {"SetTVRInPulse(3, False)", Call(&C::SetTVRInPulse, 3, false), {"nz"}, "0", "0", "4006"},
      {"SetTVRInPulse(5, True)", Call(&C::SetTVRInPulse, 5, true), {}, "0", "0", "4006"},  // no letter
      {"SetControllerTimeout(300)", Call(&C::SetControllerTimeout, 300), {"!ctrt 300"}, "0", "0", "4006"},
      {"GetControllerTimeout", Read(&C::GetControllerTimeout, -7), {"?ctrt"}, "0: 300", "0: 0", "4006: 0"},
      {"SetEncoderActive(5)", Call(&C::SetEncoderActive, 5), {"!encmask 1 0 1 0"}, "0", "0", "4006"},
      {"GetEncoderActive", Read(&C::GetEncoderActive, -7), {"?encmask"}, "0: 5", "0: 0", "4006: 0"},
      {"SetCurrentDelay", Call(&C::SetCurrentDelay, kCounts), {"!curdelay 10 20 30 40"}, "0", "0", "4006"},
      {"SetCurrentDelay(too large)", Call(&C::SetCurrentDelay, kTooLarge), {}, "4017", "0", "4006"},
      {"GetCurrentDelay", Read(&C::GetCurrentDelay, kInts), {"?curdelay"}, "0: 10 20 30 40", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetModulo", Call(&C::SetModulo, kFlags), {}, "0", "0", "4006"},
      {"GetModulo", Read(&C::GetModulo, kFlags), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 1 1 1 1"},
      {"SetModuloMode", Call(&C::SetModuloMode, kCounts), {}, "0", "0", "4006"},
      {"GetModuloMode", Read(&C::GetModuloMode, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetEncDir", Call(&C::SetEncDir, kFlags), {}, "0", "0", "4006"},
  };
}

class GearRegSim : public apitest::SimConnected {};
class GearRegDemo : public apitest::DemoConnected {};

TEST_F(GearRegSim, EachOperationOnTheWire) {
  for (const auto& [key, words] : kStored) server->SetStored(key, words);
  apitest::CheckOnWire(GearRegRows(), *ctl, [this] { return Sent(); });
}

TEST_F(GearRegDemo, EachOperationInDemoMode) { apitest::CheckInDemo(GearRegRows(), *ctl); }

TEST(GearReg, NotConnectedGives4006AndTheOutputsOfAFailedCommand) { apitest::CheckNotConnected(GearRegRows()); }

// What reaches the command set: every operation the interpreter leaves to the
// extended command set, and those that spread over several fields.
class GearRegRecorded : public apitest::RecordedControl {};

TEST_F(GearRegRecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  using C = TZelvoControl;
  using R = RecordingCommandSet;
  const TIntArray4 scripted{4, 3, 2, 1};
  const TBOV4 flags{false, true, true, false};
  Check({
      {"SetTVR", {}, Call(&C::SetTVR, kFlags), "SetTVR(1 0 1 0)", "0"},
      {"GetTVR", [&](R& s) { s.SetResult(StOp::GetTVR, flags); }, Read(&C::GetTVR, TBOV4{}), "GetTVR()",
       "0: 0 1 1 0"},
      {"SetTVRToAxis", {}, Call(&C::SetTVRToAxis, kCounts), "SetTVRToAxis(10 20 30 40)", "0"},
      {"GetTVRToAxis", [&](R& s) { s.SetResult(StOp::GetTVRToAxis, scripted); }, Read(&C::GetTVRToAxis, kInts),
       "GetTVRToAxis()", "0: 4 3 2 1"},
      {"SetVelFacSingleAxis(2, 0.5)", {}, Call(&C::SetVelFacSingleAxis, 2, 0.5), "SetVelFacSingleAxis(2, 0.5)",
       "0"},
      {"SetGearDenominator", {}, Call(&C::SetGearDenominator, kCounts), "SetGearDenominator(10 20 30 40)", "0"},
      {"GetGearDenominator", [&](R& s) { s.SetResult(StOp::GetGearDenominator, scripted); },
       Read(&C::GetGearDenominator, kInts), "GetGearDenominator()", "0: 4 3 2 1"},
      {"SetGearNumerator", {}, Call(&C::SetGearNumerator, kCounts), "SetGearNumerator(10 20 30 40)", "0"},
      {"GetGearNumerator", [&](R& s) { s.SetResult(StOp::GetGearNumerator, scripted); },
       Read(&C::GetGearNumerator, kInts), "GetGearNumerator()", "0: 4 3 2 1"},
      {"SetTVRInPulse(3, True)", {}, Call(&C::SetTVRInPulse, 3, true), "SetTVRInPulse(3, 1)", "0"},
      {"GetCtrFastMove", [](R& s) { s.SetResult(StOp::GetControllerFastMove, true); },
       Read(&C::GetCtrFastMove, false), "GetControllerFastMove()", "0: 1"},
      {"SetModulo", {}, Call(&C::SetModulo, kFlags), "SetModulo(1 0 1 0)", "0"},
      {"GetModulo", [&](R& s) { s.SetResult(StOp::GetModulo, flags); }, Read(&C::GetModulo, TBOV4{}),
       "GetModulo()", "0: 0 1 1 0"},
      {"SetModuloMode", {}, Call(&C::SetModuloMode, kCounts), "SetModuloMode(10 20 30 40)", "0"},
      {"GetModuloMode", [&](R& s) { s.SetResult(StOp::GetModuloMode, scripted); }, Read(&C::GetModuloMode, kInts),
       "GetModuloMode()", "0: 4 3 2 1"},
      {"SetEncDir", {}, Call(&C::SetEncDir, kFlags), "SetEncDir(1 0 1 0)", "0"},
  });
}

// The encoder numbers without a handler reach no command set and answer 0.
TEST_F(GearRegRecorded, NumbersWithoutHandlerReachNothing) {
  TBOV4 flags{};
  TIntArray4 values = kInts;
  EXPECT_EQ(ctl->SetEncoderRefPolarity(kFlags), 0);
  EXPECT_EQ(ctl->SetEncoder2Direction(kFlags), 0);
  EXPECT_EQ(ctl->SetEncoder2toAxis(kCounts), 0);
  EXPECT_EQ(ctl->SetEncoderEmphasisMode(kCounts), 0);
  EXPECT_EQ(ctl->SetEncoder2Emphasis(kCounts), 0);
  EXPECT_EQ(Show(ctl->GetEncoderRefPolarity(flags), flags), "0: 1 1 1 1");
  EXPECT_EQ(Show(ctl->GetEncoder2Direction(flags), flags), "0: 1 1 1 1");
  EXPECT_EQ(Show(ctl->GetEncoder2toAxis(values), values), "0: 0 0 0 0");
  EXPECT_EQ(Show(ctl->GetEncoderEmphasisMode(values), values), "0: 0 0 0 0");
  EXPECT_EQ(Show(ctl->GetEncoder2Emphasis(values), values), "0: 0 0 0 0");
  EXPECT_TRUE(strg->Calls().empty());
}

}  // namespace
