// Gear, TVR, regulator and encoder settings: what each operation sends to
// the simulated controller and gives back there, in demo mode and without a
// connection; the numbers without a handler; what reaches the command set
// for the operations the interpreter leaves to the extended command set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace {

using namespace apitest;

// Four different values, so a swapped or repeated axis shows both in the line sent and in the
// answer. Halves and whole numbers are exact in binary, so the text stays short and predictable:
// SetTargetWindow sends "!twi 0.5 1 1.5 2" and GetTargetWindow reads the same four numbers back.
// The expected strings below spell these values out, so a change here means a change in each row
// that uses them.
const TDV4 kFactors{{0.5, 1, 1.5, 2}};
// Different per axis for the same reason as kFactors. A setter that sends nothing is given them
// too: SetTVRToAxis takes 10 20 30 40 and the read after it still expects 0 0 0 0, which shows
// that the setter's 0 does not mean the values were kept.
const TIntArray4 kCounts{10, 20, 30, 40};
// Only the second value breaks the limit, so the rows prove that one bad element refuses the whole
// vector: 4017 and no line at all. The row stands between SetController with kCounts and
// GetController, which still expects 10 20 30 40; a vector taken in part would give 1 as the first
// number. Demo mode expects 0 for the same call and a missing connection 4006, so the limit plays
// no part there.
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
  // The columns are name, call, lines expected on the wire, then result and outputs on the
  // simulated controller, in demo mode and without a connection. Order matters: SetVelFac stores
  // 0.5 1 1.5 2, the NaN vector is refused, the single axis call sets Y to 0.25, and GetVelFac
  // then expects 0.5 0.25 1.5 2; had the NaN vector been taken in part, X would be 1.
  // SetEncoderActive takes a bit mask, lowest bit for X: 5 is 1 + 4 and goes out as 1 0 1 0.
  // SetTVRInPulse sends p or n for the direction, followed by the axis letter.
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

// The rows need kStored on the simulated controller before the first of them runs. No row sets the
// gear, so GetGear can expect 1 2 3 4 only from there, and the fast move counter must read 5 6 7 8
// before ClearCtrFastMoveCounter so that the 0 0 0 0 after it shows a real change. A new getter
// row without a setter before it needs its start value in kStored as well.
APITEST_OP_TABLE(GearReg, GearRegRows, kStored)

// What reaches the command set: every operation the interpreter leaves to the
// extended command set, and those that spread over several fields.
class GearRegRecorded : public apitest::RecordedControl {};

