// Manual control, digital and TTL inputs and outputs, velocity monitoring
// and the power amplifier: what each operation sends to the simulated
// controller and gives back there, in demo mode and without a connection;
// the hand wheel's modes both ways; what reaches the command set for the
// operations the interpreter leaves to the extended command set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace manual_io_test {

using namespace apitest;

const TDV4 kLevels{{0.5, 1, 1.5, 2}};
// Ascending and all different, so the order of the four axes can be read off the expected text. It
// also feeds setters that take something other than times, such as SetTrackBallToAxis; only the
// position of each number matters there.
const TIntArray4 kTimes{10, 20, 30, 40};

// The extended inputs read back as the extended outputs are set (bits 0, 1
// and 15), whether the simulated controller wires them together or holds
// the inputs as stored here.
const std::vector<std::pair<std::string, std::string>> kStored = {
    {"edigin", "1100000000000001"},
};

// In order: later rows read back what earlier ones set.  Operations the
// interpreter leaves to the extended command set send nothing and answer
// the base default.
std::vector<OpRow> ManualIORows() {
  using C = TZelvoControl;
  // Each row holds a name, the call, the lines the controller must receive, and then the expected
  // text with the simulated controller, in demo mode and without a connection. An empty list of
  // lines means that nothing may be sent. In a result such as "4006: 0 0 0 0" the return code
  // comes first and the outputs follow, so these rows also pin down that a getter overwrites its
  // outputs when the call fails. A NaN is refused with 4017 before anything is sent, while demo
  // mode answers 0 for the same call.
  return {
      {"SetJoyOutPass", Call(&C::SetJoyOutPass, kTimes), {}, "0", "0", "4006"},
      {"GetJoyOutPass", Read(&C::GetJoyOutPass, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetTippOutPass", Call(&C::SetTippOutPass, kTimes), {}, "0", "0", "4006"},
      {"GetTippOutPass", Read(&C::GetTippOutPass, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetMotorBrakeDigOut", Call(&C::SetMotorBrakeDigOut, kFlags), {}, "0", "0", "4006"},
      // A flag set travels in UsedAxis, which starts as four True flags.
      {"GetMotorBrakeDigOut", Read(&C::GetMotorBrakeDigOut, kFlags), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 1 1 1 1"},
      {"GetMotorBrakeOut", Read(&C::GetMotorBrakeOut, kFlags), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 1 1 1 1"},
      {"SetTrackBall(True)", Call(&C::SetTrackBall, true), {}, "0", "0", "4006"},
      {"GetTrackBall", Read(&C::GetTrackBall, true), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTrackBallVel", Call(&C::SetTrackBallVel, kLevels), {}, "0", "0", "4006"},
      {"GetTrackBallVel", Read(&C::GetTrackBallVel, kVec), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetTrackBallEnable", Call(&C::SetTrackBallEnable, kFlags), {}, "0", "0", "4006"},
      {"GetTrackBallEnable", Read(&C::GetTrackBallEnable, kFlags), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 1 1 1 1"},
      {"SetTrackBallRedCur", Call(&C::SetTrackBallRedCur, kFlags), {}, "0", "0", "4006"},
      {"GetTrackBallRedCur", Read(&C::GetTrackBallRedCur, kFlags), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 1 1 1 1"},
      {"SetTrackBallDir", Call(&C::SetTrackBallDir, kFlags), {}, "0", "0", "4006"},
      {"GetTrackBallDir", Read(&C::GetTrackBallDir, kFlags), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 1 1 1 1"},
      {"SetTrackBallToAxis", Call(&C::SetTrackBallToAxis, kTimes), {}, "0", "0", "4006"},
      {"GetTrackBallToAxis", Read(&C::GetTrackBallToAxis, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetTrackBallOutPass", Call(&C::SetTrackBallOutPass, kTimes), {}, "0", "0", "4006"},
      {"GetTrackBallOutPass", Read(&C::GetTrackBallOutPass, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetDigInStatus(3)",
       [](C& c) {
         // The text starts as something no state may give back. All three results expect '', so
         // the operation has to clear the caller's text even when it returns 4006.
         std::string feedback = "stale";
         return Show(c.SetDigInStatus(3, feedback), feedback);
       },
       {}, "0: ''", "0: ''", "4006: ''"},
      {"GetDigInStatus", Read(&C::GetDigInStatus, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetDigInExtStatus(3)",
       [](C& c) {
         // Same rule as for SetDigInStatus: "stale" has to be gone in all three states, including
         // the one without a connection.
         std::string feedback = "stale";
         return Show(c.SetDigInExtStatus(3, feedback), feedback);
       },
       {}, "0: ''", "0: ''", "4006: ''"},
      {"GetDigInExtStatus", Read(&C::GetDigInExtStatus, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTTLDigOut(9)", Call(&C::SetTTLDigOut, 9), {}, "0", "0", "4006"},
      {"GetTTLDigOut", Read(&C::GetTTLDigOut, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"GetTTLDigIn", Read(&C::GetTTLDigIn, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetDigitalOutputs(5)", Call(&C::SetDigitalOutputs, 5), {"!digout 1010000000000000"}, "0", "0", "4006"},
      {"SetMonitoringVelFilter", Call(&C::SetMonitoringVelFilter, kTimes), {}, "0", "0", "4006"},
      {"GetMonitoringVelFilter", Read(&C::GetMonitoringVelFilter, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetHaltSignalVel", Call(&C::SetHaltSignalVel, kLevels), {}, "0", "0", "4006"},
      {"GetHaltSignalVel", Read(&C::GetHaltSignalVel, kVec), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetThresholdSignalVel", Call(&C::SetThresholdSignalVel, kLevels), {}, "0", "0", "4006"},
      {"GetThresholdSignalVel", Read(&C::GetThresholdSignalVel, kVec), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetDigOutLinktoSignal(3, 7)", Call(&C::SetDigOutLinktoSignal, 3, 7), {}, "0", "0", "4006"},
      {"GetDigOutLinktoSignal(3)",
       [](C& c) {
         // Starting at -7 tells a written 0 from an output left alone. The result without a
         // connection is "4006: 0", so the signal is reset on failure too, unlike GetAnalogInput
         // in the joystick rows, which keeps the caller's value.
         int32_t signal = -7;
         return Show(c.GetDigOutLinktoSignal(3, signal), signal);
       },
       {}, "0: 0", "0: 0", "4006: 0"},
      {"SetInvertDigOutSignal(3, True)", Call(&C::SetInvertDigOutSignal, 3, true), {}, "0", "0", "4006"},
      // The base command set answers True here.
      {"GetInvertDigOutSignal(3)",
       [](C& c) {
         // Starts as the opposite of the True that the base command set answers, so the 1 expected
         // with the controller and in demo mode can only have come from the call.
         bool invert = false;
         return Show(c.GetInvertDigOutSignal(3, invert), invert);
       },
       {}, "0: 1", "0: 1", "4006: 0"},
      {"SetHandWheelOn(False, True)", Call(&C::SetHandWheelOn, false, true), {"!hw 1"}, "0", "0", "4006"},
      {"GetHandWheel",
       [](C& c) {
         // Each flag starts as the opposite of what mode 1 must give, "1 0 0", so a flag that the
         // call does not write shows up. The mode itself was set by the row before, which sent
         // "!hw 1".
         bool on = false, count = true, encoder = true;
         return Show(c.GetHandWheel(on, count, encoder), on, count, encoder);
       },
       {"?hw"}, "0: 1 0 0", "0: 0 0 0", "4006: 0 0 0"},
      {"SetHandWheelOn(True, False)", Call(&C::SetHandWheelOn, true, false), {"!hw 2"}, "0", "0", "4006"},
      {"SetHandWheelOn(True, True)", Call(&C::SetHandWheelOn, true, true), {"!hw 4"}, "0", "0", "4006"},
      {"GetHandWheel",
       [](C& c) {
         // Now all three start false, because mode 4 from the row before must turn every one of
         // them on. Mode 2, sent one row earlier, is already replaced by then, so the order of
         // these rows matters.
         bool on = false, count = false, encoder = false;
         return Show(c.GetHandWheel(on, count, encoder), on, count, encoder);
       },
       {"?hw"}, "0: 1 1 1", "0: 0 0 0", "4006: 0 0 0"},
      {"SetHandWheelOff", Call(&C::SetHandWheelOff), {"!hw 0"}, "0", "0", "4006"},
      {"SetJoyVelSkal", Call(&C::SetJoyVelSkal, kTimes), {}, "0", "0", "4006"},
      {"GetJoyVelSkal", Read(&C::GetJoyVelSkal, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetBPZ(3)", Call(&C::SetBPZ, 3), {"!bpz 3"}, "0", "0", "4006"},
      {"GetBPZ", Read(&C::GetBPZ, -7), {"?bpz"}, "0: 3", "0: 0", "4006: 0"},
      {"SetBPZTrackballFactor(0.75)", Call(&C::SetBPZTrackballFactor, 0.75), {"!bpztf 0.75"}, "0", "0", "4006"},
      {"SetBPZTrackballFactor(NaN)", Call(&C::SetBPZTrackballFactor, kNaN), {}, "4017", "0", "4006"},
      {"GetBPZTrackballFactor", Read(&C::GetBPZTrackballFactor, -7.5), {"?bpztf"}, "0: 0.75", "0: 0", "4006: 0"},
      {"SetBPZTrackballBackLash", Call(&C::SetBPZTrackballBackLash, kLevels), {"!bpzbl 0.5 1 1.5 2"}, "0", "0",
       "4006"},
      {"GetBPZTrackballBackLash", Read(&C::GetBPZTrackballBackLash, kVec), {"?bpzbl"}, "0: 0.5 1 1.5 2",
       "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetBPZJoyspeed(2, 1.25)", Call(&C::SetBPZJoyspeed, 2, 1.25), {"!joyspeed 2 1.25"}, "0", "0", "4006"},
      {"SetBPZJoyspeed(2, NaN)", Call(&C::SetBPZJoyspeed, 2, kNaN), {}, "4017", "0", "4006"},
      {"GetBPZJoyspeed(2)",
       [](C& c) {
         // The 1.25 was set two rows earlier. The NaN row in between was refused without sending a
         // line, so this read also shows that the refused value did not disturb the stored one.
         double v = -7.5;
         return Show(c.GetBPZJoyspeed(2, v), v);
       },
       {"?joyspeed 2"}, "0: 1.25", "0: 0", "4006: 0"},
      {"GetBPZJoyspeed(3)",
       [](C& c) {
         // No row sets index 3, so the controller answers 0 for it although index 2 holds 1.25.
         // This shows that the index travels with the query and that the values are kept apart.
         // The start value -7.5 makes the 0 visible as a real answer.
         double v = -7.5;
         return Show(c.GetBPZJoyspeed(3, v), v);
       },
       {"?joyspeed 3"}, "0: 0", "0: 0", "4006: 0"},
      {"SetJoystickWindow(12)", Call(&C::SetJoystickWindow, 12), {"!joywindow 12"}, "0", "0", "4006"},
      {"GetJoystickWindow", Read(&C::GetJoystickWindow, -7), {"?joywindow"}, "0: 12", "0: 0", "4006: 0"},
      {"SetDigitalOutputsE(32771)", Call(&C::SetDigitalOutputsE, 32771), {"!edigout 1100000000000001"}, "0", "0",
       "4006"},
      {"GetDigitalInputsE", Read(&C::GetDigitalInputsE, -7), {"?edigin"}, "0: 32771", "0: 0", "4006: 0"},
      {"SetPowerAmplifier(True)", Call(&C::SetPowerAmplifier, true), {"!pa 1"}, "0", "0", "4006"},
      {"GetPowerAmplifier", Read(&C::GetPowerAmplifier, false), {"?pa"}, "0: 1", "0: 0", "4006: 0"},
      {"GetPowerAmplifierMode", Read(&C::GetPowerAmplifierMode, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
  };
}

// The last argument gives the simulated controller its stored values before the rows run. Bit 0 is
// the leftmost character of such a text: 5 is bits 0 and 2 and goes out as 1010000000000000, while
// 32771 = 1 + 2 + 32768 is bits 0, 1 and 15, the text held in kStored. GetDigitalInputsE must turn
// that text back into 32771.
APITEST_OP_TABLE(ManualIO, ManualIORows, kStored)

// Each flag is a threshold of the mode the controller reports.
TEST_F(ManualIOSim, GetHandWheelReadsEveryMode) {
  // The thresholds are 1 for on, 2 for the position count and 4 for the encoder. Modes 3 and 5 lie
  // above a threshold without being one and must read like 2 and 4, and -1 lies below them all.
  // Unlike the joystick there is no special number here that breaks the rising order.
  const struct {
    // Kept as text because it is put into the controller's store exactly as it would be answered.
    const char* mode;
    // In the order on, position count, encoder, written the way Show prints them, so the string
    // can be compared directly.
    const char* flags;
  } cases[] = {{"0", "0 0 0"}, {"1", "1 0 0"}, {"2", "1 1 0"}, {"3", "1 1 0"},
               {"4", "1 1 1"}, {"5", "1 1 1"}, {"-1", "0 0 0"}};
  for (const auto& tc : cases) {
    // All modes pass through the same two checks below, so the trace is what names the mode in a
    // failure message.
    SCOPED_TRACE(tc.mode);
    // Written straight into the controller's store and not sent as a command. SetHandWheelOn and
    // SetHandWheelOff give only 0, 1, 2 and 4, so 3, 5 and -1 could not be reached through them,
    // and no "!hw" line gets into the list checked below.
    server->SetStored("hw", tc.mode);
    // All true and declared anew for each mode, so that modes 0 and -1 pass only if the call
    // writes false into all three, and nothing carries over from the mode before.
    bool on = true, count = true, encoder = true;
    // For mode 3: 3 reaches 1 and 2 but not 4, so the text must be "0: 1 1 0", with the return
    // code 0 in front. EXPECT and not ASSERT lets the remaining modes run after a mismatch.
    EXPECT_EQ(Show(ctl->GetHandWheel(on, count, encoder), on, count, encoder), std::string("0: ") + tc.flags);
    // Exactly one query per read. Sent gives only the lines since it was last asked, so it has to
    // be called in every pass; otherwise the queries of earlier modes would add up.
    EXPECT_EQ(Sent(), std::vector<std::string>{"?hw"});
  }
}

// What reaches the command set: every operation the interpreter leaves to the
// extended command set, and those that spread over several fields.
class ManualIORecorded : public apitest::RecordedControl {};

// Runs the operations against a command set that records its calls in place of the simulated
// controller. This is where arguments become visible for operations that send no line in the
// tables above: the recorded call is compared as text, so a call to the wrong operation, swapped
// arguments or a lost value all show.
TEST_F(ManualIORecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  using C = TZelvoControl;
  using R = RecordingCommandSet;
  // Falling where kTimes rises, and with no zero in it, so an answer can be mistaken neither for
  // the numbers a setter passed nor for the base default of four zeros.
  const TIntArray4 scripted{4, 3, 2, 1};
  // Values that kLevels does not contain, with a negative one to show that the sign survives the
  // way back. All are exact in binary, so the printed text is exact as well.
  const TDV4 levels{{0.25, -1, 8, 16}};
  // A different pattern from the 1 0 1 0 that the setters pass in kFlags, so a getter that handed
  // back the setter's flags would not match.
  const TBOV4 flags{false, true, true, false};
  // Each row holds a name, a step that scripts the answer, the call, the recorded call as text and
  // the result as text; {} in second place means there is no answer to script. The lambdas with
  // [&] refer to the three constants above, which outlive Check. SetHandWheelOn shows how two
  // flags become one number: (false, true) gives 1, since the encoder counts only together with
  // the position count, (true, false) gives 2 and (true, true) gives 4. Switching off sends 0
  // through the same SetHandWheel.
  Check({
      {"SetJoyOutPass", {}, Call(&C::SetJoyOutPass, kTimes), "SetJoyOutPass(10 20 30 40)", "0"},
      {"GetJoyOutPass", [&](R& s) { s.SetResult(StOp::GetJoyOutPass, scripted); }, Read(&C::GetJoyOutPass, kInts),
       "GetJoyOutPass()", "0: 4 3 2 1"},
      {"SetTippOutPass", {}, Call(&C::SetTippOutPass, kTimes), "SetTippOutPass(10 20 30 40)", "0"},
      {"GetTippOutPass", [&](R& s) { s.SetResult(StOp::GetTippOutPass, scripted); },
       Read(&C::GetTippOutPass, kInts), "GetTippOutPass()", "0: 4 3 2 1"},
      {"SetMotorBrakeDigOut", {}, Call(&C::SetMotorBrakeDigOut, kFlags), "SetMotorBrakeDigOut(1 0 1 0)", "0"},
      {"GetMotorBrakeDigOut", [&](R& s) { s.SetResult(StOp::GetMotorBrakeDigOut, flags); },
       Read(&C::GetMotorBrakeDigOut, TBOV4{}), "GetMotorBrakeDigOut()", "0: 0 1 1 0"},
      {"GetMotorBrakeOut", [&](R& s) { s.SetResult(StOp::GetMotorBrakeOut, flags); },
       Read(&C::GetMotorBrakeOut, TBOV4{}), "GetMotorBrakeOut()", "0: 0 1 1 0"},
      {"SetTrackBall(True)", {}, Call(&C::SetTrackBall, true), "SetTrackBall(1)", "0"},
      {"GetTrackBall", [](R& s) { s.SetResult(StOp::GetTrackBall, true); }, Read(&C::GetTrackBall, false),
       "GetTrackBall()", "0: 1"},
      {"SetTrackBallVel", {}, Call(&C::SetTrackBallVel, kLevels), "SetTrackBallVel(0.5 1 1.5 2)", "0"},
      {"GetTrackBallVel", [&](R& s) { s.SetResult(StOp::GetTrackBallVel, levels); },
       Read(&C::GetTrackBallVel, kVec), "GetTrackBallVel()", "0: 0.25 -1 8 16"},
      {"SetTrackBallEnable", {}, Call(&C::SetTrackBallEnable, kFlags), "SetTrackBallEnable(1 0 1 0)", "0"},
      {"GetTrackBallEnable", [&](R& s) { s.SetResult(StOp::GetTrackBallEnable, flags); },
       Read(&C::GetTrackBallEnable, TBOV4{}), "GetTrackBallEnable()", "0: 0 1 1 0"},
      {"SetTrackBallRedCur", {}, Call(&C::SetTrackBallRedCur, kFlags), "SetTrackBallRedCur(1 0 1 0)", "0"},
      {"GetTrackBallRedCur", [&](R& s) { s.SetResult(StOp::GetTrackBallRedCur, flags); },
       Read(&C::GetTrackBallRedCur, TBOV4{}), "GetTrackBallRedCur()", "0: 0 1 1 0"},
      {"SetTrackBallDir", {}, Call(&C::SetTrackBallDir, kFlags), "SetTrackBallDir(1 0 1 0)", "0"},
      {"GetTrackBallDir", [&](R& s) { s.SetResult(StOp::GetTrackBallDir, flags); },
       Read(&C::GetTrackBallDir, TBOV4{}), "GetTrackBallDir()", "0: 0 1 1 0"},
      {"SetTrackBallToAxis", {}, Call(&C::SetTrackBallToAxis, kTimes), "SetTrackBallToAxis(10 20 30 40)", "0"},
      {"GetTrackBallToAxis", [&](R& s) { s.SetResult(StOp::GetTrackBallToAxis, scripted); },
       Read(&C::GetTrackBallToAxis, kInts), "GetTrackBallToAxis()", "0: 4 3 2 1"},
      {"SetTrackBallOutPass", {}, Call(&C::SetTrackBallOutPass, kTimes), "SetTrackBallOutPass(10 20 30 40)", "0"},
      {"GetTrackBallOutPass", [&](R& s) { s.SetResult(StOp::GetTrackBallOutPass, scripted); },
       Read(&C::GetTrackBallOutPass, kInts), "GetTrackBallOutPass()", "0: 4 3 2 1"},
      // The answer text has no 255-character limit.
      {"SetDigInStatus(3)", [](R& s) { s.SetOutput(StOp::SetDigInStatus, 1, std::string(300, 'f')); },
       [](C& c) {
         // The answer is scripted as output 1 because argument 0 is the number 3 and the text is
         // the argument after it. The recorded call shows '' in that place, so the caller's
         // "stale" must not reach the command set.
         std::string feedback = "stale";
         // The result needs a variable of its own: C++ does not fix the order in which arguments
         // are evaluated, so the comparison in the next line could otherwise run before the call
         // has filled the text.
         const int32_t result = c.SetDigInStatus(3, feedback);
         // Shows 1 for a full match, which checks all 300 characters without writing them into the
         // expected column.
         return Show(result, feedback == std::string(300, 'f'));
       },
       "SetDigInStatus(3, '')", "0: 1"},
      {"GetDigInStatus", [](R& s) { s.SetResult(StOp::GetDigInStatus, int32_t{21}); },
       Read(&C::GetDigInStatus, 0), "GetDigInStatus()", "0: 21"},
      {"SetDigInExtStatus(4)", [](R& s) { s.SetOutput(StOp::SetDigInExtStatus, 1, std::string("ext")); },
       [](C& c) {
         // The short counterpart to the 300-character case: here the text itself is shown, so its
         // content is checked and not just a comparison.
         std::string feedback = "stale";
         return Show(c.SetDigInExtStatus(4, feedback), feedback);
       },
       "SetDigInExtStatus(4, '')", "0: 'ext'"},
      {"GetDigInExtStatus", [](R& s) { s.SetResult(StOp::GetDigInExtStatus, int32_t{22}); },
       Read(&C::GetDigInExtStatus, 0), "GetDigInExtStatus()", "0: 22"},
      {"SetTTLDigOut(9)", {}, Call(&C::SetTTLDigOut, 9), "SetTTLDigOut(9)", "0"},
      {"GetTTLDigOut", [](R& s) { s.SetResult(StOp::GetTTLDigOut, int32_t{23}); }, Read(&C::GetTTLDigOut, 0),
       "GetTTLDigOut()", "0: 23"},
      {"GetTTLDigIn", [](R& s) { s.SetResult(StOp::GetTTLDigIn, int32_t{24}); }, Read(&C::GetTTLDigIn, 0),
       "GetTTLDigIn()", "0: 24"},
      {"SetMonitoringVelFilter", {}, Call(&C::SetMonitoringVelFilter, kTimes),
       "SetMonitoringVelFilter(10 20 30 40)", "0"},
      {"GetMonitoringVelFilter", [&](R& s) { s.SetResult(StOp::GetMonitoringVelFilter, scripted); },
       Read(&C::GetMonitoringVelFilter, kInts), "GetMonitoringVelFilter()", "0: 4 3 2 1"},
      {"SetHaltSignalVel", {}, Call(&C::SetHaltSignalVel, kLevels), "SetHaltSignalVel(0.5 1 1.5 2)", "0"},
      {"GetHaltSignalVel", [&](R& s) { s.SetResult(StOp::GetHaltSignalVel, levels); },
       Read(&C::GetHaltSignalVel, kVec), "GetHaltSignalVel()", "0: 0.25 -1 8 16"},
      {"SetThresholdSignalVel", {}, Call(&C::SetThresholdSignalVel, kLevels), "SetThresholdSignalVel(0.5 1 1.5 2)",
       "0"},
      {"GetThresholdSignalVel", [&](R& s) { s.SetResult(StOp::GetThresholdSignalVel, levels); },
       Read(&C::GetThresholdSignalVel, kVec), "GetThresholdSignalVel()", "0: 0.25 -1 8 16"},
      {"SetDigOutLinktoSignal(3, 7)", {}, Call(&C::SetDigOutLinktoSignal, 3, 7), "SetDigOutLinktoSignal(3, 7)",
       "0"},
      {"GetDigOutLinktoSignal(3)", [](R& s) { s.SetResult(StOp::GetDigOutLinktoSignal, int32_t{8}); },
       [](C& c) {
         // The command set returns the signal as its result, which is why the row scripts it with
         // SetResult. The control has to hand it on through the reference and return the error
         // code 0 in its place.
         int32_t signal = 0;
         return Show(c.GetDigOutLinktoSignal(3, signal), signal);
       },
       "GetDigOutLinktoSignal(3)", "0: 8"},
      {"SetInvertDigOutSignal(3, True)", {}, Call(&C::SetInvertDigOutSignal, 3, true),
       "SetInvertDigOutSignal(3, 1)", "0"},
      {"GetInvertDigOutSignal(5)", [](R& s) { s.SetResult(StOp::GetInvertDigOutSignal, false); },
       [](C& c) {
         // Starts true and the script answers false. The base command set would answer True here,
         // so the expected 0 can come only from the scripted answer being passed on.
         bool invert = true;
         return Show(c.GetInvertDigOutSignal(5, invert), invert);
       },
       "GetInvertDigOutSignal(5)", "0: 0"},
      {"SetHandWheelOn(False, True)", {}, Call(&C::SetHandWheelOn, false, true), "SetHandWheel(1)", "0"},
      {"SetHandWheelOn(True, False)", {}, Call(&C::SetHandWheelOn, true, false), "SetHandWheel(2)", "0"},
      {"SetHandWheelOn(True, True)", {}, Call(&C::SetHandWheelOn, true, true), "SetHandWheel(4)", "0"},
      {"SetHandWheelOff", {}, Call(&C::SetHandWheelOff), "SetHandWheel(0)", "0"},
      {"SetJoyVelSkal", {}, Call(&C::SetJoyVelSkal, kTimes), "SetJoyVelSkal(10 20 30 40)", "0"},
      {"GetJoyVelSkal", [&](R& s) { s.SetResult(StOp::GetJoyVelSkal, scripted); }, Read(&C::GetJoyVelSkal, kInts),
       "GetJoyVelSkal()", "0: 4 3 2 1"},
      {"SetBPZJoyspeed(2, 1.25)", {}, Call(&C::SetBPZJoyspeed, 2, 1.25), "SetBPZJoyspeed(2, 1.25)", "0"},
      {"GetBPZJoyspeed(2)", [](R& s) { s.SetResult(StOp::GetBPZJoyspeed, 0.625); },
       [](C& c) {
         // 0.625 is five eighths and therefore exact in binary, so the expected text needs no
         // rounding. It also differs from the 1.25 that the row before passes in.
         double v = 0;
         return Show(c.GetBPZJoyspeed(2, v), v);
       },
       "GetBPZJoyspeed(2)", "0: 0.625"},
      {"GetPowerAmplifierMode", [&](R& s) { s.SetResult(StOp::GetPowerAmplifierMode, scripted); },
       Read(&C::GetPowerAmplifierMode, kInts), "GetPowerAmplifierMode()", "0: 4 3 2 1"},
  });
}

// The same rows at the exported functions: each export of these operations
// on a controller index of the library.  Flags come out as -1 and 0.
std::vector<OpRow> ManualIOExportRows() {
  using C = TZelvoControl;
  using namespace pub;
  // The columns are those of ManualIORows, and the lines sent must be the same; what differs is
  // how values cross the exported interface. A flag goes in as -1 or 0 yet is still sent as 1 or
  // 0, for example "!pa 1" for -1, and it comes back as -1. The lambdas ignore the control they
  // are given, because an export finds its controller by the index kX. As above, the getters
  // depend on the setters before them.
  return {
      {"ZVX_SetJoyOutPass", XCall(&ZVX_SetJoyOutPass, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetJoyOutPass", XRead4(&ZVX_GetJoyOutPass), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetTippOutPass", XCall(&ZVX_SetTippOutPass, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetTippOutPass", XRead4(&ZVX_GetTippOutPass), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetMotorBrakeDigOut", XCall(&ZVX_SetMotorBrakeDigOut, -1, 0, -1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetMotorBrakeDigOut", XRead4(&ZVX_GetMotorBrakeDigOut), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_GetMotorBrakeOut", XRead4(&ZVX_GetMotorBrakeOut), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_SetTrackBall(True)", XCall(&ZVX_SetTrackBall, -1), {}, "0", "0", "4006"},
      {"ZVX_GetTrackBall", XRead(&ZVX_GetTrackBall), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTrackBallVel", XCall(&ZVX_SetTrackBallVel, 0.5, 1, 1.5, 2), {}, "0", "0", "4006"},
      {"ZVX_GetTrackBallVel", XRead4(&ZVX_GetTrackBallVel), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetTrackBallEnable", XCall(&ZVX_SetTrackBallEnable, -1, 0, -1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetTrackBallEnable", XRead4(&ZVX_GetTrackBallEnable), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_SetTrackBallRedCur", XCall(&ZVX_SetTrackBallRedCur, -1, 0, -1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetTrackBallRedCur", XRead4(&ZVX_GetTrackBallRedCur), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_SetTrackBallDir", XCall(&ZVX_SetTrackBallDir, -1, 0, -1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetTrackBallDir", XRead4(&ZVX_GetTrackBallDir), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_SetTrackBallToAxis", XCall(&ZVX_SetTrackBallToAxis, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetTrackBallToAxis", XRead4(&ZVX_GetTrackBallToAxis), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetTrackBallOutPass", XCall(&ZVX_SetTrackBallOutPass, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetTrackBallOutPass", XRead4(&ZVX_GetTrackBallOutPass), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetDigInStatus(3)",
       [](C&) {
         // The export takes the address of a pointer. It starts null and must be null afterwards
         // in all three states, where the C++ method gives an empty text for the same call.
         char* feedback = nullptr;
         // Called in a statement of its own so that the pointer is read only after the export had
         // its chance to set it; within one argument list that order would not be certain.
         const int32_t result = ZVX_SetDigInStatus(kX, 3, &feedback);
         // The null case needs its own text, because building a std::string from a null pointer is
         // undefined behaviour.
         return Show(result, std::string(feedback ? feedback : "(null)"));
       },
       {}, "0: '(null)'", "0: '(null)'", "4006: '(null)'"},
      {"ZVX_GetDigInStatus", XRead(&ZVX_GetDigInStatus), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetDigInExtStatus(3)",
       [](C&) {
         // Same contract as ZVX_SetDigInStatus: with no answer text the host's pointer is null
         // after the call, also when it returns 4006.
         char* feedback = nullptr;
         const int32_t result = ZVX_SetDigInExtStatus(kX, 3, &feedback);
         return Show(result, std::string(feedback ? feedback : "(null)"));
       },
       {}, "0: '(null)'", "0: '(null)'", "4006: '(null)'"},
      {"ZVX_GetDigInExtStatus", XRead(&ZVX_GetDigInExtStatus), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTTLDigOut(9)", XCall(&ZVX_SetTTLDigOut, 9), {}, "0", "0", "4006"},
      {"ZVX_GetTTLDigOut", XRead(&ZVX_GetTTLDigOut), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_GetTTLDigIn", XRead(&ZVX_GetTTLDigIn), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetDigitalOutputs(5)", XCall(&ZVX_SetDigitalOutputs, 5), {"!digout 1010000000000000"}, "0", "0", "4006"},
      {"ZVX_SetMonitoringVelFilter", XCall(&ZVX_SetMonitoringVelFilter, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetMonitoringVelFilter", XRead4(&ZVX_GetMonitoringVelFilter), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetHaltSignalVel", XCall(&ZVX_SetHaltSignalVel, 0.5, 1, 1.5, 2), {}, "0", "0", "4006"},
      {"ZVX_GetHaltSignalVel", XRead4(&ZVX_GetHaltSignalVel), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetThresholdSignalVel", XCall(&ZVX_SetThresholdSignalVel, 0.5, 1, 1.5, 2), {}, "0", "0", "4006"},
      {"ZVX_GetThresholdSignalVel", XRead4(&ZVX_GetThresholdSignalVel), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetDigOutLinktoSignal(3, 7)", XCall(&ZVX_SetDigOutLinktoSignal, 3, 7), {}, "0", "0", "4006"},
      {"ZVX_GetDigOutLinktoSignal(3)",
       [](C&) {
         // The host's -7 must be replaced by 0 in every state, so this export writes its output on
         // failure as well.
         int32_t signal = -7;
         return Show(ZVX_GetDigOutLinktoSignal(kX, 3, &signal), signal);
       },
       {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetInvertDigOutSignal(3, True)", XCall(&ZVX_SetInvertDigOutSignal, 3, -1), {}, "0", "0", "4006"},
      {"ZVX_GetInvertDigOutSignal(3)",
       [](C&) {
         // Flags are 32-bit numbers here, and -7 is neither of the two values they can take. Both
         // the -1 for True and the 0 without a connection are therefore seen to be written.
         int32_t invert = -7;
         return Show(ZVX_GetInvertDigOutSignal(kX, 3, &invert), invert);
       },
       {}, "0: -1", "0: -1", "4006: 0"},
      {"ZVX_SetHandWheelOn(False, True)", XCall(&ZVX_SetHandWheelOn, 0, -1), {"!hw 1"}, "0", "0", "4006"},
      {"ZVX_GetHandWheel",
       [](C&) {
         // One start value is enough for all three, since -7 is neither -1 nor 0; the bool version
         // needs opposite start values to show the same. Mode 1 from the row before gives -1 0 0.
         int32_t on = -7, count = -7, encoder = -7;
         return Show(ZVX_GetHandWheel(kX, &on, &count, &encoder), on, count, encoder);
       },
       {"?hw"}, "0: -1 0 0", "0: 0 0 0", "4006: 0 0 0"},
      {"ZVX_SetHandWheelOn(True, False)", XCall(&ZVX_SetHandWheelOn, -1, 0), {"!hw 2"}, "0", "0", "4006"},
      {"ZVX_SetHandWheelOn(True, True)", XCall(&ZVX_SetHandWheelOn, -1, -1), {"!hw 4"}, "0", "0", "4006"},
      {"ZVX_GetHandWheel",
       [](C&) {
         // Reads mode 4, the later of the two modes set since the last read, so all three flags
         // come out as -1.
         int32_t on = -7, count = -7, encoder = -7;
         return Show(ZVX_GetHandWheel(kX, &on, &count, &encoder), on, count, encoder);
       },
       {"?hw"}, "0: -1 -1 -1", "0: 0 0 0", "4006: 0 0 0"},
      {"ZVX_SetHandWheelOff", XCall(&ZVX_SetHandWheelOff), {"!hw 0"}, "0", "0", "4006"},
      {"ZVX_SetJoyVelSkal", XCall(&ZVX_SetJoyVelSkal, 10, 20, 30, 40), {}, "0", "0", "4006"},
      {"ZVX_GetJoyVelSkal", XRead4(&ZVX_GetJoyVelSkal), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetBPZ(3)", XCall(&ZVX_SetBPZ, 3), {"!bpz 3"}, "0", "0", "4006"},
      {"ZVX_GetBPZ", XRead(&ZVX_GetBPZ), {"?bpz"}, "0: 3", "0: 0", "4006: 0"},
      {"ZVX_SetBPZTrackballFactor(0.75)", XCall(&ZVX_SetBPZTrackballFactor, 0.75), {"!bpztf 0.75"}, "0", "0", "4006"},
      {"ZVX_SetBPZTrackballFactor(NaN)", XCall(&ZVX_SetBPZTrackballFactor, kNaN), {}, "4017", "0", "4006"},
      {"ZVX_GetBPZTrackballFactor", XRead(&ZVX_GetBPZTrackballFactor), {"?bpztf"}, "0: 0.75", "0: 0", "4006: 0"},
      {"ZVX_SetBPZTrackballBackLash", XCall(&ZVX_SetBPZTrackballBackLash, 0.5, 1, 1.5, 2), {"!bpzbl 0.5 1 1.5 2"}, "0", "0", "4006"},
      {"ZVX_GetBPZTrackballBackLash", XRead4(&ZVX_GetBPZTrackballBackLash), {"?bpzbl"}, "0: 0.5 1 1.5 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetBPZJoyspeed(2, 1.25)", XCall(&ZVX_SetBPZJoyspeed, 2, 1.25), {"!joyspeed 2 1.25"}, "0", "0", "4006"},
      {"ZVX_SetBPZJoyspeed(2, NaN)", XCall(&ZVX_SetBPZJoyspeed, 2, kNaN), {}, "4017", "0", "4006"},
      {"ZVX_GetBPZJoyspeed(2)",
       [](C&) {
         // Still 1.25 after the NaN row, which returned 4017 and sent nothing, so the check for
         // NaN holds at the exported function too.
         double v = -7.5;
         return Show(ZVX_GetBPZJoyspeed(kX, 2, &v), v);
       },
       {"?joyspeed 2"}, "0: 1.25", "0: 0", "4006: 0"},
      {"ZVX_GetBPZJoyspeed(3)",
       [](C&) {
         // Index 3 was not set by any row and answers 0, which shows that the export passes the
         // index on to the query and does not reuse the value of index 2.
         double v = -7.5;
         return Show(ZVX_GetBPZJoyspeed(kX, 3, &v), v);
       },
       {"?joyspeed 3"}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetJoystickWindow(12)", XCall(&ZVX_SetJoystickWindow, 12), {"!joywindow 12"}, "0", "0", "4006"},
      {"ZVX_GetJoystickWindow", XRead(&ZVX_GetJoystickWindow), {"?joywindow"}, "0: 12", "0: 0", "4006: 0"},
      {"ZVX_SetDigitalOutputsE(32771)", XCall(&ZVX_SetDigitalOutputsE, 32771), {"!edigout 1100000000000001"}, "0", "0", "4006"},
      {"ZVX_GetDigitalInputsE", XRead(&ZVX_GetDigitalInputsE), {"?edigin"}, "0: 32771", "0: 0", "4006: 0"},
      {"ZVX_SetPowerAmplifier(True)", XCall(&ZVX_SetPowerAmplifier, -1), {"!pa 1"}, "0", "0", "4006"},
      {"ZVX_GetPowerAmplifier", XRead(&ZVX_GetPowerAmplifier), {"?pa"}, "0: -1", "0: 0", "4006: 0"},
      {"ZVX_GetPowerAmplifierMode", XRead4(&ZVX_GetPowerAmplifierMode), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
  };
}

// The exported rows need the same stored inputs as the first table: ZVX_GetDigitalInputsE also
// expects 32771, which has to match both kStored and the value that ZVX_SetDigitalOutputsE sets.
// Change all of them together.
APITEST_EXPORT_TABLE(ManualIO, ManualIOExportRows, kStored)

}  // namespace manual_io_test
