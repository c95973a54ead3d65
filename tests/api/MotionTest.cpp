// Moves, calibration, range measurement, stop, positions and motion status
// of the controller object: what each operation sends to the simulated
// controller and gives back there, in demo mode and without a connection;
// what reaches the command set; Calibrate's encoder and regulator follow-up;
// a waiting move aborted from another thread, and a query that runs while a
// move waits.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ExportRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace motion_test {

using apitest::Call;
using apitest::OpRow;
using apitest::Read;
using apitest::Show;
using C = TZelvoControl;
using R = RecordingCommandSet;

TDV4 V(double x, double y, double z, double r) { return MakeDV4(x, y, z, r); }
// Flags stand in the order x, y, z, r; the command set records this selection as 1 0 1 0.
const TBOV4 kXZ{true, false, true, false};
// With all four axes set, the control object calls the plain move: the record shows PosAbs, where
// kXZ gives PosAbsSel.
const TBOV4 kAll{true, true, true, true};

// The second GetPos row sums up the moves before it. The all-axes move goes to 10 20 30 40, the
// single move sets z to 5, and the relative move takes 1.5 from x, giving 8.5 20 5 40. The kXZ
// moves send nothing and so add nothing. Axis masks count from the low bit: 5 becomes "1 0 1 0"
// for nosetlimit, and 3 clears x and y.
std::vector<OpRow> MotionRows() {
  // Start text for the status reads. It tells an untouched output from a cleared one: without a
  // connection GetStatus leaves "old" in place, while GetStatusAxis and GetStatusLimit return an
  // empty text. The automatic status lines also depend on row order: MoveRelShort sends
  // "!autostatus 3" after a row that set 0, and the SetInputTrigMove row then sends 0 again.
  const std::string old = "old";
  // In order: later rows read back what earlier ones set.  Each row: call,
  // lines on the wire, result and outputs there, in demo mode, and without a
  // connection (zeroed, or untouched where only success copies).
  return {
      {"SetPos([1, 2, 3, 4])", Call(&C::SetPos, V(1, 2, 3, 4)), {"!pos 1 2 3 4"}, "0", "0", "4006"},
      {"GetPos", Read(&C::GetPos, V(9, 9, 9, 9)), {"?pos"}, "0: 1 2 3 4", "0: 1 2 3 4", "4006: 9 9 9 9"},
      {"MoveAbs([5, 6, 7, 8], True)", Call(&C::MoveAbs, V(5, 6, 7, 8), true), {"!moa 5 6 7 8"}, "0", "0", "4006"},
      {"MoveRel([1, -1, 0.5, 0], True)", Call(&C::MoveRel, V(1, -1, 0.5, 0), true),
       {"!mor 1 -1 0.5000 0"}, "0", "0", "4006"},
      // The interpreter controllers have no move of selected axes: nothing
      // goes out for a selection, an all-axes selection is a plain move.
      {"MoveAbsSel([10, 20, 30, 40], True, kXZ)", Call(&C::MoveAbsSel, V(10, 20, 30, 40), true, kXZ),
       {}, "0", "0", "4006"},
      {"MoveRelSel([1, 2, 3, 4], False, kXZ)", Call(&C::MoveRelSel, V(1, 2, 3, 4), false, kXZ), {}, "0", "0", "4006"},
      {"MoveAbsSel([10, 20, 30, 40], True, kAll)", Call(&C::MoveAbsSel, V(10, 20, 30, 40), true, kAll),
       {"!moa 10 20 30 40"}, "0", "0", "4006"},
      {"MoveAbsSingleAxis(3, 5.0, True)", Call(&C::MoveAbsSingleAxis, 3, 5.0, true), {"!moa z 5"}, "0", "0", "4006"},
      {"MoveRelSingleAxis(1, -1.5, True)", Call(&C::MoveRelSingleAxis, 1, -1.5, true),
       {"!mor x -1.5000"}, "0", "0", "4006"},
      {"GetPos", Read(&C::GetPos, V(9, 9, 9, 9)), {"?pos"}, "0: 8.5 20 5 40", "0: 8.5 20 5 40", "4006: 9 9 9 9"},
      // This model has no TVR outputs: their lines carry no values.
      {"MoveAbsTVRO([1, 2, 3, 4], False)", Call(&C::MoveAbsTVRO, V(1, 2, 3, 4), false),
       {"!tvroautostatus 0", "!tvromoa"}, "0", "0", "4006"},
      {"MoveRelTVRO([1, 2, 3, 4], False)", Call(&C::MoveRelTVRO, V(1, 2, 3, 4), false), {"!tvromor"}, "0", "0", "4006"},
      {"MoveAbsTVROSingleAxis(2, 2.5, False)", Call(&C::MoveAbsTVROSingleAxis, 2, 2.5, false),
       {"!tvromoa y 2.5"}, "0", "0", "4006"},
      {"MoveRelTVROSingleAxis(1, 1.5, False)", Call(&C::MoveRelTVROSingleAxis, 1, 1.5, false),
       {"!tvromor x 1.5"}, "0", "0", "4006"},
      {"SetPosTVRO([1, 2, 3, 4])", Call(&C::SetPosTVRO, V(1, 2, 3, 4)), {"!tvropos"}, "0", "0", "4006"},
      {"GetPosTVRO", Read(&C::GetPosTVRO, V(9, 9, 9, 9)), {"?tvropos"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 9 9 9 9"},
      {"GetStatusTVRO", Read(&C::GetStatusTVRO, old), {"?tvrostatus"}, "0: '@@@@\r'", "0: ''", "4006: 'old'"},
      {"Calibrate", Call(&C::Calibrate), {"?axis", "!cal"}, "0", "0", "4006"},
      {"RMeasure", Call(&C::RMeasure), {"?axis", "!rm"}, "0", "0", "4006"},
      {"CalibrateEx(2)", Call(&C::CalibrateEx, 2), {"!cal y"}, "0", "0", "4006"},
      {"RMeasureEx(1)", Call(&C::RMeasureEx, 1), {"!rm x"}, "0", "0", "4006"},
      // The command set keeps the automatic state check itself.
      {"SetAutoStateCheck(True)", Call(&C::SetAutoStateCheck, true), {}, "0", "0", "4006"},
      {"GetAutoStateCheck", Read(&C::GetAutoStateCheck, true), {}, "0: 1", "0: 0", "4006: 0"},
      {"SetAutoLimitAfterCalibRM(5)", Call(&C::SetAutoLimitAfterCalibRM, 5), {"!nosetlimit 1 0 1 0"}, "0", "0", "4006"},
      {"GetAutoLimitAfterCalibRM", Read(&C::GetAutoLimitAfterCalibRM, 9), {"?nosetlimit"}, "0: 5", "0: 0", "4006: 0"},
      {"ClearPos(3)", Call(&C::ClearPos, 3), {"!clearpos x", "!clearpos y"}, "0", "0", "4006"},
      {"GetStatus", Read(&C::GetStatus, old), {"?status"}, "0: 'OK\r'", "0: ''", "4006: 'old'"},
      {"GetStatusAxis", Read(&C::GetStatusAxis, old), {"?statusaxis"}, "0: '@@@@'", "0: '@@@@.'", "4006: ''"},
      {"GetStatusLimit", Read(&C::GetStatusLimit, old),
       {"?statuslimit"}, "0: 'AAAADDDD--------'", "0: '@@@@.'", "4006: ''"},
      {"StopAxes", Call(&C::StopAxes), {"a"}, "0", "0", "4006"},
      {"MoveSequence(1, False)", Call(&C::MoveSequence, 1, false), {"!mss 1"}, "0", "0", "4006"},
      {"SetAutoStatus(0)", Call(&C::SetAutoStatus, 0), {"!autostatus 0"}, "0", "0", "4006"},
      {"MoveRelShort", Call(&C::MoveRelShort), {"!autostatus 3", "m"}, "0", "0", "4006"},
      {"SetInputTrigMove(1, False)", Call(&C::SetInputTrigMove, 1, false),
       {"!autostatus 0", "!itm 1"}, "0", "0", "4006"},
      {"GetInputTrigMove", Read(&C::GetInputTrigMove, 9), {"?itm"}, "0: 1", "0: 0", "4006: 0"},
  };
}

// The same through the exported functions, each through its frame: vectors
// spread into four values, flags as -1 or 0, texts into a buffer of 15
// characters and a zero.
using apitest::kX;
using apitest::XCall;
using apitest::XRead;
using apitest::XRead4;

// Wraps a text export as a table call. The control object argument is ignored because the export
// finds its controller by the index kX.
apitest::OpRun XText(int32_t (*fn)(int32_t, char*, int32_t)) {
  // The function pointer is captured by value, since the returned call runs after XText has ended
  // and its parameter no longer exists.
  return [=](C&) {
    // The length passed is 15, one less than the array, because it leaves out the closing zero.
    // The 16 characters of the limit status are therefore cut to 15. "old" must be gone
    // afterwards, even without a connection, where the rows expect an empty text.
    char buf[16] = "old";
    const int32_t r = fn(kX, buf, 15);
    return Show(r, std::string(buf));
  };
}
// The UTF-16 counterpart of XText: its length counts characters, not bytes, so 15 again leaves
// room for the zero.
apitest::OpRun XWide(int32_t (*fn)(int32_t, char16_t*, int32_t)) {
  return [=](C&) {
    char16_t buf[16] = u"old";
    const int32_t r = fn(kX, buf, 15);
    // The text is read up to its zero, so the export has to end the buffer within 16 characters.
    const std::u16string w(buf);
    // Each UTF-16 unit is narrowed to one char. That keeps ASCII text intact, which is what the
    // status answers consist of, and lets the rows share their expected texts with the narrow
    // exports; other characters would be mangled.
    return Show(r, std::string(w.begin(), w.end()));
  };
}

// Follows the order of MotionRows and expects the same lines on the wire, so the same running
// position applies: 8.5 20 5 40 at the second ZVX_GetPos. Differences lie in what the caller gets
// back: without a connection the positions are 0 instead of untouched, a set flag reads as -1
// instead of 1, and the status text is empty instead of "old".
std::vector<OpRow> MotionExportRows() {
  // In the selection moves the fifth number is the wait flag and the last four select x, y, z and
  // r, so 1, 1, 0, 1, 0 waits and picks x and z.
  return {
      {"ZVX_SetPos", XCall(pub::ZVX_SetPos, 1, 2, 3, 4), {"!pos 1 2 3 4"}, "0", "0", "4006"},
      {"ZVX_GetPos", XRead4(pub::ZVX_GetPos), {"?pos"}, "0: 1 2 3 4", "0: 1 2 3 4", "4006: 0 0 0 0"},
      {"ZVX_MoveAbs", XCall(pub::ZVX_MoveAbs, 5, 6, 7, 8, 1), {"!moa 5 6 7 8"}, "0", "0", "4006"},
      {"ZVX_MoveRel", XCall(pub::ZVX_MoveRel, 1, -1, 0.5, 0, 1), {"!mor 1 -1 0.5000 0"}, "0", "0", "4006"},
      {"ZVX_MoveAbsSel(X, Z)", XCall(pub::ZVX_MoveAbsSel, 10, 20, 30, 40, 1, 1, 0, 1, 0), {}, "0", "0", "4006"},
      {"ZVX_MoveRelSel(X, Z)", XCall(pub::ZVX_MoveRelSel, 1, 2, 3, 4, 0, 1, 0, 1, 0), {}, "0", "0", "4006"},
      {"ZVX_MoveAbsSel(all)", XCall(pub::ZVX_MoveAbsSel, 10, 20, 30, 40, 1, 1, 1, 1, 1),
       {"!moa 10 20 30 40"}, "0", "0", "4006"},
      {"ZVX_MoveAbsSingleAxis", XCall(pub::ZVX_MoveAbsSingleAxis, 3, 5.0, 1), {"!moa z 5"}, "0", "0", "4006"},
      {"ZVX_MoveRelSingleAxis", XCall(pub::ZVX_MoveRelSingleAxis, 1, -1.5, 1), {"!mor x -1.5000"}, "0", "0", "4006"},
      {"ZVX_GetPos", XRead4(pub::ZVX_GetPos), {"?pos"}, "0: 8.5 20 5 40", "0: 8.5 20 5 40", "4006: 0 0 0 0"},
      {"ZVX_MoveAbsTVRO", XCall(pub::ZVX_MoveAbsTVRO, 1, 2, 3, 4, 0),
       {"!tvroautostatus 0", "!tvromoa"}, "0", "0", "4006"},
      {"ZVX_MoveRelTVRO", XCall(pub::ZVX_MoveRelTVRO, 1, 2, 3, 4, 0), {"!tvromor"}, "0", "0", "4006"},
      {"ZVX_MoveAbsTVROSingleAxis", XCall(pub::ZVX_MoveAbsTVROSingleAxis, 2, 2.5, 0),
       {"!tvromoa y 2.5"}, "0", "0", "4006"},
      {"ZVX_MoveRelTVROSingleAxis", XCall(pub::ZVX_MoveRelTVROSingleAxis, 1, 1.5, 0),
       {"!tvromor x 1.5"}, "0", "0", "4006"},
      {"ZVX_SetPosTVRO", XCall(pub::ZVX_SetPosTVRO, 1, 2, 3, 4), {"!tvropos"}, "0", "0", "4006"},
      {"ZVX_GetPosTVRO", XRead4(pub::ZVX_GetPosTVRO), {"?tvropos"}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetStatusTVRO", XText(pub::ZVX_GetStatusTVRO), {"?tvrostatus"}, "0: '@@@@\r'", "0: ''", "4006: ''"},
      {"ZVX_GetStatusTVROW", XWide(pub::ZVX_GetStatusTVROW), {"?tvrostatus"}, "0: '@@@@\r'", "0: ''", "4006: ''"},
      {"ZVX_Calibrate", XCall(pub::ZVX_Calibrate), {"?axis", "!cal"}, "0", "0", "4006"},
      {"ZVX_RMeasure", XCall(pub::ZVX_RMeasure), {"?axis", "!rm"}, "0", "0", "4006"},
      {"ZVX_CalibrateEx", XCall(pub::ZVX_CalibrateEx, 2), {"!cal y"}, "0", "0", "4006"},
      {"ZVX_RMeasureEx", XCall(pub::ZVX_RMeasureEx, 1), {"!rm x"}, "0", "0", "4006"},
      {"ZVX_SetAutoStateCheck", XCall(pub::ZVX_SetAutoStateCheck, 1), {}, "0", "0", "4006"},
      {"ZVX_GetAutoStateCheck", XRead(pub::ZVX_GetAutoStateCheck), {}, "0: -1", "0: 0", "4006: 0"},
      {"ZVX_SetAutoLimitAfterCalibRM", XCall(pub::ZVX_SetAutoLimitAfterCalibRM, 5),
       {"!nosetlimit 1 0 1 0"}, "0", "0", "4006"},
      {"ZVX_GetAutoLimitAfterCalibRM", XRead(pub::ZVX_GetAutoLimitAfterCalibRM),
       {"?nosetlimit"}, "0: 5", "0: 0", "4006: 0"},
      {"ZVX_ClearPos", XCall(pub::ZVX_ClearPos, 3), {"!clearpos x", "!clearpos y"}, "0", "0", "4006"},
      {"ZVX_GetStatus", XText(pub::ZVX_GetStatus), {"?status"}, "0: 'OK\r'", "0: ''", "4006: ''"},
      {"ZVX_GetStatusW", XWide(pub::ZVX_GetStatusW), {"?status"}, "0: 'OK\r'", "0: ''", "4006: ''"},
      {"ZVX_GetStatusAxis", XText(pub::ZVX_GetStatusAxis), {"?statusaxis"}, "0: '@@@@'", "0: '@@@@.'", "4006: ''"},
      {"ZVX_GetStatusAxisW", XWide(pub::ZVX_GetStatusAxisW), {"?statusaxis"}, "0: '@@@@'", "0: '@@@@.'", "4006: ''"},
      // 16 characters into 15 and a zero.
      {"ZVX_GetStatusLimit", XText(pub::ZVX_GetStatusLimit),
       {"?statuslimit"}, "0: 'AAAADDDD-------'", "0: '@@@@.'", "4006: ''"},
      {"ZVX_GetStatusLimitW", XWide(pub::ZVX_GetStatusLimitW),
       {"?statuslimit"}, "0: 'AAAADDDD-------'", "0: '@@@@.'", "4006: ''"},
      {"ZVX_StopAxes", XCall(pub::ZVX_StopAxes), {"a"}, "0", "0", "4006"},
      {"ZVX_MoveSequence", XCall(pub::ZVX_MoveSequence, 1, 0), {"!mss 1"}, "0", "0", "4006"},
      {"ZVX_SetAutoStatus", XCall(pub::ZVX_SetAutoStatus, 0), {"!autostatus 0"}, "0", "0", "4006"},
      {"ZVX_MoveRelShort", XCall(pub::ZVX_MoveRelShort), {"!autostatus 3", "m"}, "0", "0", "4006"},
      {"ZVX_SetInputTrigMove", XCall(pub::ZVX_SetInputTrigMove, 1, 0), {"!autostatus 0", "!itm 1"}, "0", "0", "4006"},
      {"ZVX_GetInputTrigMove", XRead(pub::ZVX_GetInputTrigMove), {"?itm"}, "0: 1", "0: 0", "4006: 0"},
  };
}

// The empty braces stand where the oscilloscope tables pass their stored values: nothing is
// preset, and the rows rely on what the simulated controller starts with or on earlier rows.
APITEST_OP_TABLE(Motion, MotionRows, {})
APITEST_EXPORT_TABLE(Motion, MotionExportRows, {})

// What reaches the command set, and what a failing command leaves in the
// outputs: the positions and the status copy only on success, the axis
// status whatever the result.
class MotionRecorded : public apitest::RecordedControl {};

// Makes the given operation throw a command error with code 4014. The control object turns the
// exception into its result, so the rows below see 4014 as a return value and not as an exception.
void Fail(R& s, StOp op) {
  s.SetAction(op, [] { throw EZVCmdError("refused", 4014); });
}

TEST_F(MotionRecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  // This setting is why the RMeasure row records RMeasure(1). The follow-up test below leaves it
  // alone and records Calibrate(0).
  ctl->SetCalibRMIfRequired(true);
  // Arguments are passed on as given, even an axis number of 7 or a mask beyond the usual axes.
  // The three failing rows show the two output rules side by side: GetPos keeps 9 9 9 9 and
  // GetStatus keeps "old", while GetStatusAxis comes back empty.
  Check({
      {"MoveAbs", {}, Call(&C::MoveAbs, V(1, 2, 3, 4), true), "PosAbs(1 2 3 4, 1)", "0"},
      {"MoveAbsSel(all)", {}, Call(&C::MoveAbsSel, V(1, 2, 3, 4), false, kAll), "PosAbs(1 2 3 4, 0)", "0"},
      {"MoveAbsSel(X, Z)", {}, Call(&C::MoveAbsSel, V(1, 2, 3, 4), true, kXZ), "PosAbsSel(1 2 3 4, 1, 1 0 1 0)", "0"},
      {"MoveRelSel(X, Z)", {}, Call(&C::MoveRelSel, V(1, 2, 3, 4), false, kXZ), "PosRelSel(1 2 3 4, 0, 1 0 1 0)", "0"},
      {"MoveAbsTVRO", {}, Call(&C::MoveAbsTVRO, V(1, 2, 3, 4), true), "PosAbsTVRO(1 2 3 4, 1)", "0"},
      {"MoveAbsSingleAxis", {}, Call(&C::MoveAbsSingleAxis, 3, 5.0, false), "PosAbsSingleAxis(3, 5, 0)", "0"},
      {"MoveRelSingleAxis", {}, Call(&C::MoveRelSingleAxis, 7, -2.5, true), "PosRelSingleAxis(7, -2.5, 1)", "0"},
      {"MoveRelTVROSingleAxis",
       {},
       Call(&C::MoveRelTVROSingleAxis, 2, 1.5, true),
       "PosRelTVROSingleAxis(2, 1.5, 1)",
       "0"},
      {"MoveSequence", {}, Call(&C::MoveSequence, 2, true), "MSS(2, 1)", "0"},
      {"SetInputTrigMove", {}, Call(&C::SetInputTrigMove, 3, true), "SetInputTrigMove(3, 1)", "0"},
      {"RMeasure(if required)", {}, Call(&C::RMeasure), "RMeasure(1)", "0"},
      {"CalibrateEx", {}, Call(&C::CalibrateEx, 5), "CalibrateEx(5)", "0"},
      {"ClearPos", {}, Call(&C::ClearPos, 6), "ClearPos(6)", "0"},
      {"GetStatus", [](R& s) { s.SetResult(StOp::GetStatus, std::string("OK")); },
       Read(&C::GetStatus, std::string("old")), "GetStatus()", "0: 'OK'"},
      {"GetPos(fails)", [](R& s) { Fail(s, StOp::GetPos); }, Read(&C::GetPos, V(9, 9, 9, 9)), "GetPos()",
       "4014: 9 9 9 9"},
      {"GetStatus(fails)", [](R& s) { Fail(s, StOp::GetStatus); }, Read(&C::GetStatus, std::string("old")),
       "GetStatus()", "4014: 'old'"},
      {"GetStatusAxis(fails)", [](R& s) { Fail(s, StOp::GetStatusAxis); }, Read(&C::GetStatusAxis, std::string("old")),
       "GetStatusAxis()", "4014: ''"},
  });
}

// Calibrate sends the stored encoder and regulator settings again after a
// successful calibration of a controller with encoders.
struct FollowUpCase {
  // Shown by SCOPED_TRACE, so that a failed check names its case.
  const char* name;
  int32_t encoderCapability;  // the connection record's Encoder
  // Axis count of the controller. Encoder marks beyond it have no effect: with 2 axes, marks on
  // axes 3 and 4 alone bring no follow-up.
  int axes;
  TBOV4 encoders;                  // the axes marked Encoder
  std::function<void(R&)> script;  // may be empty
  // The full list in order, including a call that fails, because the record notes a call even when
  // it throws.
  std::vector<std::string> calls;
  // What Calibrate itself returns. A failed calibration gives its code, but a failed follow-up
  // command leaves the result at 0.
  int32_t result;
};

TEST_F(MotionRecorded, CalibrateFollowsUpWithTheEncoderSettingsOfTheMarkedAxes) {
  // SetEncoderActive gets a bit mask, so axis 2 is the value 2. The period, window, step and
  // factor vectors carry both existing axes and zeros for the other two. SetController depends on
  // the mask read just before it: mask 2 lets through the mode of axis 2, which is 8, and turns
  // the 7 of axis 1 into 0.
  const std::vector<std::string> axis2Follow = {"Calibrate(0)",
                                                "SetEncoderActive(2)",
                                                "SetEncoderPeriod(0.5 2.5 0 0)",
                                                "SetEncoderRefSignal(0 1 0 0)",
                                                "SetTargetWindow(1 2 0 0)",
                                                "SetControllerCall(11)",
                                                "SetControllerSteps(3 4 0 0)",
                                                "SetControllerFactor(5 6 0 0)",
                                                "SetControllerTWDelay(12)",
                                                "SetControllerTimeout(13)",
                                                "GetEncoderMask()",
                                                "SetController(0 8 0 0)"};
  // When the mask cannot be read it counts as empty, so SetController still goes out but with
  // zeros. This relies on SetController being the last entry of axis2Follow.
  std::vector<std::string> noMaskRead = axis2Follow;
  noMaskRead.back() = "SetController(0 0 0 0)";
  // The first two cases show the two conditions for a follow-up: an encoder capability other than
  // 0, and a marked axis within the axis count. The third marks axes 2, 3 and 4, yet expects the
  // active mask 2 and not 14.
  const std::vector<FollowUpCase> cases = {
      {"no encoder capability", 0, 2, {true, true, false, false}, {}, {"Calibrate(0)"}, 0},
      {"no axis marked", 3, 2, {false, false, true, true}, {}, {"Calibrate(0)"}, 0},
      {"axis 2 of 2 marked", 3, 2, {false, true, true, true}, {}, axis2Follow, 0},
      {"calibration fails",
       3,
       2,
       {false, true, false, false},
       [](R& s) { Fail(s, StOp::Calibrate); },
       {"Calibrate(0)"},
       4014},
      {"a follow-up command fails",
       3,
       2,
       {false, true, false, false},
       [](R& s) { Fail(s, StOp::SetEncoderActive); },
       axis2Follow,
       0},
      {"the mask cannot be read",
       3,
       2,
       {false, true, false, false},
       [](R& s) { Fail(s, StOp::GetEncoderMask); },
       noMaskRead,
       0},
  };
  for (const FollowUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the fixture by hand for each case, so that scripted failures and recorded calls do
    // not carry over. The framework's own SetUp before the body and TearDown after it keep the
    // pairs balanced.
    TearDown();
    SetUp();
    // The record is read, changed in one field and written back, which keeps its other settings as
    // the fixture made them.
    TZV_ControlInitPar init = ctl->ControlInitParRead();
    init.Encoder = c.encoderCapability;
    ctl->ControlInitParWrite(init);
    ctl->AxesWrite(c.axes);
    // The braces zero the whole structure, so fields not filled in below hold 0.
    TZV_ControlPars pars{};
    pars.Size = static_cast<int32_t>(sizeof pars);
    // The 7s belong to axes 3 and 4, which this controller does not have. One of them in a
    // recorded vector would mean that the axis count was ignored, as zeros are expected there.
    const double period[4] = {0.5, 2.5, 7, 7}, window[4] = {1, 2, 7, 7}, steps[4] = {3, 4, 7, 7},
                 factor[4] = {5, 6, 7, 7};
    for (int i = 0; i < 4; ++i) {
      TZV_AxisPar& a = pars.AxisPars[i];
      a.Encoder = c.encoders[i];
      a.EncoderRefSignal = i == 1;
      a.EncoderPeriod = period[i];
      a.TargetWindow = window[i];
      a.ControllerSteps = steps[i];
      a.ControllerFactor = factor[i];
      // Gives the axes the modes 7, 8, 9 and 10, so the 8 in SetController can have come from axis
      // 2 alone.
      a.ControllerMode = 7 + i;
    }
    // Three different numbers, so that two settings swapped on their way to the commands would
    // show.
    pars.ControllerCall = 11;
    pars.ControllerTWDelay = 12;
    pars.ControllerTimeout = 13;
    ctl->ControlParsWrite(pars);
    // Bit 1 stands for axis 2. The answer is prepared before the script runs, and a script that
    // makes GetEncoderMask fail takes precedence over it.
    strg->SetResult(StOp::GetEncoderMask, int32_t{2});
    // Cases without a script hold an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (c.script) c.script(*strg);
    EXPECT_EQ(ctl->Calibrate(), c.result);
    std::vector<std::string> calls;
    for (const StCall& call : strg->Calls()) calls.push_back(apitest::ShowCall(call));
    // Comparing whole lists checks the order and also that nothing extra was sent.
    EXPECT_EQ(calls, c.calls);
  }
}

// An object that was never connected returns the not-connected error from Calibrate itself.
TEST(Motion, CalibrateNotConnectedSendsNoFollowUp) {
  TZelvoControl c(nullptr);
  EXPECT_EQ(c.Calibrate(), kZvErrNotConnected);
}

// A controller whose axes move slowly, so that a move lasts while other
// threads work: through the controller object, and through the exports on a
// library index.
class SlowSim {
 protected:
  // The speed of 20 units per second makes a move of 1000 units last 50 s, well above the 10 s
  // limits used below. It must run before the server's path is asked for, as the pointer is empty
  // until then.
  void Start() { server = std::make_unique<simctl::PtyServer>(*simctl::FindModel("zv4"), 20.0); }
  // Waits until the controller has received `line`; false after 10 s.
  bool Received(const std::string& line) {
    // The steady clock keeps the limit at 10 s even if the system time is changed meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      for (const std::string& l : server->TakeReceived())
        if (l == line) return true;
      // A short pause between polls leaves processor time to the threads being tested.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // A move of 1000 units (50 s) waits for its end in another thread; a query
  // runs meanwhile, and an abort ends the move with 4009.
  void MoveQueryAbort(const std::function<int32_t()>& move, const std::function<int32_t(TDV4&)>& getPos,
                      const std::function<int32_t()>& abort) {
    // The launch policy is needed: a deferred call would not start until get(), and the awaited
    // line would not arrive.
    auto moving = std::async(std::launch::async, move);
    // The query must not start before the move is on its way. If this check fails, the function
    // returns, and the destructor of the future still waits for the move to end.
    ASSERT_TRUE(Received("!moa x 1000"));
    auto query = std::async(std::launch::async, [&] {
      // Starts at -1 so that a query which writes nothing fails the range check. An x from 0 to
      // below 1000 is a position before the target.
      TDV4 pos = V(-1, -1, -1, -1);
      return getPos(pos) == 0 && pos.x >= 0 && pos.x < 1000;
    });
    // A query held back until the end of the move would need close to 50 s and so miss this limit.
    ASSERT_EQ(query.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(query.get());
    // Waiting for zero seconds just asks for the state. Still running here means the query
    // finished during the move and not after it.
    EXPECT_EQ(moving.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(abort(), 0);
    // The move has most of its 50 s left, so an end within 10 s comes from the abort and not from
    // arrival. The abort call itself answers 0; the 4009 goes to the caller of the move.
    ASSERT_EQ(moving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(moving.get(), kZvErrAborted);
  }
  // Owned here and released last by both fixtures, so the connection is closed while the simulated
  // controller still exists.
  std::unique_ptr<simctl::PtyServer> server;
};

class MotionSlowSim : public ::testing::Test, public SlowSim {
 protected:
  void SetUp() override {
    // The server comes first because the connection record below needs its path.
    Start();
    ctl = std::make_unique<TZelvoControl>(nullptr);
    TZV_ControlInitPar par = apitest::SerialRecord(server->Path());
    ctl->ConnectEx(par);
    // ConnectEx reports its outcome in the record it is given. A fatal failure in SetUp keeps the
    // test body from running, so no move is tried without a connection.
    ASSERT_EQ(par.ErrorCode, 0);
  }
  void TearDown() override {
    // Disconnect, then drop the object, then the server: the other way round the disconnect would
    // talk to a controller that is gone.
    ctl->DisconnectB();
    ctl.reset();
    server.reset();
  }
  std::unique_ptr<TZelvoControl> ctl;
};

TEST_F(MotionSlowSim, QueryRunsWhileAMoveWaitsAndTheMoveEndsByAbort) {
  // The last argument makes the move wait for its end, without which there would be nothing to
  // abort. The three lambdas use one control object from different threads.
  MoveQueryAbort([this] { return ctl->MoveAbsSingleAxis(1, 1000.0, true); },
                 [this](TDV4& pos) { return ctl->GetPos(pos); }, [this] { return ctl->SetAbortFlag(); });
}

class MotionExportSlowSim : public apitest::ExportLibrary, public SlowSim {
 protected:
  void SetUp() override {
    Start();
    // The base class provides the ctl that is connected below and that the exports reach through
    // kX.
    apitest::ExportLibrary::SetUp();
    TZV_ControlInitPar par = apitest::SerialRecord(server->Path());
    ctl->ConnectEx(par);
    ASSERT_EQ(par.ErrorCode, 0);
  }
  void TearDown() override {
    // The base class finishes with the library while the server is still there; the server goes
    // afterwards.
    apitest::ExportLibrary::TearDown();
    server.reset();
  }
};

TEST_F(MotionExportSlowSim, QueryRunsWhileAMoveWaitsAndTheMoveEndsByAbort) {
  // Same scenario through the exports: 1 is the wait flag, and the position arrives through four
  // pointers into one TDV4. Nothing is captured, since kX identifies the controller.
  MoveQueryAbort([] { return pub::ZVX_MoveAbsSingleAxis(kX, 1, 1000.0, 1); },
                 [](TDV4& p) { return pub::ZVX_GetPos(kX, &p.x, &p.y, &p.z, &p.r); },
                 [] { return pub::ZVX_SetAbortFlag(kX); });
}

}  // namespace motion_test