// Looks one layer below the wire: the control runs against a command set that records each call
// and answers with scripted results. That is the way to see the arguments of operations such as
// SetTVR, which send no line in the table above and so would pass there even if their values were
// lost or mixed up between the control and the command set.
TEST_F(GearRegRecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  using C = TZelvoControl;
  using R = RecordingCommandSet;
  // Scripted answer of the integer getters. It differs from the base default 0 0 0 0 and from the
  // kCounts given to the setters, so 4 3 2 1 in the output can come only from the command set, and
  // its falling order would expose axes handed back in reverse.
  const TIntArray4 scripted{4, 3, 2, 1};
  // Scripted answer of the flag getters. It is neither the base default 0 0 0 0, nor the 1 1 1 1
  // of a missing connection, nor the 1 0 1 0 that kFlags gives to the setters, so each of these
  // sources would fail the comparison.
  const TBOV4 flags{false, true, true, false};
  // The columns are name, script (empty for setters), call, expected record, expected result with
  // outputs. In the record the four values of a vector are parted by spaces and separate arguments
  // by commas: SetTVR(1 0 1 0) but SetVelFacSingleAxis(2, 0.5), and a Boolean shows as 1 or 0. The
  // record carries the command set's own name, so GetCtrFastMove is expected as
  // GetControllerFastMove. The scripts hold scripted and flags by reference, so both locals must
  // live until Check has run the rows.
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
  // Starts all false, so the 1 1 1 1 expected from the first flag getter must have been written by
  // the call.
  TBOV4 flags{};
  TIntArray4 values = kInts;
  // The setters come first and get values that differ from what the getters must answer, so the
  // reads below also show that nothing was stored.
  EXPECT_EQ(ctl->SetEncoderRefPolarity(kFlags), 0);
  EXPECT_EQ(ctl->SetEncoder2Direction(kFlags), 0);
  EXPECT_EQ(ctl->SetEncoder2toAxis(kCounts), 0);
  EXPECT_EQ(ctl->SetEncoderEmphasisMode(kCounts), 0);
  EXPECT_EQ(ctl->SetEncoder2Emphasis(kCounts), 0);
  // Expects 1 1 1 1 although 1 0 1 0 was set above: the answer is a fixed default and no echo of
  // the setter. The connected and demo columns of GearRegRows expect the same.
  EXPECT_EQ(Show(ctl->GetEncoderRefPolarity(flags), flags), "0: 1 1 1 1");
  EXPECT_EQ(Show(ctl->GetEncoder2Direction(flags), flags), "0: 1 1 1 1");
  // The integer getters answer zeros and not the 10 20 30 40 set above, so their default is the
  // opposite of the flag getters' all true.
  EXPECT_EQ(Show(ctl->GetEncoder2toAxis(values), values), "0: 0 0 0 0");
  EXPECT_EQ(Show(ctl->GetEncoderEmphasisMode(values), values), "0: 0 0 0 0");
  EXPECT_EQ(Show(ctl->GetEncoder2Emphasis(values), values), "0: 0 0 0 0");
  // Must stay last, as it covers the ten calls above together. The results alone would not do: a
  // call that did reach the command set could also answer 0 with default values, and only the
  // empty record tells the two apart.
  EXPECT_TRUE(strg->Calls().empty());
}

