// Versions, errors, positions, calibration settings, the extended move, the
// wait for axis stop, raw lines with a position reply, the command thread's
// settings and the EEPROM: what each operation sends to the simulated
// controller and gives back there, in demo mode and without a connection;
// the configuration block in the host's buffer; texts longer than the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "OpTable.h"
#include "ExportRuns.h"
#include "SimConnected.h"
#include "platform/Clock.h"
#include "execution/ZVLog.h"
#include "support/TempDir.h"

namespace status_exec_test {

using apitest::Call;
using apitest::OpRow;
using apitest::Read;
using apitest::Show;
using C = TZelvoControl;

// Presets for the results, chosen because no row expects them: a getter that left its argument
// alone would show 9 9 9 9 where the rows expect the values read or zeros.
const TDV4 kStale{{9, 9, 9, 9}};
// The same for the whole-number results; after a failure or in demo mode the rows want 0 0 0 0,
// which these presets cannot produce by themselves.
const TIntArray4 kStaleInts{-1, -1, -1, -1};

// Shows the result code, the byte count and then only as many bytes as the count claims. The
// simulated block gives 13 followed by its 13 bytes, 1 to 10 and 69 78 68; a count of 0 leaves
// just "0: 0".
std::string ShowConfig(TZelvoControl& c) {
  std::array<uint8_t, 64> buf;
  buf.fill(0xEE);
  int32_t read = -1;
  std::string s = Show(c.GetConfig(buf.data(), static_cast<int32_t>(buf.size()), read), read);
  // The count comes from the code under test, so it is clamped to the buffer: a wrong count of 100
  // would otherwise index past the 64 bytes, and a negative one shows no bytes.
  for (int32_t i = 0; i < std::clamp<int32_t>(read, 0, 64); ++i) s += " " + numtext::Int(buf[static_cast<size_t>(i)]);
  return s;
}

apitest::OpRun PosLine(const char* text, bool readLine) {
  // The lambda copies the pointer, not the characters, so text has to outlive the table; the rows
  // pass string literals. The text starts as "stale" so that a row tells whether the call wrote
  // it: with ReadLine the controller's reply comes back, without it the line that was sent.
  return [=](TZelvoControl& c) {
    std::string ret = "stale";
    return Show(c.SendStringPosCmd(text, ret, readLine, 5000), ret);
  };
}

// The two settings without a result show "-".
apitest::OpRun NoResult(std::function<void(TZelvoControl&)> op) {
  // The operation is copied into the lambda, which runs after this function has returned. As the
  // dash is the same in each mode, such a row can only tell which lines went out.
  return [=](TZelvoControl& c) {
    op(c);
    return std::string("-");
  };
}

// In order: later rows read back what earlier ones set.
std::vector<OpRow> StatusExecRows() {
  // Each row gives a name, the call, the lines expected on the wire, then what is shown on the
  // simulated controller, in demo mode and without a connection. The rows lean on each other:
  // MoveEx to 1 2 3 4 is why GetPosSingleAxis(2) reads 2 and GetPosEx reads 1 2 3 4, so a move put
  // in between changes what they have to expect. Empty braces mean that nothing may be sent.
  const std::string stale = "stale";
  return {
      {"GetVersionStr", Read(&C::GetVersionStr, stale), {"?ver"}, "0: 'Vers:ZV4 1.46'", "0: ''", "4006: ''"},
      {"GetVersionStrDet", Read(&C::GetVersionStrDet, stale), {"?det"}, "0: '515'", "0: ''", "4006: ''"},
      {"GetVersionStrInfo", Read(&C::GetVersionStrInfo, stale), {"?iver"}, "0: 'SIM iver'", "0: ''", "4006: ''"},
      {"GetError", Read(&C::GetError, -1), {"?err"}, "0: 0", "0: 0", "4006: 0"},
      {"MoveEx(1 2 3 4, absolute, wait, 4 axes)", Call(&C::MoveEx, TDV4{{1, 2, 3, 4}}, false, true, 4),
       {"!moa 1 2 3 4"}, "0", "0", "4006"},
      {"GetPosSingleAxis(2)",
       [](TZelvoControl& c) {
         // The axis number becomes a letter on the wire, 2 giving "?pos y". The -1 has to be
         // replaced in each mode, by the position or by 0.
         double v = -1;
         return Show(c.GetPosSingleAxis(2, v), v);
       },
       {"?pos y"}, "0: 2", "0: 0", "4006: 0"},
      // The demo's command set has no wait: it counts as a time-out.
      {"WaitForAxisStop(15, 5000)",
       [](TZelvoControl& c) {
         // Starts as true, so the 0 expected from the simulated controller and without a
         // connection must have been written by the call.
         bool timedOut = true;
         return Show(c.WaitForAxisStop(15, 5000, timedOut), timedOut);
       },
       {"?statusaxis"}, "0: 0", "0: 1", "4006: 0"},
      {"SetDistance(1 2 3 4)", Call(&C::SetDistance, TDV4{{1, 2, 3, 4}}), {"!distance 1 2 3 4"}, "0", "0", "4006"},
      {"GetDistance", Read(&C::GetDistance, kStale), {"?distance"}, "0: 1 2 3 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"GetPosEx(encoder)",
       [](TZelvoControl& c) {
         // Asking for encoder positions costs two lines: the source is selected with "!encpos 1"
         // first, then "?pos" reads from it.
         TDV4 v = kStale;
         return Show(c.GetPosEx(v, true), v);
       },
       {"!encpos 1", "?pos"}, "0: 1 2 3 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetCorrTblOn(missing file)", Call(&C::SetCorrTblOn, std::string("/nonexistent/corr.ini")), {}, "0", "0",
       "4006"},
      {"SetCorrTblOff", Call(&C::SetCorrTblOff), {}, "0", "0", "4006"},
      {"SetXYAxisComp(3)", Call(&C::SetXYAxisComp, 3), {"!xycomp 3"}, "0", "0", "4006"},
      {"GetXYAxisComp", Read(&C::GetXYAxisComp, -1), {"?xycomp"}, "0: 3", "0: 0", "4006: 0"},
      {"GetSwitches", Read(&C::GetSwitches, -1), {"?readsw"}, "0: 0", "0: 0", "4006: 0"},
      {"GetConfig(64 bytes)", ShowConfig, {"?readconfig"}, "0: 13 1 2 3 4 5 6 7 8 9 10 69 78 68", "0: 0", "4006: 0"},
      {"GetSerialNr", Read(&C::GetSerialNr, stale), {"?readsn"}, "0: 'SIM readsn'", "0: ''", "4006: ''"},
      {"SetCalibOffset(0.5 1 0 0)", Call(&C::SetCalibOffset, TDV4{{0.5, 1, 0, 0}}), {"!caliboffset 0.5 1 0 0"}, "0",
       "0", "4006"},
      {"GetCalibOffset", Read(&C::GetCalibOffset, kStale), {"?caliboffset"}, "0: 0.5 1 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetRMOffset(1 1 2 2)", Call(&C::SetRMOffset, TDV4{{1, 1, 2, 2}}), {"!rmoffset 1 1 2 2"}, "0", "0", "4006"},
      {"GetRMOffset", Read(&C::GetRMOffset, kStale), {"?rmoffset"}, "0: 1 1 2 2", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetCalibBackSpeed(250)", Call(&C::SetCalibBackSpeed, 250), {"!calbspeed 250"}, "0", "0", "4006"},
      {"GetCalibBackSpeed", Read(&C::GetCalibBackSpeed, -1), {"?calbspeed"}, "0: 250", "0: 0", "4006: 0"},
      {"SetRefSpeed(120)", Call(&C::SetRefSpeed, 120), {"!calrefspeed 120"}, "0", "0", "4006"},
      {"GetRefSpeed", Read(&C::GetRefSpeed, -1), {"?calrefspeed"}, "0: 120", "0: 0", "4006: 0"},
      {"SetAxisDirection(0 1 0 1)", Call(&C::SetAxisDirection, TIntArray4{0, 1, 0, 1}), {"!axisdir 0 1 0 1"}, "0", "0",
       "4006"},
      {"GetAxisDirection", Read(&C::GetAxisDirection, kStaleInts), {"?axisdir"}, "0: 0 1 0 1", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"SetCalibrateDir(1 1 0 0)", Call(&C::SetCalibrateDir, TIntArray4{1, 1, 0, 0}), {"!caldir 1 1 0 0"}, "0", "0",
       "4006"},
      {"GetCalibrateDir", Read(&C::GetCalibrateDir, kStaleInts), {"?caldir"}, "0: 1 1 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"ZelvoSave", Call(&C::ZelvoSave), {"!save"}, "0", "0", "4006"},
      {"SendStringPosCmd('!mor 1 0 0 0', ReadLine)", PosLine("!mor 1 0 0 0\r", true), {"!mor 1 0 0 0"}, "0: '@@@@.\r'",
       "0: ''", "4006: '!mor 1 0 0 0\r'"},
      {"SendStringPosCmd('!xycomp 5')", PosLine("!xycomp 5\r", false), {"!xycomp 5"}, "0: '!xycomp 5\r'",
       "0: '!xycomp 5\r'", "4006: '!xycomp 5\r'"},
      {"MoveEx(-1 -1, relative, no wait, 2 axes)", Call(&C::MoveEx, TDV4{{-1, -1, 7, 7}}, true, false, 2),
       {"!autostatus 0", "!mor -1 -1"}, "0", "0", "4006"},
      {"SetFactorMode(False, 2 2 2 2)", Call(&C::SetFactorMode, false, TDV4{{2, 2, 2, 2}}), {}, "0", "0", "4006"},
      {"EnableCommandRetry(True)", NoResult([](C& c) { c.EnableCommandRetry(true); }), {}, "-", "-", "-"},
      {"SetCommandTimeout(2000, 60000, 120000)", NoResult([](C& c) { c.SetCommandTimeout(2000, 60000, 120000); }),
       {}, "-", "-", "-"},
      {"SetExtValue(2, 5)", Call(&C::SetExtValue, 2, 5), {}, "0", "0", "4006"},
      // The log's line limit needs no connection.
      {"SetExtValue(4, 1000)", Call(&C::SetExtValue, 4, 1000), {}, "0", "0", "0"},
      {"SetExtValue(7, 1)", Call(&C::SetExtValue, 7, 1), {}, "0", "0", "4006"},
      {"FlushBuffer(0)", Call(&C::FlushBuffer, 0), {}, "0", "0", "4006"},
      {"SetEEPRomValue(3, 7)", Call(&C::SetEEPRomValue, uint8_t{3}, uint8_t{7}), {}, "0", "0", "4006"},
      {"GetEEPRomValue(255)",
       [](TZelvoControl& c) {
         // No line is sent for this operation and the value still has to become 0, so the preset
         // is a number that the rows never expect.
         uint8_t v = 99;
         return Show(c.GetEEPRomValue(255, v), v);
       },
       {}, "0: 0", "0: 0", "4006: 0"},
  };
}

// Runs the rows in the three modes; the empty braces say that the simulated controller holds no
// values set beforehand. The StatusExecSim fixture of the tests below comes from this macro too.
APITEST_OP_TABLE(StatusExec, StatusExecRows, {})

// The host's buffer: refused when there is none or it has no room, never
// written past its size.
TEST_F(StatusExecSim, ConfigurationBlockStaysInsideTheHostBuffer) {
  // Preset to -1 because a refused call must still set the count: a host that ignores the code
  // then finds 0 bytes to use.
  int32_t read = -1;
  EXPECT_EQ(ctl->GetConfig(nullptr, 64, read), kZvErrWrongParaValue);
  EXPECT_EQ(read, 0);
  std::array<uint8_t, 8> buf;
  buf.fill(0xEE);
  for (int32_t size : {-1, 0}) {
    // Set again in each pass, otherwise the 0 left by the refusal before would satisfy the check.
    read = -1;
    EXPECT_EQ(ctl->GetConfig(buf.data(), size, read), kZvErrWrongParaValue);
    EXPECT_EQ(read, 0);
  }
  // Arguments are checked before anything is sent, so the three refusals leave the wire silent.
  // Taking the lines here also empties the record for the check at the end.
  EXPECT_EQ(Sent(), std::vector<std::string>{});

  // A block larger than the buffer: its first bytes, and the controller is
  // read on until it falls silent.
  read = -1;
  EXPECT_EQ(ctl->GetConfig(buf.data(), 4, read), 0);
  EXPECT_EQ(read, 4);
  // The controller's block has 13 bytes and the call allows 4: bytes 0 and 3 hold 1 and 4, while
  // bytes 4 and 7 still hold the fill value 0xEE, shown as 238. The leading 0 is only a constant
  // for Show, not a result code.
  EXPECT_EQ(Show(0, int32_t{buf[0]}, int32_t{buf[3]}, int32_t{buf[4]}, int32_t{buf[7]}), "0: 1 4 238 238");
  EXPECT_EQ(Sent(), std::vector<std::string>{"?readconfig"});
}

// A file name cut to the record's 255 characters would name another file.
TEST_F(StatusExecSim, CorrectionTableNameLongerThanTheRecordIsRefused) {
  // 300 characters do not fit the record's 255, and the whole call is refused instead of being
  // sent with a shortened name. The error text names the operation, which the next check looks
  // for.
  EXPECT_EQ(ctl->SetCorrTblOn(std::string(300, 'c')), kZvErrWrongParaValue);
  EXPECT_NE(ctl->Log().GetErrorStr().find("SetCorrTblOn"), std::string::npos);
  std::string ret;
  // One character above the limit is already too many for a raw line. The returned text is empty
  // here, not a copy of the line as in the rows without a connection.
  EXPECT_EQ(ctl->SendStringPosCmd(std::string(256, 'x'), ret, true, 100), kZvErrWrongParaValue);
  EXPECT_EQ(ret, "");
  EXPECT_EQ(Sent(), std::vector<std::string>{});
}

// The callback is a plain function pointer and cannot capture anything, so the code it receives is
// kept in a global. 0 stands for "not called since the last reset".
std::atomic<int32_t> gProcCode{0};
void RecordingProc(int32_t code) { gProcCode = code; }

// Without a connection the two settings change nothing, but report as every
// failed command does; the log's line limit is set all the same.
TEST(StatusExec, SettingsWithoutAConnectionFailLikeCommandsAndTheLogLimitStillHolds) {
  // This object is never connected; all that follows has to work or fail without a command set
  // behind it.
  TZelvoControl c(nullptr);
  // The export-style interface takes the callback as an untyped pointer, hence the cast.
  // RecordingProc must keep the signature the object calls it with, since the compiler can no
  // longer check it.
  c.SetExceptionProc(reinterpret_cast<void*>(&RecordingProc));
  c.SetRaiseExceptions(true);
  gProcCode = 0;
  // The setting returns nothing, so the code passed to the callback and the text in the log are
  // the only signs that it failed.
  c.EnableCommandRetry(false);
  EXPECT_EQ(gProcCode.load(), kZvErrNotConnected);
  EXPECT_NE(c.Log().GetErrorStr().find("Keine Verbindung"), std::string::npos);
  // Cleared before each call, because the same code is expected twice and the first report would
  // otherwise pass for the second.
  gProcCode = 0;
  c.SetCommandTimeout(1, 2, 3);
  EXPECT_EQ(gProcCode.load(), kZvErrNotConnected);
  EXPECT_NE(c.Log().GetErrorStr().find("Keine Verbindung"), std::string::npos);
  gProcCode = 0;
  int32_t read = -1;
  // The missing buffer is noticed before the missing connection: with a valid buffer the same call
  // gives the not-connected code, as the GetConfig row shows.
  EXPECT_EQ(c.GetConfig(nullptr, 1, read), kZvErrWrongParaValue);
  EXPECT_EQ(gProcCode.load(), kZvErrWrongParaValue);

  // Limit 2: the third line moves the file to its ".old" name.
  testsupport::TempDir dir;
  // Setting 4 is the line limit, taken here without a connection. With a limit of 2, lines one and
  // two stay in api.log and the third causes the rename to api.old.
  EXPECT_EQ(c.SetExtValue(4, 2), 0);
  c.Log().SetWriteLogTextFN(true, (dir / "api.log").string());
  for (int i = 0; i < 3; ++i) c.Log().AddProtStr("line");
  // Ends the logging into the file while the folder still exists: dir was declared after c and is
  // therefore destroyed before it.
  c.Log().SetWriteLogTextFN(false, "");
  EXPECT_TRUE(std::filesystem::exists(dir / "api.old"));
}

// What reaches the command set for the operations the interpreter command set
// keeps to itself, and the fields that carry them.
class StatusExecRecorded : public apitest::RecordedControl {};

TEST_F(StatusExecRecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  // Prepares the answer that the recording command set puts into argument 1; argument 0 is the
  // address. The variable below starts at 0, so 0xA5 can only have come through the record.
  strg->SetOutput(StOp::GetEEPRomValue, 1, uint8_t{0xA5});
  uint8_t value = 0;
  ASSERT_EQ(ctl->GetEEPRomValue(255, value), 0);
  EXPECT_EQ(value, 0xA5);
  // OnlyCall expects exactly one recorded call and takes it, so it has to follow each operation
  // before the next one is made.
  StCall call = OnlyCall();
  EXPECT_EQ(call.Name(), "GetEEPRomValue");
  // The highest byte value must arrive as 255; a signed conversion on the way would turn it into
  // -1.
  EXPECT_EQ(call.IntArg(0), 255);

  ASSERT_EQ(ctl->SetEEPRomValue(3, 7), 0);
  call = OnlyCall();
  // Show serves only as a formatter here, so its first 0 is a constant and "3 7" are the recorded
  // address and value.
  EXPECT_EQ(Show(0, int32_t(call.IntArg(0)), int32_t(call.IntArg(1))), "0: 3 7");

  ASSERT_EQ(ctl->SetFactorMode(true, TDV4{{1, 2, 3, 4}}), 0);
  call = OnlyCall();
  EXPECT_EQ(call.Name(), "SetFactorMode");
  EXPECT_EQ(call.IntArg(0), 1);
  EXPECT_EQ(apitest::ShowValue(call.Arg<TDV4>(1)), "1 2 3 4");

  // The command set's False is a time-out; its arguments are the flags and
  // the time-out.
  strg->SetResult(StOp::WaitForAxisStop, false);
  // Starts as false and has to become true, although the call itself returns 0: a time-out is
  // reported through the flag and not as an error. The second half turns the flag back to false
  // the same way.
  bool timedOut = false;
  ASSERT_EQ(ctl->WaitForAxisStop(3, 700, timedOut), 0);
  EXPECT_TRUE(timedOut);
  call = OnlyCall();
  EXPECT_EQ(Show(0, int32_t(call.IntArg(0)), int32_t(call.IntArg(1))), "0: 3 700");
  strg->SetResult(StOp::WaitForAxisStop, true);
  ASSERT_EQ(ctl->WaitForAxisStop(1, 0, timedOut), 0);
  EXPECT_FALSE(timedOut);
  // Nothing is checked, but the call must be taken, or the next OnlyCall would find two.
  OnlyCall();

  ctl->EnableCommandRetry(false);
  call = OnlyCall();
  EXPECT_EQ(call.Name(), "EnableCommandRetry");
  EXPECT_EQ(call.IntArg(0), 0);

  // The buffer's address reaches the command set whole.
  std::array<uint8_t, 16> buf{};
  int32_t read = -1;
  ASSERT_EQ(ctl->GetConfig(buf.data(), 16, read), 0);
  call = OnlyCall();
  EXPECT_EQ(call.Name(), "GetConfig");
  // Compares the full pointer, so an address cut to 32 bits on its way through the record would
  // fail on a 64-bit build.
  EXPECT_EQ(call.Arg<const void*>(0), static_cast<const void*>(buf.data()));
  EXPECT_EQ(call.IntArg(1), 16);

  // A file name of 255 characters goes whole.
  const std::string name(255, 'n');
  // 255 is the longest name that is accepted, the counterpart of the refused 300 characters above;
  // comparing the whole text shows that the last character is not lost.
  ASSERT_EQ(ctl->SetCorrTblOn(name), 0);
  call = OnlyCall();
  EXPECT_EQ(call.Name(), "SetCorrTblOn");
  EXPECT_EQ(call.Arg<std::string>(0), name);
  ASSERT_EQ(ctl->SetCorrTblOff(), 0);
  EXPECT_EQ(OnlyCall().Name(), "SetCorrTblOff");
}

// A controller whose axes take seconds to get anywhere.
class StatusExecSlowSim : public apitest::SimConnected {
 protected:
  // A hundredth of the fixture's default speed of 1000, so that a move of 50 lasts about 5 s and
  // other threads can act while it is under way.
  StatusExecSlowSim() : SimConnected("zv4", 10.0) {}
};

// Waits until axis X has left 0, asking from this thread while another one's
// command waits for the controller.
bool AxisXMoves(TZelvoControl& c) {
  // Asks again and again for at most 10 s, then gives up with false so that a move that never
  // starts fails the test instead of hanging it. A failed query counts as "not yet". Only positive
  // positions are noticed, so callers have to move X upwards from 0.
  const uint32_t start = platform::TickCount();
  while (platform::TicksSince(start) < 10000) {
    double x = 0;
    if (c.GetPosSingleAxis(1, x) == 0 && x > 0) return true;
  }
  return false;
}

TEST_F(StatusExecSlowSim, MoveExThatWaitsEndsWithTheAbortOfAnotherThread) {
  // The -1 is no result code the test expects, so a thread that never stored anything is noticed.
  std::atomic<int32_t> result{-1};
  std::thread mover([&] { result = ctl->MoveEx(TDV4{{50, 0, 0, 0}}, false, true, 4); });
  // EXPECT and not ASSERT from here to the join: an ASSERT would return from the test with the
  // thread still joinable, and its destructor would then end the whole program.
  EXPECT_TRUE(AxisXMoves(*ctl));  // queries run while the move waits
  EXPECT_EQ(ctl->SetAbortFlag(), 0);
  // Returns only once the waiting MoveEx has given up, which the abort flag brings about; result
  // is read after that.
  mover.join();
  EXPECT_EQ(result.load(), kZvErrAborted);
}

TEST_F(StatusExecSlowSim, PositionReplyWaitServesOtherThreads) {
  std::atomic<int32_t> result{-1};
  // A plain string is enough although another thread writes it, because this thread reads it only
  // after the join.
  std::string ret;
  std::thread sender([&] { result = ctl->SendStringPosCmd("!mor 2 0 0 0\r", ret, true, 10000); });
  EXPECT_TRUE(AxisXMoves(*ctl));
  std::string version;
  // A query with a text answer, sent between the other thread's line and the check of its reply:
  // the version must not end up in ret, nor the position reply in version.
  EXPECT_EQ(ctl->GetVersionStr(version), 0);
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(ret, "@@@@.\r");
}

TEST_F(StatusExecSlowSim, WaitForAxisStopTimesOutWhileTheAxesMoveAndEndsWhenTheyStop) {
  // Without waiting, MoveEx returns as soon as the move is commanded, and the wait below meets
  // axes that are still travelling.
  ASSERT_EQ(ctl->MoveEx(TDV4{{30, 0, 0, 0}}, false, false, 1), 0);
  bool timedOut = false;
  // The time-out of 100 ms passes well within the travel of 30 at speed 10; the code stays 0 and
  // only the flag tells.
  EXPECT_EQ(ctl->WaitForAxisStop(1, 100, timedOut), 0);
  EXPECT_TRUE(timedOut);  // 3 s of travel
  std::string ret;
  ASSERT_EQ(ctl->SendString("a\r", ret, false, 0), 0);  // the axes stop where they are
  // The flag is still true from the first wait, so the false checked next has to be written by
  // this one.
  EXPECT_EQ(ctl->WaitForAxisStop(1, 5000, timedOut), 0);
  EXPECT_FALSE(timedOut);
}

// ---------------------------------------------------------------------------
// The same operations through the exported functions, on index kX.  Texts go
// into the host's buffer, the empty text after a failure.

constexpr int32_t kIx = apitest::kX;
using apitest::XCall;
using apitest::XRead;
using apitest::XRead4;
using apitest::Send;
using apitest::Text;

// Same columns as the table above, with the calls made on index kX. Again the order counts:
// ZVX_MoveEx to 2 1 0 0 is what the position rows read back. Two things differ from the class: a
// text is empty after a failure, and the two settings without a result give 0 even without a
// connection.
std::vector<OpRow> StatusExecExportRows() {
  return {
      {"ZVX_GetVersionStr", Text(pub::ZVX_GetVersionStr), {"?ver"}, "0: 'Vers:ZV4 1.46'", "0: ''", "4006: ''"},
      {"ZVX_GetVersionStr(MaxLen 4)", Text(pub::ZVX_GetVersionStr, 4), {"?ver"}, "0: 'Vers'", "0: ''", "4006: ''"},
      {"ZVX_GetVersionStrDet", Text(pub::ZVX_GetVersionStrDet), {"?det"}, "0: '515'", "0: ''", "4006: ''"},
      {"ZVX_GetVersionStrInfo", Text(pub::ZVX_GetVersionStrInfo), {"?iver"}, "0: 'SIM iver'", "0: ''", "4006: ''"},
      {"ZVX_GetVersionStrW",
       [](C&) {
         // The length passed is 31 of 32 units, which leaves room for the terminating zero: the
         // MaxLen 4 row shows that the length counts characters only, as it gets all four of
         // "Vers".
         char16_t buf[32] = u"stale";
         const int32_t r = pub::ZVX_GetVersionStrW(kIx, buf, 31);
         // Takes the units up to the first zero and narrows each to a char, which is enough for
         // the ASCII version text.
         return Show(r, std::string(buf, buf + std::u16string(buf).size()));
       },
       {"?ver"}, "0: 'Vers:ZV4 1.46'", "0: ''", "4006: ''"},
      {"ZVX_GetError", XRead(pub::ZVX_GetError), {"?err"}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_MoveEx(2 1 0 0, absolute, wait, 4)", XCall(pub::ZVX_MoveEx, 2, 1, 0, 0, 0, -1, 4), {"!moa 2 1 0 0"}, "0",
       "0", "4006"},
      {"ZVX_GetPosSingleAxis(1)",
       [](C&) {
         double v = 9;
         const int32_t r = pub::ZVX_GetPosSingleAxis(kIx, 1, &v);
         return Show(r, v);
       },
       {"?pos x"}, "0: 2", "0: 0", "4006: 0"},
      {"ZVX_WaitForAxisStop(3, 1000)",
       [](C&) {
         // Neither of the values the flag can take here: the export gives true as -1, where the
         // class method's row shows 1, and false as 0.
         int32_t timedOut = 5;
         const int32_t r = pub::ZVX_WaitForAxisStop(kIx, 3, 1000, &timedOut);
         return Show(r, timedOut);
       },
       {"?statusaxis"}, "0: 0", "0: -1", "4006: 0"},
      {"ZVX_SetDistance", XCall(pub::ZVX_SetDistance, 4, 3, 2, 1), {"!distance 4 3 2 1"}, "0", "0", "4006"},
      {"ZVX_GetDistance", XRead4(pub::ZVX_GetDistance), {"?distance"}, "0: 4 3 2 1", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetPosEx(encoder 0)",
       [](C&) {
         double x = 9, y = 9, z = 9, a = 9;
         const int32_t r = pub::ZVX_GetPosEx(kIx, &x, &y, &z, &a, 0);
         return Show(r, x, y, z, a);
       },
       {"!encpos 0", "?pos"}, "0: 2 1 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetFactorMode", XCall(pub::ZVX_SetFactorMode, 0, 1, 1, 1, 1), {}, "0", "0", "4006"},
      {"ZVX_SetCorrTblOn(missing)", XCall(pub::ZVX_SetCorrTblOn, "/nonexistent/corr.ini"), {}, "0", "0", "4006"},
      {"ZVX_SetCorrTblOnW(missing)", XCall(pub::ZVX_SetCorrTblOnW, u"/nonexistent/corr.ini"), {}, "0", "0", "4006"},
      {"ZVX_SetCorrTblOff", XCall(pub::ZVX_SetCorrTblOff), {}, "0", "0", "4006"},
      {"ZVX_SetXYAxisComp", XCall(pub::ZVX_SetXYAxisComp, 2), {"!xycomp 2"}, "0", "0", "4006"},
      {"ZVX_GetXYAxisComp", XRead(pub::ZVX_GetXYAxisComp), {"?xycomp"}, "0: 2", "0: 0", "4006: 0"},
      {"ZVX_GetSwitches", XRead(pub::ZVX_GetSwitches), {"?readsw"}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_GetConfig(16 bytes)",
       [](C&) {
         std::array<uint8_t, 16> buf;
         // The fill value tells cleared bytes from untouched ones. On the simulated controller 13
         // bytes arrive, byte 12 is the last of them with 68, and byte 13 is cleared to 0. Without
         // a connection the buffer keeps its 238s and only the count is set to 0.
         buf.fill(0xEE);
         int32_t read = -7;
         const int32_t r = pub::ZVX_GetConfig(kIx, buf.data(), 16, &read);
         return Show(r, read, int32_t{buf[0]}, int32_t{buf[12]}, int32_t{buf[13]});
       },
       {"?readconfig"}, "0: 13 1 68 0", "0: 0 0 0 0", "4006: 0 238 238 238"},
      {"ZVX_GetSerialNr", Text(pub::ZVX_GetSerialNr), {"?readsn"}, "0: 'SIM readsn'", "0: ''", "4006: ''"},
      {"ZVX_SetCalibOffset", XCall(pub::ZVX_SetCalibOffset, 1, 0, 0, 0.5), {"!caliboffset 1 0 0 0.5"}, "0", "0",
       "4006"},
      {"ZVX_GetCalibOffset", XRead4(pub::ZVX_GetCalibOffset), {"?caliboffset"}, "0: 1 0 0 0.5", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"ZVX_SetRMOffset", XCall(pub::ZVX_SetRMOffset, 0, 2, 0, 0), {"!rmoffset 0 2 0 0"}, "0", "0", "4006"},
      {"ZVX_GetRMOffset", XRead4(pub::ZVX_GetRMOffset), {"?rmoffset"}, "0: 0 2 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetCalibBackSpeed", XCall(pub::ZVX_SetCalibBackSpeed, 30), {"!calbspeed 30"}, "0", "0", "4006"},
      {"ZVX_GetCalibBackSpeed", XRead(pub::ZVX_GetCalibBackSpeed), {"?calbspeed"}, "0: 30", "0: 0", "4006: 0"},
      {"ZVX_SetRefSpeed", XCall(pub::ZVX_SetRefSpeed, 40), {"!calrefspeed 40"}, "0", "0", "4006"},
      {"ZVX_GetRefSpeed", XRead(pub::ZVX_GetRefSpeed), {"?calrefspeed"}, "0: 40", "0: 0", "4006: 0"},
      {"ZVX_SetAxisDirection", XCall(pub::ZVX_SetAxisDirection, 1, 0, 0, 1), {"!axisdir 1 0 0 1"}, "0", "0", "4006"},
      {"ZVX_GetAxisDirection", XRead4(pub::ZVX_GetAxisDirection), {"?axisdir"}, "0: 1 0 0 1", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"ZVX_SetCalibrateDir", XCall(pub::ZVX_SetCalibrateDir, 0, 0, 1, 1), {"!caldir 0 0 1 1"}, "0", "0", "4006"},
      {"ZVX_GetCalibrateDir", XRead4(pub::ZVX_GetCalibrateDir), {"?caldir"}, "0: 0 0 1 1", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"ZVX_ZelvoSave", XCall(pub::ZVX_ZelvoSave), {"!save"}, "0", "0", "4006"},
      {"ZVX_SendStringPosCmd('!mor 1 0 0 0\\r', ReadLine)", Send(pub::ZVX_SendStringPosCmd, "!mor 1 0 0 0\r", 1, 5000),
       {"!mor 1 0 0 0"}, "0: '@@@@.\r'", "0: ''", "4006: ''"},
      {"ZVX_SendStringPosCmdW('!xycomp 4\\r')",
       [](C&) {
         char16_t ret[8] = u"stale";
         const int32_t r = pub::ZVX_SendStringPosCmdW(kIx, u"!xycomp 4\r", ret, 7, 0, 0);
         // With ReadLine 0 there is no reply to hand over and the host's buffer must keep its old
         // text, in each of the three modes; the class method gives the sent line back instead.
         return Show(r, std::u16string(ret) == u"stale" ? std::string("untouched") : std::string("written"));
       },
       {"!xycomp 4"}, "0: 'untouched'", "0: 'untouched'", "4006: 'untouched'"},
      {"ZVX_EnableCommandRetry(0)", XCall(pub::ZVX_EnableCommandRetry, 0), {}, "0", "0", "0"},
      {"ZVX_SetCommandTimeout", XCall(pub::ZVX_SetCommandTimeout, 3000, 60000, 90000), {}, "0", "0", "0"},
      {"ZVX_SetExtValue(4, 500)", XCall(pub::ZVX_SetExtValue, 4, 500), {}, "0", "0", "0"},
      {"ZVX_SetExtValue(2, 5)", XCall(pub::ZVX_SetExtValue, 2, 5), {}, "0", "0", "4006"},
      {"ZVX_FlushBuffer", XCall(pub::ZVX_FlushBuffer, 0), {}, "0", "0", "4006"},
      {"ZVX_SetEEPRomValue(511, 258)", XCall(pub::ZVX_SetEEPRomValue, 511, 258), {}, "0", "0", "4006"},
      {"ZVX_GetEEPRomValue(255)",
       [](C&) {
         // The second byte is a guard: the function may write one byte only, so 0x77, shown as
         // 119, has to survive behind the value.
         uint8_t v[2] = {0x77, 0x77};
         const int32_t r = pub::ZVX_GetEEPRomValue(kIx, 255, v);
         return Show(r, int32_t{v[0]}, int32_t{v[1]});
       },
       {}, "0: 0 119", "0: 0 119", "4006: 0 119"},
  };
}

// This macro also supplies the StatusExecExportSim fixture used below.
APITEST_EXPORT_TABLE(StatusExec, StatusExecExportRows, {})

// The host's buffer at the exported function: none, or a size below 1, is
// refused; a long raw line or file name is refused whole.
TEST_F(StatusExecExportSim, BadHostArgumentsGiveAClearCode) {
  // As with the class method, a refused call has to set the count, here from -7 to 0.
  int32_t read = -7;
  EXPECT_EQ(pub::ZVX_GetConfig(kIx, nullptr, 16, &read), kZvErrWrongParaValue);
  EXPECT_EQ(read, 0);
  uint8_t buf[4];
  EXPECT_EQ(pub::ZVX_GetConfig(kIx, buf, -1, &read), kZvErrWrongParaValue);
  const std::string tooLong(300, 'x');
  char ret[8] = "stale";
  EXPECT_EQ(pub::ZVX_SendString(kIx, tooLong.c_str(), ret, 7, 1, 100), kZvErrWrongParaValue);
  // A refused raw line clears the host's text, so a caller that ignores the code does not take
  // "stale" for a reply.
  EXPECT_STREQ(ret, "");
  EXPECT_EQ(pub::ZVX_SendStringPosCmd(kIx, tooLong.c_str(), ret, 7, 1, 100), kZvErrWrongParaValue);
  EXPECT_EQ(pub::ZVX_SetCorrTblOn(kIx, tooLong.c_str()), kZvErrWrongParaValue);
  // Five refusals and not one line on the wire: a name or line that is too long is not sent in
  // part either.
  EXPECT_EQ(Sent(), std::vector<std::string>{});
}

}  // namespace status_exec_test
