// The exported functions of the motion and axis-parameter operations, each
// through its frame: what reaches the simulated controller and what comes
// back, and what a controller that is not connected gives.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "common/NumberText.h"
#include "tools/SimController.h"

namespace {

using namespace pub;

// "result" or "result: value value ..."
std::string Shown(int32_t result, const std::vector<std::string>& values = {}) {
  // Without values the text is the bare result, such as "4006"; with values it is "0: 1 2 3 4".
  // One string thus checks the result and every output in a single comparison.
  std::string s = numtext::Int(result);
  for (size_t i = 0; i < values.size(); ++i) s += (i ? " " : ": ") + values[i];
  return s;
}
std::string Num(double v) { return numtext::General(v); }

using Run = std::function<std::string(int32_t index)>;

// A function whose parameters after the index are all inputs.
template <class... P, class... A>
Run Call(int32_t (*fn)(int32_t, P...), A... args) {
  // The parameter types P come from the export and the argument types A from the call, so a row
  // can write plain 1 where the export takes a double; the cast converts it. The arguments are
  // captured by value because the row runs long after this function has returned.
  return [=](int32_t i) { return Shown(fn(i, static_cast<P>(args)...)); };
}
// One integer or flag output, starting at 99.
Run ReadInt(int32_t (*fn)(int32_t, int32_t*)) {
  return [=](int32_t i) {
    // No row expects 99, so an export that leaves its output unwritten is caught even when its
    // result is right. The other numeric readers start at 99 for the same reason.
    int32_t v = 99;
    const int32_t r = fn(i, &v);
    return Shown(r, {numtext::Int(v)});
  };
}
Run ReadDouble(int32_t (*fn)(int32_t, double*)) {
  return [=](int32_t i) {
    double v = 99;
    const int32_t r = fn(i, &v);
    return Shown(r, {Num(v)});
  };
}
Run ReadVector(int32_t (*fn)(int32_t, double*, double*, double*, double*)) {
  return [=](int32_t i) {
    // The four outputs are shown in the order x, y, z, a, the same order as the arguments of the
    // four-axis setters, so a swapped axis shows in the read-back.
    double x = 99, y = 99, z = 99, a = 99;
    const int32_t r = fn(i, &x, &y, &z, &a);
    return Shown(r, {Num(x), Num(y), Num(z), Num(a)});
  };
}
Run ReadInts(int32_t (*fn)(int32_t, int32_t*, int32_t*, int32_t*, int32_t*)) {
  return [=](int32_t i) {
    int32_t v[4] = {99, 99, 99, 99};
    const int32_t r = fn(i, &v[0], &v[1], &v[2], &v[3]);
    return Shown(r, {numtext::Int(v[0]), numtext::Int(v[1]), numtext::Int(v[2]), numtext::Int(v[3])});
  };
}
// Text outputs into a buffer of 15 characters and a zero.
Run ReadText(int32_t (*fn)(int32_t, char*, int32_t)) {
  return [=](int32_t i) {
    // The export is told 15, which leaves the sixteenth place for the closing zero. The buffer
    // starts as "old" so that the '' expected without a connection proves that the export emptied
    // it. The quotes make a trailing carriage return or an empty text visible in a row.
    char buf[16] = "old";
    const int32_t r = fn(i, buf, 15);
    return Shown(r, {"'" + std::string(buf) + "'"});
  };
}
Run ReadWide(int32_t (*fn)(int32_t, char16_t*, int32_t)) {
  return [=](int32_t i) {
    char16_t buf[16] = u"old";
    const int32_t r = fn(i, buf, 15);
    // Each UTF-16 unit is narrowed to one char, which is enough because the expected status texts
    // are plain ASCII. The wide rows can then expect the same strings as their narrow partners.
    const std::u16string w(buf);
    return Shown(r, {"'" + std::string(w.begin(), w.end()) + "'"});
  };
}

// One row serves both tests: the connected one compares sim and wire, the unconnected one compares
// offline only. An empty wire list is a check as well: SetRoomVel must return 0 without sending a
// line, and GetRoomVel then reads 0.
struct ExportRow {
  const char* call;
  Run run;
  std::vector<std::string> wire;  // lines the simulated controller receives
  std::string sim;                // result and outputs against it
  std::string offline;            // on a controller that is not connected
};

// In order on one connection: later rows read back what earlier ones set.
// The model has four axes and no TVR outputs.
std::vector<ExportRow> Rows() {
  // Inserting or moving a row can change what later rows read. The second GetPos shows this: 5 6 7
  // 8 plus 1 -1 0.5 0 gives 6 5 7.5 8; the two partly selected moves send nothing; the move of all
  // axes gives 10 20 30 40; z goes to 5 and x back by 1.5, which leaves 8.5 20 5 40. Axis masks
  // count x as bit 0, so 5 becomes "1 0 1 0" and 7 becomes "1 1 1 0".
  const std::string ok = "0", off = "4006";
  return {
      {"SetPos", Call(ZVX_SetPos, 1, 2, 3, 4), {"!pos 1 2 3 4"}, ok, off},
      {"GetPos", ReadVector(ZVX_GetPos), {"?pos"}, "0: 1 2 3 4", "4006: 0 0 0 0"},
      {"MoveAbs", Call(ZVX_MoveAbs, 5, 6, 7, 8, 1), {"!moa 5 6 7 8"}, ok, off},
      {"MoveRel", Call(ZVX_MoveRel, 1, -1, 0.5, 0, 1), {"!mor 1 -1 0.5000 0"}, ok, off},
      {"MoveAbsSel(X, Z)", Call(ZVX_MoveAbsSel, 10, 20, 30, 40, 1, 1, 0, 1, 0), {}, ok, off},
      {"MoveRelSel(X, Z)", Call(ZVX_MoveRelSel, 1, 2, 3, 4, 0, 1, 0, 1, 0), {}, ok, off},
      {"MoveAbsSel(all)", Call(ZVX_MoveAbsSel, 10, 20, 30, 40, 1, 1, 1, 1, 1), {"!moa 10 20 30 40"}, ok, off},
      {"MoveAbsSingleAxis", Call(ZVX_MoveAbsSingleAxis, 3, 5.0, 1), {"!moa z 5"}, ok, off},
      {"MoveRelSingleAxis", Call(ZVX_MoveRelSingleAxis, 1, -1.5, 1), {"!mor x -1.5000"}, ok, off},
      {"GetPos", ReadVector(ZVX_GetPos), {"?pos"}, "0: 8.5 20 5 40", "4006: 0 0 0 0"},
      {"MoveAbsTVRO", Call(ZVX_MoveAbsTVRO, 1, 2, 3, 4, 0), {"!tvroautostatus 0", "!tvromoa"}, ok, off},
      {"MoveRelTVRO", Call(ZVX_MoveRelTVRO, 1, 2, 3, 4, 0), {"!tvromor"}, ok, off},
      {"MoveAbsTVROSingleAxis", Call(ZVX_MoveAbsTVROSingleAxis, 2, 2.5, 0), {"!tvromoa y 2.5"}, ok, off},
      {"MoveRelTVROSingleAxis", Call(ZVX_MoveRelTVROSingleAxis, 1, 1.5, 0), {"!tvromor x 1.5"}, ok, off},
      {"SetPosTVRO", Call(ZVX_SetPosTVRO, 1, 2, 3, 4), {"!tvropos"}, ok, off},
      {"GetPosTVRO", ReadVector(ZVX_GetPosTVRO), {"?tvropos"}, "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"GetStatusTVRO", ReadText(ZVX_GetStatusTVRO), {"?tvrostatus"}, "0: '@@@@\r'", "4006: ''"},
      {"GetStatusTVROW", ReadWide(ZVX_GetStatusTVROW), {"?tvrostatus"}, "0: '@@@@\r'", "4006: ''"},
      {"Calibrate", Call(ZVX_Calibrate), {"?axis", "!cal"}, ok, off},
      {"RMeasure", Call(ZVX_RMeasure), {"?axis", "!rm"}, ok, off},
      {"CalibrateEx", Call(ZVX_CalibrateEx, 2), {"!cal y"}, ok, off},
      {"RMeasureEx", Call(ZVX_RMeasureEx, 1), {"!rm x"}, ok, off},
      {"SetAutoStateCheck", Call(ZVX_SetAutoStateCheck, 1), {}, ok, off},
      {"GetAutoStateCheck", ReadInt(ZVX_GetAutoStateCheck), {}, "0: -1", "4006: 0"},
      {"SetAutoLimitAfterCalibRM", Call(ZVX_SetAutoLimitAfterCalibRM, 5), {"!nosetlimit 1 0 1 0"}, ok, off},
      {"GetAutoLimitAfterCalibRM", ReadInt(ZVX_GetAutoLimitAfterCalibRM), {"?nosetlimit"}, "0: 5", "4006: 0"},
      {"ClearPos", Call(ZVX_ClearPos, 3), {"!clearpos x", "!clearpos y"}, ok, off},
      {"GetStatus", ReadText(ZVX_GetStatus), {"?status"}, "0: 'OK\r'", "4006: ''"},
      {"GetStatusW", ReadWide(ZVX_GetStatusW), {"?status"}, "0: 'OK\r'", "4006: ''"},
      {"GetStatusAxis", ReadText(ZVX_GetStatusAxis), {"?statusaxis"}, "0: '@@@@'", "4006: ''"},
      {"GetStatusAxisW", ReadWide(ZVX_GetStatusAxisW), {"?statusaxis"}, "0: '@@@@'", "4006: ''"},
      // 16 characters into 15 and a zero.
      {"GetStatusLimit", ReadText(ZVX_GetStatusLimit), {"?statuslimit"}, "0: 'AAAADDDD-------'", "4006: ''"},
      {"GetStatusLimitW", ReadWide(ZVX_GetStatusLimitW), {"?statuslimit"}, "0: 'AAAADDDD-------'", "4006: ''"},
      {"StopAxes", Call(ZVX_StopAxes), {"a"}, ok, off},
      {"MoveSequence", Call(ZVX_MoveSequence, 1, 0), {"!mss 1"}, ok, off},
      {"SetAutoStatus", Call(ZVX_SetAutoStatus, 0), {"!autostatus 0"}, ok, off},
      {"MoveRelShort", Call(ZVX_MoveRelShort), {"!autostatus 3", "m"}, ok, off},
      {"SetInputTrigMove", Call(ZVX_SetInputTrigMove, 1, 0), {"!autostatus 0", "!itm 1"}, ok, off},
      {"GetInputTrigMove", ReadInt(ZVX_GetInputTrigMove), {"?itm"}, "0: 1", "4006: 0"},

      {"SetPitch", Call(ZVX_SetPitch, 1, 2, 0.5, 4), {"!pitch 1 2 0.5 4"}, ok, off},
      {"GetPitch", ReadVector(ZVX_GetPitch), {"?pitch"}, "0: 1 2 0.5 4", "4006: 0 0 0 0"},
      {"SetTVROutPitch", Call(ZVX_SetTVROutPitch, 1, 2, 3, 4), {"!tvropitch"}, ok, off},
      {"GetTVROutPitch", ReadVector(ZVX_GetTVROutPitch), {"?tvropitch"}, "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetActiveAxes", Call(ZVX_SetActiveAxes, 7), {"!axis 1 1 1 0"}, ok, off},
      {"GetActiveAxes", ReadInt(ZVX_GetActiveAxes), {"?axis"}, "0: 7", "4006: 0"},
      {"SetSwChange", Call(ZVX_SetSwChange, 3), {}, ok, off},
      {"GetSwChange", ReadInt(ZVX_GetSwChange), {}, "0: 0", "4006: 0"},
      {"SetVel", Call(ZVX_SetVel, 10, 20.25, 30, 41), {"!vel 10 20.3 30 41"}, ok, off},
      {"SetVelSingleAxis", Call(ZVX_SetVelSingleAxis, 2, 100.0), {"!vel y 40"}, ok, off},
      {"GetVel", ReadVector(ZVX_GetVel), {"?vel"}, "0: 10 40 30 41", "4006: 0 0 0 0"},
      {"SetAccel", Call(ZVX_SetAccel, 1, 2, 3, 24), {"!accel 1 2 3 24"}, ok, off},
      {"SetAccelSingleAxis", Call(ZVX_SetAccelSingleAxis, 1, 50.0), {"!accel x 20"}, ok, off},
      {"GetAccel", ReadVector(ZVX_GetAccel), {"?accel"}, "0: 20 2 3 24", "4006: 0 0 0 0"},
      {"SetRoomAccelJerk", Call(ZVX_SetRoomAccelJerk, 1.5), {}, ok, off},
      {"GetRoomAccelJerk", ReadDouble(ZVX_GetRoomAccelJerk), {}, "0: 0", "4006: 0"},
      {"SetRoomDecelJerk", Call(ZVX_SetRoomDecelJerk, 1.5), {}, ok, off},
      {"GetRoomDecelJerk", ReadDouble(ZVX_GetRoomDecelJerk), {}, "0: 0", "4006: 0"},
      {"SetRoomStopJerk", Call(ZVX_SetRoomStopJerk, 1.5), {}, ok, off},
      {"GetRoomStopJerk", ReadDouble(ZVX_GetRoomStopJerk), {}, "0: 0", "4006: 0"},
      {"SetRoomAccel", Call(ZVX_SetRoomAccel, 1.5), {}, ok, off},
      {"GetRoomAccel", ReadDouble(ZVX_GetRoomAccel), {}, "0: 0", "4006: 0"},
      {"SetRoomDecel", Call(ZVX_SetRoomDecel, 1.5), {}, ok, off},
      {"GetRoomDecel", ReadDouble(ZVX_GetRoomDecel), {}, "0: 0", "4006: 0"},
      {"SetRoomStopDecel", Call(ZVX_SetRoomStopDecel, 1.5), {}, ok, off},
      {"GetRoomStopDecel", ReadDouble(ZVX_GetRoomStopDecel), {}, "0: 0", "4006: 0"},
      {"SetRoomVel", Call(ZVX_SetRoomVel, 1.5), {}, ok, off},
      {"GetRoomVel", ReadDouble(ZVX_GetRoomVel), {}, "0: 0", "4006: 0"},
      {"SetVelTVRO", Call(ZVX_SetVelTVRO, 1, 2, 3, 4), {"!tvrov"}, ok, off},
      {"SetVelSingleAxisTVRO", Call(ZVX_SetVelSingleAxisTVRO, 1, 1000.0), {"!tvrov x 1000"}, ok, off},
      {"GetVelTVRO", ReadVector(ZVX_GetVelTVRO), {"?tvrov"}, "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetAccelTVRO", Call(ZVX_SetAccelTVRO, 1, 2, 3, 4), {"!tvroa"}, ok, off},
      {"SetAccelSingleAxisTVRO", Call(ZVX_SetAccelSingleAxisTVRO, 2, 500.0), {"!tvroa y 500"}, ok, off},
      {"GetAccelTVRO", ReadVector(ZVX_GetAccelTVRO), {"?tvroa"}, "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetReduction", Call(ZVX_SetReduction, 1, 2, 3, 4), {"!reduction 1 2 3 4"}, ok, off},
      {"GetReduction", ReadVector(ZVX_GetReduction), {"?reduction"}, "0: 1 2 3 4", "4006: 0 0 0 0"},
      {"SetDelay", Call(ZVX_SetDelay, 250), {"!delay 250"}, ok, off},
      {"GetDelay", ReadInt(ZVX_GetDelay), {"?delay"}, "0: 250", "4006: 0"},
      {"SetSwitchPolarity", Call(ZVX_SetSwitchPolarity, 1, 2, 4, 7),
       {"!swpol x 1 0 0", "!swpol y 0 1 0", "!swpol z 0 0 1", "!swpol a 1 1 1"}, ok, off},
      {"SetSwitchActive", Call(ZVX_SetSwitchActive, 7, 0, 5, 1),
       {"!swact x 1 1 1", "!swact y 0 0 0", "!swact z 1 0 1", "!swact a 1 0 0"}, ok, off},
      {"GetSwitchPolarity", ReadInts(ZVX_GetSwitchPolarity), {"?swpol x", "?swpol y", "?swpol z", "?swpol a"},
       "0: 1 2 4 7", "4006: 0 0 0 0"},
      {"GetSwitchActive", ReadInts(ZVX_GetSwitchActive), {"?swact x", "?swact y", "?swact z", "?swact a"},
       "0: 7 0 5 1", "4006: 0 0 0 0"},
      {"SetLimit", Call(ZVX_SetLimit, 2, -10.0, 150.5), {"!lim y -10 150.5"}, ok, off},
      {"GetLimit",
       [](int32_t i) {
         // The axis number sits between the index and the outputs, so ReadVector and its relatives
         // do not fit. Axis 2 is y, and the row reads back the limits that SetLimit stored just
         // before.
         double lo = 99, hi = 99;
         const int32_t r = ZVX_GetLimit(i, 2, &lo, &hi);
         return Shown(r, {Num(lo), Num(hi)});
       },
       {"?lim y"}, "0: -10 150.5", "4006: 0 0"},
      {"SetLimitControl", Call(ZVX_SetLimitControl, 3, 1), {"!limctr z 1"}, ok, off},
      {"GetLimitControl",
       [](int32_t i) {
         // Axis 3 is z. The row before switched the control on with 1, but the flag is read back
         // as -1, as it is for GetAutoStateCheck; GetInputTrigMove gives 1 instead.
         int32_t on = 99;
         const int32_t r = ZVX_GetLimitControl(i, 3, &on);
         return Shown(r, {numtext::Int(on)});
       },
       {"?limctr z"}, "0: -1", "4006: 0"},
      {"SetEncoderMask", Call(ZVX_SetEncoderMask, 5), {"!enc 1 0 1 0"}, ok, off},
      // The operation leaves the export's own variable, which starts at 0.
      {"GetEncoderMask", ReadInt(ZVX_GetEncoderMask), {"?enc"}, "0: 5", "4006: 0"},
      {"SetTVRMode", Call(ZVX_SetTVRMode, 0, 1, 2, 3), {"!tvr 0 1 2 3"}, ok, off},
      {"GetTVRMode", ReadInts(ZVX_GetTVRMode), {"?tvr"}, "0: 0 1 2 3", "4006: 0 0 0 0"},
      {"SetTVROutMode", Call(ZVX_SetTVROutMode, 1, 1, 1, 1), {"!tvrout"}, ok, off},
      {"GetTVROutMode", ReadInts(ZVX_GetTVROutMode), {"?tvrout"}, "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetDimensions", Call(ZVX_SetDimensions, 0, 1, 2, 9), {"!dim 0 1 2 2", "?err"}, ok, off},
      {"GetDimensions", ReadInts(ZVX_GetDimensions), {"?dim"}, "0: 0 1 2 2", "4006: 0 0 0 0"},
      {"SetLimitControlMode", Call(ZVX_SetLimitControlMode, 2), {"!limmode 2"}, ok, off},
      {"GetLimitControlMode", ReadInt(ZVX_GetLimitControlMode), {"?limmode"}, "0: 2", "4006: 0"},
      {"SetEncoderPeriod", Call(ZVX_SetEncoderPeriod, 0.5, 1, 2, 4),
       {"!encperiod x 0.5", "!encperiod y 1", "!encperiod z 2", "!encperiod a 4"}, ok, off},
      {"GetEncoderPeriod", ReadVector(ZVX_GetEncoderPeriod),
       {"?encperiod x", "?encperiod y", "?encperiod z", "?encperiod a"}, "0: 0.5 1 2 4", "4006: 0 0 0 0"},
      {"SetGear", Call(ZVX_SetGear, 1, 2, 3, 4), {"!gear 1 2 3 4"}, ok, off},
      {"ClearEncoder", Call(ZVX_ClearEncoder, 2), {"!clearhwcount y"}, ok, off},
      {"GetEncoder", ReadVector(ZVX_GetEncoder), {"?hwcount"}, "0: 0 0 0 0", "4006: 0 0 0 0"},
  };
}

// Each test starts the library itself and connects only if it needs to. The simulated controller
// is owned here, not by the test body, so that it outlives the body and is still there when the
// library shuts down.
class MotionAxisParsExports : public ::testing::Test {
 protected:
  void SetUp() override { Zelvo4Startup(); }
  void TearDown() override {
    // The order matters: the shutdown comes first, while the other end of an open connection still
    // exists, and the server goes after it. In the test without a connection the pointer is null
    // and the reset does nothing.
    Zelvo4Shutdown();
    server.reset();
  }
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_F(MotionAxisParsExports, EachExportOnTheSimulatedController) {
  const simctl::Model* model = simctl::FindModel("zv4");
  ASSERT_NE(model, nullptr);
  // At 1000 units per second the waited moves of the rows, a few dozen units at most, end within a
  // fraction of a second.
  server = std::make_unique<simctl::PtyServer>(*model, 1000.0);
  ASSERT_EQ(ZVX_ConnectSimple(1, 1, server->Path().c_str(), 9600, 0), 0);
  // The single-axis velocity and acceleration are held to these.
  TZV_ControlPars pars;
  // The parameters are read first and written back whole, so that only the two limits below change
  // and the rest stays as the connection set it.
  ASSERT_EQ(ZVX_GetCtrlPars(1, &pars), 0);
  pars.Size = sizeof pars;
  // With these limits SetVelSingleAxis asks for 100 and sends 40, and SetAccelSingleAxis asks for
  // 50 and sends 20. The four-axis setters are not held to them: their rows send 41 and 24 for the
  // fourth axis.
  for (auto& axis : pars.AxisPars) {
    axis.VMax = 40;
    axis.AMax = 20;
  }
  ASSERT_EQ(ZVX_SetCtrlPars(1, &pars), 0);
  ASSERT_TRUE(server->Sync());
  // Drops the lines sent while connecting and setting the parameters; left in place, they would be
  // counted against the first row, SetPos.
  server->TakeReceived();
  // The record is emptied after each row, so the comparison covers exactly that row's lines: a
  // missing, extra or reordered line fails it. A mismatch does not stop the loop, so one wrong
  // setter can also fail the getter that reads it back; look at the earliest failing row first.
  for (const ExportRow& row : Rows()) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(row.run(1), row.sim);
    ASSERT_TRUE(server->Sync());
    EXPECT_EQ(server->TakeReceived(), row.wire);
  }
}

// A waiting move ends with 4009 when another host thread aborts it, and a
// query of a third thread runs meanwhile.
TEST_F(MotionAxisParsExports, WaitingMoveAbortedFromAnotherThread) {
  const simctl::Model* model = simctl::FindModel("zv4");
  ASSERT_NE(model, nullptr);
  server = std::make_unique<simctl::PtyServer>(*model, 20.0);  // 1000 units take 50 s
  ASSERT_EQ(ZVX_ConnectSimple(1, 1, server->Path().c_str(), 9600, 0), 0);
  ASSERT_TRUE(server->Sync());
  server->TakeReceived();
  // The async policy gives the blocking move a thread of its own; with the default policy it might
  // be deferred until get() and never start before the loop below gives up.
  auto move = std::async(std::launch::async, [] { return ZVX_MoveAbsSingleAxis(1, 1, 1000.0, 1); });
  bool sent = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the controller has received the move, so that the query and the abort meet a move
  // under way. TakeReceived empties the record each time, so sent has to keep a hit from an
  // earlier batch.
  while (!sent && std::chrono::steady_clock::now() < end) {
    for (const std::string& line : server->TakeReceived()) sent = sent || line == "!moa x 1000";
    if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(sent);
  auto query = std::async(std::launch::async, [] {
    // Only x is checked, so only x needs a start value; -1 fails the range test if the export does
    // not write it. At 20 units per second the axis is still well short of 1000 when the query
    // runs.
    double x = -1, y, z, a;
    return ZVX_GetPos(1, &x, &y, &z, &a) == 0 && x >= 0 && x < 1000;
  });
  // If this check fails, the test body returns, and the destructors of the futures wait for their
  // threads to end. No call is therefore still running when TearDown shuts the library down.
  ASSERT_EQ(query.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(query.get());
  // The query has finished and the move has not, which shows that the query was answered during
  // the wait and not after it.
  EXPECT_EQ(move.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(ZVX_SetAbortFlag(1), 0);
  // Ten seconds is far less than the 50 s the full move takes, so a move that simply ran to its
  // end could not pass here.
  ASSERT_EQ(move.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(move.get(), 4009);
}

TEST_F(MotionAxisParsExports, EachExportWithoutAConnection) {
  // Nothing is connected in this test, so each row must give 4006 and also clear its outputs:
  // numbers become 0 instead of 99 and texts become empty instead of "old". A host that ignores
  // the result thus reads zeros and not leftovers.
  for (const ExportRow& row : Rows()) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(row.run(2), row.offline);
  }
}

}  // namespace