// The same rows at the exported functions: each export of these operations
// on a controller index of the library.  Flags come out as -1 and 0.
std::vector<OpRow> GearRegExportRows() {
  using namespace pub;
  // Follows GearRegRows row by row with the same wire lines, so a changed expectation usually
  // belongs in both tables. What differs is the calling form: vectors are passed as four separate
  // arguments, and true is -1 on the host's side but 1 on the wire, so ZVX_SetEncoderPosition with
  // -1 sends "!encpos 1" and the read gives -1. XCall deduces its arguments apart from the
  // function's parameters, so the plain 1 and 2 given to ZVX_SetVelFac become doubles only at the
  // call. XRead4 serves exports with four outputs of one type, XRead those with a single one.
  return {
      {"ZVX_SetTVR", XCall(&ZVX_SetTVR, -1, 0, -1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetTVR", XRead4(&ZVX_GetTVR), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_SetTVRToAxis", XCall(&ZVX_SetTVRToAxis, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetTVRToAxis", XRead4(&ZVX_GetTVRToAxis), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetGear", XRead4(&ZVX_GetGear), {"?gear"}, "0: 1 2 3 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetVelFac", XCall(&ZVX_SetVelFac, 0.5, 1, 1.5, 2), {"!velfac 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"ZVX_SetVelFac(NaN)", XCall(&ZVX_SetVelFac, 1.0, kNaN, 0.0, 0.0), {}, "4017", "0", "4006"},
      {"ZVX_SetVelFacSingleAxis(2, 0.25)", XCall(&ZVX_SetVelFacSingleAxis, 2, 0.25), {"!velfac y 0.25"}, "0", "0", "4006"},
      {"ZVX_GetVelFac", XRead4(&ZVX_GetVelFac), {"?velfac"}, "0: 0.5 0.25 1.5 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetOutFuncLev", XCall(&ZVX_SetOutFuncLev, 0.5, 1, 1.5, 2), {"!opfl 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"ZVX_GetOutFuncLev", XRead4(&ZVX_GetOutFuncLev), {"?opfl"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetFactorTVR", XCall(&ZVX_SetFactorTVR, 0.5, 1, 1.5, 2), {"!tvrf 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"ZVX_GetFactorTVR", XRead4(&ZVX_GetFactorTVR), {"?tvrf"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetTVROutResolution", XCall(&ZVX_SetTVROutResolution, 10, 20, 30, 40), {"!tvrores"}, "0", "0", "4006"},
      {"ZVX_GetTVROutResolution", XRead4(&ZVX_GetTVROutResolution), {"?tvrores"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetTargetWindow", XCall(&ZVX_SetTargetWindow, 0.5, 1, 1.5, 2), {"!twi 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"ZVX_GetTargetWindow", XRead4(&ZVX_GetTargetWindow), {"?twi"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetGearDenominator", XCall(&ZVX_SetGearDenominator, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetGearDenominator", XRead4(&ZVX_GetGearDenominator), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetGearNumerator", XCall(&ZVX_SetGearNumerator, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetGearNumerator", XRead4(&ZVX_GetGearNumerator), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetController", XCall(&ZVX_SetController, 10, 20, 30, 40), {"!ctr 10 20 30 40"}, "0", "0", "4006"},
      {"ZVX_SetController(too large)", XCall(&ZVX_SetController, 1, 50000001, 0, 0), {}, "4017", "0", "4006"},
      {"ZVX_SetControllerCall(5)", XCall(&ZVX_SetControllerCall, 5), {"!ctrc 5"}, "0", "0", "4006"},
      {"ZVX_SetControllerSteps", XCall(&ZVX_SetControllerSteps, 0.5, 1, 1.5, 2), {"!ctrs 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"ZVX_SetControllerFactor", XCall(&ZVX_SetControllerFactor, 0.5, 1, 1.5, 2), {"!ctrf 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"ZVX_SetControllerTWDelay(7)", XCall(&ZVX_SetControllerTWDelay, 7), {"!ctrd 7"}, "0", "0", "4006"},
      {"ZVX_GetController", XRead4(&ZVX_GetController), {"?ctr"}, "0: 10 20 30 40", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetControllerCall", XRead(&ZVX_GetControllerCall), {"?ctrc"}, "0: 5", "0: 0", "4006: 0"},
      {"ZVX_GetControllerSteps", XRead4(&ZVX_GetControllerSteps), {"?ctrs"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetControllerFactor", XRead4(&ZVX_GetControllerFactor), {"?ctrf"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetControllerTWDelay", XRead(&ZVX_GetControllerTWDelay), {"?ctrd"}, "0: 7", "0: 0", "4006: 0"},
      {"ZVX_SetCtrFastMoveOn", XCall(&ZVX_SetCtrFastMoveOn), {"!ctrfm 1"}, "0", "0", "4006"},
      {"ZVX_GetCtrFastMove", XRead(&ZVX_GetCtrFastMove), {"?ctrfm"}, "0: -1", "0: 0", "4006: 0"},
      {"ZVX_SetCtrFastMoveOff", XCall(&ZVX_SetCtrFastMoveOff), {"!ctrfm 0"}, "0", "0", "4006"},
      {"ZVX_GetCtrFastMove", XRead(&ZVX_GetCtrFastMove), {"?ctrfm"}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_GetCtrFastMoveCounter", XRead4(&ZVX_GetCtrFastMoveCounter), {"?ctrfmc"}, "0: 5 6 7 8", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_ClearCtrFastMoveCounter", XCall(&ZVX_ClearCtrFastMoveCounter), {"!ctrfmc x 0", "!ctrfmc y 0", "!ctrfmc z 0", "!ctrfmc a 0"}, "0", "0", "4006"},
      {"ZVX_GetCtrFastMoveCounter", XRead4(&ZVX_GetCtrFastMoveCounter), {"?ctrfmc"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetEncoderRefSignal", XCall(&ZVX_SetEncoderRefSignal, 10, 20, 30, 40), {"!encref 10 20 30 40"}, "0", "0", "4006"},
      {"ZVX_SetEncoderRefSignal(too large)", XCall(&ZVX_SetEncoderRefSignal, 1, 50000001, 0, 0), {}, "4017", "0", "4006"},
      {"ZVX_GetEncoderRefSignal", XRead4(&ZVX_GetEncoderRefSignal), {"?encref"}, "0: 10 20 30 40", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetEncoderRefPolarity", XCall(&ZVX_SetEncoderRefPolarity, -1, 0, -1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetEncoderRefPolarity", XRead4(&ZVX_GetEncoderRefPolarity), {}, "0: -1 -1 -1 -1", "0: -1 -1 -1 -1", "4006: -1 -1 -1 -1"},
      {"ZVX_SetEncoder2Direction", XCall(&ZVX_SetEncoder2Direction, -1, 0, -1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetEncoder2Direction", XRead4(&ZVX_GetEncoder2Direction), {}, "0: -1 -1 -1 -1", "0: -1 -1 -1 -1", "4006: -1 -1 -1 -1"},
      {"ZVX_SetEncoder2toAxis", XCall(&ZVX_SetEncoder2toAxis, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetEncoder2toAxis", XRead4(&ZVX_GetEncoder2toAxis), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetEncoderEmphasisMode", XCall(&ZVX_SetEncoderEmphasisMode, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetEncoderEmphasisMode", XRead4(&ZVX_GetEncoderEmphasisMode), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetEncoder2Emphasis", XCall(&ZVX_SetEncoder2Emphasis, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetEncoder2Emphasis", XRead4(&ZVX_GetEncoder2Emphasis), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetEncoderPosition(True)", XCall(&ZVX_SetEncoderPosition, -1), {"!encpos 1"}, "0", "0", "4006"},
      {"ZVX_GetEncoderPosition", XRead(&ZVX_GetEncoderPosition), {"?encpos"}, "0: -1", "0: 0", "4006: 0"},
      {"ZVX_SetTVRInPulse(2, True)", XCall(&ZVX_SetTVRInPulse, 2, -1), {"py"}, "0", "0", "4006"},
      {"ZVX_SetTVRInPulse(3, False)", XCall(&ZVX_SetTVRInPulse, 3, 0), {"nz"}, "0", "0", "4006"},
      {"ZVX_SetTVRInPulse(5, True)", XCall(&ZVX_SetTVRInPulse, 5, -1), {}, "0", "0", "4006"},
      {"ZVX_SetControllerTimeout(300)", XCall(&ZVX_SetControllerTimeout, 300), {"!ctrt 300"}, "0", "0", "4006"},
      {"ZVX_GetControllerTimeout", XRead(&ZVX_GetControllerTimeout), {"?ctrt"}, "0: 300", "0: 0", "4006: 0"},
      {"ZVX_SetEncoderActive(5)", XCall(&ZVX_SetEncoderActive, 5), {"!encmask 1 0 1 0"}, "0", "0", "4006"},
      {"ZVX_GetEncoderActive", XRead(&ZVX_GetEncoderActive), {"?encmask"}, "0: 5", "0: 0", "4006: 0"},
      {"ZVX_SetCurrentDelay", XCall(&ZVX_SetCurrentDelay, 10, 20, 30, 40), {"!curdelay 10 20 30 40"}, "0", "0", "4006"},
      {"ZVX_SetCurrentDelay(too large)", XCall(&ZVX_SetCurrentDelay, 1, 50000001, 0, 0), {}, "4017", "0", "4006"},
      {"ZVX_GetCurrentDelay", XRead4(&ZVX_GetCurrentDelay), {"?curdelay"}, "0: 10 20 30 40", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetModulo", XCall(&ZVX_SetModulo, -1, 0, -1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetModulo", XRead4(&ZVX_GetModulo), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_SetModuloMode", XCall(&ZVX_SetModuloMode, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetModuloMode", XRead4(&ZVX_GetModuloMode), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetEncDir", XCall(&ZVX_SetEncDir, -1, 0, -1, 0), {}, "0", "0", "4006"},
  };
}

// Makes three tests, each of which calls GearRegExportRows anew and starts and shuts down the
// library in its fixture, so nothing set in one reaches the next. kStored is applied through the
// object of index kX before the simulated and the demo run; the run without a connection takes no
// set-up. The rows themselves ignore the object handed to them and go through the exported
// functions by index. The fixtures are named GearRegExportSim, GearRegExportDemo and
// GearRegExportNotConnected.
APITEST_EXPORT_TABLE(GearReg, GearRegExportRows, kStored)

}  // namespace
