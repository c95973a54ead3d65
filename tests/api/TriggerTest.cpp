// Trigger outputs and position snapshots: what each operation sends to the
// simulated controller and gives back there, in demo mode and without a
// connection; what reaches the command set for the operations the
// interpreter leaves to the extended command set; the snapshot flags read
// back only from an exact 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace trigger_test {

using namespace apitest;


// What the simulated controller holds before the rows run: values no set
// operation writes.
const std::vector<std::pair<std::string, std::string>> kStored = {
    {"snsc", "3"},
    {"snsp", "1.5 -2 3 4"},
    {"snsa 2", "5 6 7 8.25"},
};

// In order: later rows read back what earlier ones set.  Operations the
// interpreter leaves to the extended command set send nothing and answer
// the base default.
std::vector<OpRow> TriggerRows() {
  using C = TZelvoControl;
  // The fields of a row are its name, the call, the lines it sends, then the answer with a
  // connection, in demo mode and without one. An answer is the return code, followed after a colon
  // by the outputs. The refused SetTrigger(3) sends nothing, so GetTrigger still finds the 1 of
  // the row before it. The two odd SetTriggerPar calls also leave no partial write behind: after
  // axis 2 went out as the letter y, GetTriggerPar still gives 2 1 3 1.5. Moving or inserting a
  // set row therefore changes what the get rows below it must expect.
  return {
      {"SetTrigger(1)", Call(&C::SetTrigger, 1), {"!trig 1"}, "0", "0", "4006"},
      {"SetTrigger(3)", Call(&C::SetTrigger, 3), {}, "4017", "0", "4006"},  // above the controller's limit
      {"GetTrigger", Read(&C::GetTrigger, -7), {"?trig"}, "0: 1", "0: 0", "4006: 0"},
      {"SetTriggerPar(2, 1, 3, 1.5)", Call(&C::SetTriggerPar, 2, 1, 3, 1.5),
       {"!triga y", "!trigm 1", "!trigs 3", "!trigd 1.5"}, "0", "0", "4006"},
      {"SetTriggerPar(2, 1, 3, NaN)", Call(&C::SetTriggerPar, 2, 1, 3, kNaN), {}, "4017", "0", "4006"},
      {"SetTriggerPar(5, 1, 3, 1.5)", Call(&C::SetTriggerPar, 5, 1, 3, 1.5), {}, "0", "0", "4006"},  // no letter
      {"SetTrigger_TwoPar(3, 2, 4, -0.25)", Call(&C::SetTrigger_TwoPar, 3, 2, 4, -0.25),
       {"!triga_two z", "!trigm_two 2", "!trigs_two 4", "!trigd_two -0.25"}, "0", "0", "4006"},
      {"GetTriggerPar",
       [](C& c) {
         // The outputs start at values that no state expects. An output the method leaves alone
         // would show up as -7 or -7.5, even in demo mode and without a connection, where the row
         // demands zeros.
         int32_t axis = -7, mode = -7, signal = -7;
         double distance = -7.5;
         // C++ leaves open the order in which the arguments of one call are evaluated. The outputs
         // therefore show the answer reliably only if Show takes them by reference and reads them
         // in its body, after the getter has run. The same holds for the other lambdas that pass a
         // call and its outputs together.
         return Show(c.GetTriggerPar(axis, mode, signal, distance), axis, mode, signal, distance);
       },
       {"?triga", "?trigm", "?trigs", "?trigd"}, "0: 2 1 3 1.5", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"GetTrigger_TwoPar",
       [](C& c) {
         // The second trigger has its own four fields with the ending _two. Both set rows run
         // before both get rows, so the expected 2 1 3 1.5 above and 3 2 4 -0.25 here also prove
         // that neither trigger overwrites the other. The axis goes out as z and must come back as
         // the number 3.
         int32_t axis = -7, mode = -7, signal = -7;
         double distance = -7.5;
         return Show(c.GetTrigger_TwoPar(axis, mode, signal, distance), axis, mode, signal, distance);
       },
       {"?triga_two", "?trigm_two", "?trigs_two", "?trigd_two"}, "0: 3 2 4 -0.25", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetTriggerSource(2)", Call(&C::SetTriggerSource, 2), {}, "0", "0", "4006"},
      {"GetTriggerSource", Read(&C::GetTriggerSource, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTrigger_TwoSource(2)", Call(&C::SetTrigger_TwoSource, 2), {}, "0", "0", "4006"},
      {"GetTrigger_TwoSource", Read(&C::GetTrigger_TwoSource, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTriggerHysterese(0.5)", Call(&C::SetTriggerHysterese, 0.5), {}, "0", "0", "4006"},
      {"GetTriggerHysterese", Read(&C::GetTriggerHysterese, -7.5), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTrigger_TwoHysterese(0.5)", Call(&C::SetTrigger_TwoHysterese, 0.5), {}, "0", "0", "4006"},
      {"GetTrigger_TwoHysterese", Read(&C::GetTrigger_TwoHysterese, -7.5), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTriggerPLength(10)", Call(&C::SetTriggerPLength, 10), {}, "0", "0", "4006"},
      {"GetTriggerPLength", Read(&C::GetTriggerPLength, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTrigger_TwoPLength(10)", Call(&C::SetTrigger_TwoPLength, 10), {}, "0", "0", "4006"},
      {"GetTrigger_TwoPLength", Read(&C::GetTrigger_TwoPLength, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTriggerPulsCount(4)", Call(&C::SetTriggerPulsCount, 4), {}, "0", "0", "4006"},
      {"GetTriggerPulsCount", Read(&C::GetTriggerPulsCount, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTrigger_TwoPulsCount(4)", Call(&C::SetTrigger_TwoPulsCount, 4), {}, "0", "0", "4006"},
      {"GetTrigger_TwoPulsCount", Read(&C::GetTrigger_TwoPulsCount, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetConfigurated", Call(&C::SetConfigurated, kFlags), {}, "0", "0", "4006"},
      // A flag set travels in UsedAxis, which starts as four True flags.
      {"GetConfigurated", Read(&C::GetConfigurated, kFlags), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 1 1 1 1"},
      {"SetStopMode(1)", Call(&C::SetStopMode, 1), {}, "0", "0", "4006"},
      {"GetStopMode", Read(&C::GetStopMode, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetStopSwitchOffDelay(100)", Call(&C::SetStopSwitchOffDelay, 100), {}, "0", "0", "4006"},
      {"GetStopSwitchOffDelay", Read(&C::GetStopSwitchOffDelay, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTriggerCount(4294967295)", Call(&C::SetTriggerCount, 4294967295u), {}, "0", "0", "4006"},
      {"GetTriggerCount", Read(&C::GetTriggerCount, 7u), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTrigCount(5)", Call(&C::SetTrigCount, 5), {}, "0", "0", "4006"},
      {"GetTrigCount", Read(&C::GetTrigCount, -7), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetTrigger_TwoCount(5)", Call(&C::SetTrigger_TwoCount, 5u), {}, "0", "0", "4006"},
      {"GetTrigger_TwoCount", Read(&C::GetTrigger_TwoCount, 7u), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetSnapShotSource([1, 2, 3, 4])", [](C& c) { return Show(c.SetSnapShotSource(TIntArray4{1, 2, 3, 4})); },
       {}, "0", "0", "4006"},
      {"SetSnapShotSource(2, 3)", [](C& c) { return Show(c.SetSnapShotSource(2, 3)); }, {}, "0", "0", "4006"},
      {"GetSnapShotSource", Read(&C::GetSnapShotSource, kInts), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetSnapshot(True)", Call(&C::SetSnapshot, true), {"!sns 1"}, "0", "0", "4006"},
      {"GetSnapshot", Read(&C::GetSnapshot, false), {"?sns"}, "0: 1", "0: 0", "4006: 0"},
      {"SetSnapshotPar(False, True)", Call(&C::SetSnapshotPar, false, true), {"!snsl 0", "!snsm 1"}, "0", "0",
       "4006"},
      {"GetSnapshotPar",
       [](C& c) {
         // Each flag starts as the opposite of what the connected controller answers: high must
         // change from true to 0, automatic from false to 1. A getter that ignores the answer
         // fails on both.
         bool high = true, automatic = false;
         // The first output belongs to snsl and the second to snsm, in the order of the queries.
         // As the row above stored 0 and 1, swapped outputs would show as 1 0.
         return Show(c.GetSnapshotPar(high, automatic), high, automatic);
       },
       {"?snsl", "?snsm"}, "0: 0 1", "0: 0 0", "4006: 0 0"},
      {"SetSnapshotFilter(20)", Call(&C::SetSnapshotFilter, 20), {"!snsf 20"}, "0", "0", "4006"},
      {"GetSnapshotFilter", Read(&C::GetSnapshotFilter, -7), {"?snsf"}, "0: 20", "0: 0", "4006: 0"},
      {"GetSnapshotCount", Read(&C::GetSnapshotCount, -7), {"?snsc"}, "0: 3", "0: 0", "4006: 0"},
      {"GetSnapshotPos", Read(&C::GetSnapshotPos, kVec), {"?snsp"}, "0: 1.5 -2 3 4", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"GetSnapshotPosArray(2)",
       [](C& c) {
         TDV4 v = kVec;
         // The index is part of the query text, so the simulated controller finds the answer under
         // the key "snsa 2" in kStored. Another index would need its own stored entry. The four
         // values differ from one another, which makes an exchanged axis visible.
         return Show(c.GetSnapshotPosArray(2, v), v);
       },
       {"?snsa 2"}, "0: 5 6 7 8.25", "0: 0 0 0 0", "4006: 0 0 0 0"},
  };
}

// The stored values are needed by the rows for the snapshot count, position and position array,
// since no row before them sets what they read. Changing kStored means changing the connected
// answers here and in the export table, which uses the same values.
APITEST_OP_TABLE(Trigger, TriggerRows, kStored)

// The command set's two integers count as set only when they are exactly 1.
TEST_F(TriggerSim, SnapshotFlagsReadBackOnlyFromAnExactOne) {
  // The values are picked to catch looser tests. A check for anything but 0 would take the 2 and
  // the -1 as set, and a check of the lowest bit would take the 3. The -1 matters because the
  // exported functions use it for true, while the command set does not. In each mixed case just
  // one flag is set, so exchanged flags are noticed too.
  const struct {
    const char* high;
    const char* automatic;
    const char* shown;
  } cases[] = {{"1", "1", "0: 1 1"}, {"2", "1", "0: 0 1"}, {"0", "-1", "0: 0 0"}, {"1", "3", "0: 1 0"}};
  // All cases run on one connection, each overwriting both stored fields, so no case depends on
  // the one before it.
  for (const auto& tc : cases) {
    // The trace adds the raw pair, such as "2 1", to a failure message, because the line number
    // alone is the same for each case.
    SCOPED_TRACE(std::string(tc.high) + " " + tc.automatic);
    // The texts are put straight into the simulated controller. SetSnapshotPar takes two bools and
    // could not produce a 2, a 3 or a -1.
    server->SetStored("snsl", tc.high);
    server->SetStored("snsm", tc.automatic);
    // The flags are declared inside the loop, so a 1 from an earlier case cannot pass for the
    // answer of a later one.
    bool high = false, automatic = false;
    EXPECT_EQ(Show(ctl->GetSnapshotPar(high, automatic), high, automatic), tc.shown);
    // Exactly two lines are expected on every pass, so Sent() has to give only what was sent since
    // it was last asked. Leaving this check out of the loop would let the queries of several cases
    // pile up. It also fixes the order, snsl before snsm, and rules out a further query.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"?snsl", "?snsm"}));
  }
}

// What reaches the command set: every operation the interpreter leaves to the
// extended command set, and those that spread over several fields.
class TriggerRecorded : public apitest::RecordedControl {};

// Here the operations run against a recording command set in place of the simulated controller.
// This covers what the tables cannot see: an operation that sends no line can still be checked for
// the arguments it hands down and for the way its answer comes back up.
TEST_F(TriggerRecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  using C = TZelvoControl;
  using R = RecordingCommandSet;
  // A row holds its name, a step that prepares the answer, the call, the text expected in the
  // record and the answer expected from the call. Set operations have an empty preparing step. The
  // prepared answers differ between the getters, for example 11 and 12 for the two sources and 13
  // and 14 for the two pulse lengths, so a getter wired to its neighbour's operation fails. The
  // two overloads of SetSnapShotSource are told apart by their recorded names: the one with two
  // integers is expected as SetSNapShotSource, and that spelling has to be kept in the row.
  Check({
      {"SetTriggerPar", {}, Call(&C::SetTriggerPar, 2, 1, 3, 1.5), "SetTriggerPar(2, 1, 3, 1.5)", "0"},
      {"GetTriggerPar",
       [](R& s) {
         // Outputs are set by position, 0 to 3, in the order axis, mode, signal, distance. The
         // axis is a plain 3 here and not a letter, so the letters seen in the tables arise below
         // this level.
         s.SetOutput(StOp::GetTriggerPar, 0, int32_t{3});
         s.SetOutput(StOp::GetTriggerPar, 1, int32_t{2});
         // A negative value shows that the sign survives the way back. It must come out as -1 and
         // not as a large unsigned number.
         s.SetOutput(StOp::GetTriggerPar, 2, int32_t{-1});
         // The distance is the one output of type double. The 0.5 would be lost if it were handled
         // as an integer like the other three.
         s.SetOutput(StOp::GetTriggerPar, 3, 0.5);
       },
       [](C& c) {
         // All outputs start at 0, so each of the expected values 3 2 -1 0.5 must have been
         // written by the call. The record shows four zeros for the arguments, not the prepared
         // answers, because it notes what went in.
         int32_t axis = 0, mode = 0, signal = 0;
         double distance = 0;
         return Show(c.GetTriggerPar(axis, mode, signal, distance), axis, mode, signal, distance);
       },
       "GetTriggerPar(0, 0, 0, 0)", "0: 3 2 -1 0.5"},
      {"SetTriggerSource(2)", {}, Call(&C::SetTriggerSource, 2), "SetTriggerSource(2)", "0"},
      {"GetTriggerSource", [](R& s) { s.SetResult(StOp::GetTriggerSource, int32_t{11}); },
       Read(&C::GetTriggerSource, 0), "GetTriggerSource()", "0: 11"},
      {"SetTrigger_TwoSource(3)", {}, Call(&C::SetTrigger_TwoSource, 3), "SetTrigger_TwoSource(3)", "0"},
      {"GetTrigger_TwoSource", [](R& s) { s.SetResult(StOp::GetTrigger_TwoSource, int32_t{12}); },
       Read(&C::GetTrigger_TwoSource, 0), "GetTrigger_TwoSource()", "0: 12"},
      {"SetTriggerHysterese(0.5)", {}, Call(&C::SetTriggerHysterese, 0.5), "SetTriggerHysterese(0.5)", "0"},
      {"GetTriggerHysterese", [](R& s) { s.SetResult(StOp::GetTriggerHysterese, 0.125); },
       Read(&C::GetTriggerHysterese, 0.0), "GetTriggerHysterese()", "0: 0.125"},
      {"SetTrigger_TwoHysterese(0.75)", {}, Call(&C::SetTrigger_TwoHysterese, 0.75),
       "SetTrigger_TwoHysterese(0.75)", "0"},
      {"GetTrigger_TwoHysterese", [](R& s) { s.SetResult(StOp::GetTrigger_TwoHysterese, 0.375); },
       Read(&C::GetTrigger_TwoHysterese, 0.0), "GetTrigger_TwoHysterese()", "0: 0.375"},
      {"SetTriggerPLength(10)", {}, Call(&C::SetTriggerPLength, 10), "SetTriggerPLength(10)", "0"},
      {"GetTriggerPLength", [](R& s) { s.SetResult(StOp::GetTriggerPLength, int32_t{13}); },
       Read(&C::GetTriggerPLength, 0), "GetTriggerPLength()", "0: 13"},
      {"SetTrigger_TwoPLength(11)", {}, Call(&C::SetTrigger_TwoPLength, 11), "SetTrigger_TwoPLength(11)", "0"},
      {"GetTrigger_TwoPLength", [](R& s) { s.SetResult(StOp::GetTrigger_TwoPLength, int32_t{14}); },
       Read(&C::GetTrigger_TwoPLength, 0), "GetTrigger_TwoPLength()", "0: 14"},
      {"SetTriggerPulsCount(4)", {}, Call(&C::SetTriggerPulsCount, 4), "SetTriggerPulsCount(4)", "0"},
      {"GetTriggerPulsCount", [](R& s) { s.SetResult(StOp::GetTriggerPulsCount, int32_t{15}); },
       Read(&C::GetTriggerPulsCount, 0), "GetTriggerPulsCount()", "0: 15"},
      {"SetTrigger_TwoPulsCount(5)", {}, Call(&C::SetTrigger_TwoPulsCount, 5), "SetTrigger_TwoPulsCount(5)", "0"},
      {"GetTrigger_TwoPulsCount", [](R& s) { s.SetResult(StOp::GetTrigger_TwoPulsCount, int32_t{16}); },
       Read(&C::GetTrigger_TwoPulsCount, 0), "GetTrigger_TwoPulsCount()", "0: 16"},
      {"SetConfigurated", {}, Call(&C::SetConfigurated, kFlags), "SetConfigurated(1 0 1 0)", "0"},
      {"GetConfigurated", [](R& s) { s.SetResult(StOp::GetConfigurated, TBOV4{false, true, false, true}); },
       Read(&C::GetConfigurated, TBOV4{}), "GetConfigurated()", "0: 0 1 0 1"},
      {"SetStopMode(1)", {}, Call(&C::SetStopMode, 1), "SetStopMode(1)", "0"},
      {"GetStopMode", [](R& s) { s.SetResult(StOp::GetStopMode, int32_t{17}); }, Read(&C::GetStopMode, 0),
       "GetStopMode()", "0: 17"},
      {"SetStopSwitchOffDelay(100)", {}, Call(&C::SetStopSwitchOffDelay, 100), "SetStopSwitchOffDelay(100)", "0"},
      {"GetStopSwitchOffDelay", [](R& s) { s.SetResult(StOp::GetStopSwitchOffDelay, int32_t{18}); },
       Read(&C::GetStopSwitchOffDelay, 0), "GetStopSwitchOffDelay()", "0: 18"},
      // The counters are unsigned all the way through the 64-bit field.
      {"SetTriggerCount(4294967295)", {}, Call(&C::SetTriggerCount, 4294967295u), "SetTriggerCount(4294967295)",
       "0"},
      {"GetTriggerCount", [](R& s) { s.SetResult(StOp::GetTriggerCount, uint32_t{4000000000u}); },
       Read(&C::GetTriggerCount, 0u), "GetTriggerCount()", "0: 4000000000"},
      {"SetTrigCount(5)", {}, Call(&C::SetTrigCount, 5), "SetTrigCount(5)", "0"},
      {"GetTrigCount", [](R& s) { s.SetResult(StOp::GetTrigCount, int32_t{-19}); }, Read(&C::GetTrigCount, 0),
       "GetTrigCount()", "0: -19"},
      {"SetTrigger_TwoCount(4000000001)", {}, Call(&C::SetTrigger_TwoCount, 4000000001u),
       "SetTrigger_TwoCount(4000000001)", "0"},
      {"GetTrigger_TwoCount", [](R& s) { s.SetResult(StOp::GetTrigger_TwoCount, uint32_t{4294967295u}); },
       Read(&C::GetTrigger_TwoCount, 0u), "GetTrigger_TwoCount()", "0: 4294967295"},
      {"SetSnapShotSource([1, 2, 3, 4])", {}, [](C& c) { return Show(c.SetSnapShotSource(TIntArray4{1, 2, 3, 4})); },
       "SetSnapShotSource(1 2 3 4)", "0"},
      {"SetSnapShotSource(2, 3)", {}, [](C& c) { return Show(c.SetSnapShotSource(2, 3)); },
       "SetSNapShotSource(2, 3)", "0"},
      {"GetSnapShotSource", [](R& s) { s.SetResult(StOp::GetSnapShotSource, TIntArray4{4, 3, 2, 1}); },
       Read(&C::GetSnapShotSource, TIntArray4{}), "GetSnapShotSource()", "0: 4 3 2 1"},
      {"SetSnapshotPar(False, True)", {}, Call(&C::SetSnapshotPar, false, true), "SetSnapshotPar(0, 1)", "0"},
      {"GetSnapshotPar",
       [](R& s) {
         // The command set answers integers and the control object turns them into bools. The 2
         // must become 0 and the 1 must become 1, so the rule of the exact 1 is applied above the
         // command set and holds for any command set behind it.
         s.SetOutput(StOp::GetSnapshotPar, 0, int32_t{2});
         s.SetOutput(StOp::GetSnapshotPar, 1, int32_t{1});
       },
       [](C& c) {
         // The true in high must not travel down: the record expects GetSnapshotPar(0, 0) whatever
         // the caller's variables held. It also makes the expected 0 a real change.
         bool high = true, automatic = false;
         return Show(c.GetSnapshotPar(high, automatic), high, automatic);
       },
       "GetSnapshotPar(0, 0)", "0: 0 1"},
      {"GetSnapshotPosArray(2)", [](R& s) { s.SetResult(StOp::GetSnapshotPosArray, TDV4{{1, 2, 3, 4}}); },
       [](C& c) {
         // The caller receives the position through a reference, but the command set returns it as
         // its result, which is why the row prepares it with SetResult and not with SetOutput.
         // Only the index 2 appears in the record.
         TDV4 v{};
         return Show(c.GetSnapshotPosArray(2, v), v);
       },
       "GetSnapshotPosArray(2)", "0: 1 2 3 4"},
  });
}

// The same rows at the exported functions: each export of these operations
// on a controller index of the library.  Flags come out as -1 and 0.
std::vector<OpRow> TriggerExportRows() {
  using C = TZelvoControl;
  using namespace pub;
  // Wire lines and return codes match the method table where the export adds no conversion of its
  // own. The trigger has two forms: the one with the underscore passes the number through, so 3 is
  // refused with 4017 and the read gives 1, while the other treats it as a flag, so 3 goes out as
  // 1 and the read gives -1. All accepted trigger rows leave a 1 behind, which both reads rely on.
  // Without a connection, ZVX_GetConfigurated gives -1 four times, the exported form of the 1 1 1
  // 1 that the method gives.
  return {
      {"ZVX_SetTrigger_(1)", XCall(&ZVX_SetTrigger_, 1), {"!trig 1"}, "0", "0", "4006"},
      {"ZVX_SetTrigger(1)", XCall(&ZVX_SetTrigger, 1), {"!trig 1"}, "0", "0", "4006"},
      {"ZVX_SetTrigger_(3)", XCall(&ZVX_SetTrigger_, 3), {}, "4017", "0", "4006"},
      // This export passes any value other than 0 on as 1.
      {"ZVX_SetTrigger(3)", XCall(&ZVX_SetTrigger, 3), {"!trig 1"}, "0", "0", "4006"},
      {"ZVX_GetTrigger_", XRead(&ZVX_GetTrigger_), {"?trig"}, "0: 1", "0: 0", "4006: 0"},
      {"ZVX_GetTrigger", XRead(&ZVX_GetTrigger), {"?trig"}, "0: -1", "0: 0", "4006: 0"},
      {"ZVX_SetTriggerPar(2, 1, 3, 1.5)", XCall(&ZVX_SetTriggerPar, 2, 1, 3, 1.5), {"!triga y", "!trigm 1", "!trigs 3", "!trigd 1.5"}, "0", "0", "4006"},
      {"ZVX_SetTriggerPar(2, 1, 3, NaN)", XCall(&ZVX_SetTriggerPar, 2, 1, 3, kNaN), {}, "4017", "0", "4006"},
      {"ZVX_SetTriggerPar(5, 1, 3, 1.5)", XCall(&ZVX_SetTriggerPar, 5, 1, 3, 1.5), {}, "0", "0", "4006"},
      {"ZVX_SetTrigger_TwoPar(3, 2, 4, -0.25)", XCall(&ZVX_SetTrigger_TwoPar, 3, 2, 4, -0.25), {"!triga_two z", "!trigm_two 2", "!trigs_two 4", "!trigd_two -0.25"}, "0", "0", "4006"},
      {"ZVX_GetTriggerPar",
       [](C&) {
         // The starting values serve the same purpose as in the method table: a pointer the export
         // never writes through keeps its -7 or -7.5 and fails the row in all three states.
         int32_t axis = -7, mode = -7, signal = -7;
         double distance = -7.5;
         // The export finds its controller by the index kX, which is why the lambda leaves its C&
         // parameter unnamed. The outputs go by pointer, in the same order as the references of
         // the method.
         return Show(ZVX_GetTriggerPar(kX, &axis, &mode, &signal, &distance), axis, mode, signal, distance);
       },
       {"?triga", "?trigm", "?trigs", "?trigd"}, "0: 2 1 3 1.5", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetTrigger_TwoPar",
       [](C&) {
         // These reads again follow both set rows, so they check that the exports keep the two
         // triggers apart as the methods do.
         int32_t axis = -7, mode = -7, signal = -7;
         double distance = -7.5;
         return Show(ZVX_GetTrigger_TwoPar(kX, &axis, &mode, &signal, &distance), axis, mode, signal, distance);
       },
       {"?triga_two", "?trigm_two", "?trigs_two", "?trigd_two"}, "0: 3 2 4 -0.25", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"ZVX_SetTriggerSource(2)", XCall(&ZVX_SetTriggerSource, 2), {}, "0", "0", "4006"},
      {"ZVX_GetTriggerSource", XRead(&ZVX_GetTriggerSource), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTrigger_TwoSource(2)", XCall(&ZVX_SetTrigger_TwoSource, 2), {}, "0", "0", "4006"},
      {"ZVX_GetTrigger_TwoSource", XRead(&ZVX_GetTrigger_TwoSource), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTriggerHysterese(0.5)", XCall(&ZVX_SetTriggerHysterese, 0.5), {}, "0", "0", "4006"},
      {"ZVX_GetTriggerHysterese", XRead(&ZVX_GetTriggerHysterese), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTrigger_TwoHysterese(0.5)", XCall(&ZVX_SetTrigger_TwoHysterese, 0.5), {}, "0", "0", "4006"},
      {"ZVX_GetTrigger_TwoHysterese", XRead(&ZVX_GetTrigger_TwoHysterese), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTriggerPLength(10)", XCall(&ZVX_SetTriggerPLength, 10), {}, "0", "0", "4006"},
      {"ZVX_GetTriggerPLength", XRead(&ZVX_GetTriggerPLength), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTrigger_TwoPLength(10)", XCall(&ZVX_SetTrigger_TwoPLength, 10), {}, "0", "0", "4006"},
      {"ZVX_GetTrigger_TwoPLength", XRead(&ZVX_GetTrigger_TwoPLength), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTriggerPulsCount(4)", XCall(&ZVX_SetTriggerPulsCount, 4), {}, "0", "0", "4006"},
      {"ZVX_GetTriggerPulsCount", XRead(&ZVX_GetTriggerPulsCount), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTrigger_TwoPulsCount(4)", XCall(&ZVX_SetTrigger_TwoPulsCount, 4), {}, "0", "0", "4006"},
      {"ZVX_GetTrigger_TwoPulsCount", XRead(&ZVX_GetTrigger_TwoPulsCount), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetConfigurated", XCall(&ZVX_SetConfigurated, -1, 0, -1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetConfigurated", XRead4(&ZVX_GetConfigurated), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_SetStopMode(1)", XCall(&ZVX_SetStopMode, 1), {}, "0", "0", "4006"},
      {"ZVX_GetStopMode", XRead(&ZVX_GetStopMode), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetStopSwitchOffDelay(100)", XCall(&ZVX_SetStopSwitchOffDelay, 100), {}, "0", "0", "4006"},
      {"ZVX_GetStopSwitchOffDelay", XRead(&ZVX_GetStopSwitchOffDelay), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTriggerCount(4294967295)", XCall(&ZVX_SetTriggerCount, 4294967295u), {}, "0", "0", "4006"},
      {"ZVX_GetTriggerCount", XRead(&ZVX_GetTriggerCount), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTrigCount(5)", XCall(&ZVX_SetTrigCount, 5), {}, "0", "0", "4006"},
      {"ZVX_GetTrigCount", XRead(&ZVX_GetTrigCount), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetTrigger_TwoCount(5)", XCall(&ZVX_SetTrigger_TwoCount, 5u), {}, "0", "0", "4006"},
      {"ZVX_GetTrigger_TwoCount", XRead(&ZVX_GetTrigger_TwoCount), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetSnapShotSource(1, 2, 3, 4)", XCall(&ZVX_SetSnapShotSource, 1, 2, 3, 4), {}, "0", "0", "4006"},
      {"ZVX_SetSnapShotSource_(2, 3)", XCall(&ZVX_SetSnapShotSource_, 2, 3), {}, "0", "0", "4006"},
      {"ZVX_GetSnapShotSource", XRead4(&ZVX_GetSnapShotSource), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetSnapshot(True)", XCall(&ZVX_SetSnapshot, -1), {"!sns 1"}, "0", "0", "4006"},
      {"ZVX_GetSnapshot", XRead(&ZVX_GetSnapshot), {"?sns"}, "0: -1", "0: 0", "4006: 0"},
      {"ZVX_SetSnapshotPar(False, True)", XCall(&ZVX_SetSnapshotPar, 0, -1), {"!snsl 0", "!snsm 1"}, "0", "0", "4006"},
      {"ZVX_GetSnapshotPar",
       [](C&) {
         // The exported flags are 32-bit integers, not bools. Starting at -7, which is neither
         // form of a flag, exposes an output left alone even where 0 is expected.
         int32_t high = -7, automatic = -7;
         // The automatic flag makes the full round here: the set row passes -1, the wire carries
         // "!snsm 1", and the 1 read back comes out as -1.
         return Show(ZVX_GetSnapshotPar(kX, &high, &automatic), high, automatic);
       },
       {"?snsl", "?snsm"}, "0: 0 -1", "0: 0 0", "4006: 0 0"},
      {"ZVX_SetSnapshotFilter(20)", XCall(&ZVX_SetSnapshotFilter, 20), {"!snsf 20"}, "0", "0", "4006"},
      {"ZVX_GetSnapshotFilter", XRead(&ZVX_GetSnapshotFilter), {"?snsf"}, "0: 20", "0: 0", "4006: 0"},
      {"ZVX_GetSnapshotCount", XRead(&ZVX_GetSnapshotCount), {"?snsc"}, "0: 3", "0: 0", "4006: 0"},
      {"ZVX_GetSnapshotPos", XRead4(&ZVX_GetSnapshotPos), {"?snsp"}, "0: 1.5 -2 3 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetSnapshotPosArray(2)",
       [](C&) {
         // The export splits the position into four separate doubles where the method fills one
         // TDV4. The stored 5 6 7 8.25 are all different, so two exchanged pointers would be seen.
         double x = -7.5, y = -7.5, z = -7.5, a = -7.5;
         return Show(ZVX_GetSnapshotPosArray(kX, 2, &x, &y, &z, &a), x, y, z, a);
       },
       {"?snsa 2"}, "0: 5 6 7 8.25", "0: 0 0 0 0", "4006: 0 0 0 0"},
  };
}

// The exports get the same stored values as the methods, so the count, position and array rows
// expect the same numbers in both tables.
APITEST_EXPORT_TABLE(Trigger, TriggerExportRows, kStored)

}  // namespace trigger_test
