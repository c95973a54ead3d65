// The controller object: records before and after a connect, the way of a
// command to the command thread, the generic routines and the error
// procedure, in demo mode and without a connection.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "SimConnected.h"
#include "api/ZelvoControl.h"
#include "execution/ZVLog.h"
#include "platform/ThreadId.h"

namespace zelvo_control_test {

using apitest::DemoRecord;

// An error procedure is a plain function without a context argument, so it can leave its findings
// only in globals. They are atomic so that a call from another thread could also be recorded
// without a data race. Code 0 stands for "not called" and has to be restored before each check
// that relies on it.
std::atomic<int32_t> gProcCode{0};
std::atomic<int> gProcThread{0};
void RecordingProc(int32_t code) {
  gProcCode = code;
  gProcThread = platform::CurrentThreadId();
}

TEST(ZelvoControl, NotConnectedCommandsGive4006AndZeroOutputs) {
  TZelvoControl c(nullptr);
  TDV4 v{{1, 2, 3, 4}};
  EXPECT_EQ(c.CommandRoutineGet(430, v), kZvErrNotConnected);
  EXPECT_EQ(v.x, 0.0);
  EXPECT_EQ(v.r, 0.0);
  // A flag set differs from the other outputs: without a connection it comes back as four true
  // flags, while numbers and the single flag below become 0 and false. Starting from false makes
  // that visible.
  TBOV4 flags{false, false, false, false};
  EXPECT_EQ(c.GetJoyRedCur(flags), kZvErrNotConnected);
  for (bool f : flags) EXPECT_TRUE(f);
  bool poscon = true;
  EXPECT_EQ(c.GetPoscon(poscon), kZvErrNotConnected);
  EXPECT_FALSE(poscon);
  EXPECT_EQ(c.SetAbortFlag(), kZvErrNotConnected);
  EXPECT_NE(c.Log().GetErrorStr().find("Keine Verbindung zur Steuerung"), std::string::npos);
}

TEST(ZelvoControl, AbstractOperationsAnswer4003AndLeaveTheirArgument) {
  TZelvoControl c(nullptr);
  T4D dev{1, 2, 3, 4};
  // The object has no connection, yet the answer is 4003 and not 4006. The argument also keeps its
  // values instead of being set to zero.
  EXPECT_EQ(c.GetEncoder2RefDeviation(dev), kZvErrUnexpected);
  EXPECT_EQ(dev[3], 4.0);
  EXPECT_EQ(c.SetEncoder2RefDeviation(dev), kZvErrUnexpected);
}

TEST(ZelvoControl, ErrorProcedureRunsInTheCallingThreadOnlyWhenSwitchedOn) {
  TZelvoControl c(nullptr);
  int32_t v = 0;
  gProcCode = 0;
  // The procedure is passed as an untyped pointer, so the compiler cannot check its signature. It
  // must take one int32_t and return nothing. Installing it is not enough, as the next check
  // shows.
  c.SetExceptionProc(reinterpret_cast<void*>(&RecordingProc));
  c.CommandRoutineGet(476, v);
  EXPECT_EQ(gProcCode.load(), 0);  // switch off
  c.SetRaiseExceptions(true);
  c.CommandRoutineGet(476, v);
  EXPECT_EQ(gProcCode.load(), kZvErrNotConnected);
  EXPECT_EQ(gProcThread.load(), platform::CurrentThreadId());
  c.SetExceptionProc(nullptr);
  // The previous call left 4006 here, which would hide whether the procedure ran again.
  gProcCode = 0;
  c.CommandRoutineGet(476, v);
  EXPECT_EQ(gProcCode.load(), 0);  // no procedure
}

TEST(ZelvoControl, LogNumbersCountEveryObjectCreated) {
  // The counter covers objects made by earlier tests in the same process, so only the difference
  // can be checked. Destroying the first object does not take its number back: it used before + 1,
  // and the next gets before + 2.
  const int32_t before = TZelvoControl::CreatedCount();
  auto a = std::make_unique<TZelvoControl>(nullptr);
  a.reset();
  TZelvoControl b(nullptr);
  EXPECT_EQ(b.LogNumber(), before + 2);
}

TEST(ZelvoControl, RecordAccessorsTakeOnlyTheirOwnSize) {
  TZelvoControl c(nullptr);
  TZV_ControlInitPar par = DemoRecord();
  // A write with a wrong size gives no error code. The Size of 0 read back is the sign that
  // nothing was stored.
  par.Size = 173;
  c.ControlInitParWrite(par);
  EXPECT_EQ(c.ControlInitParRead().Size, 0);
  TZV_CalibPar cal{};
  cal.Size = 112;
  c.CalibParWrite(cal);
  EXPECT_EQ(c.CalibParRead().Size, 0);
  cal.Size = sizeof(TZV_CalibPar);
  c.CalibParWrite(cal);
  EXPECT_EQ(c.CalibParRead().Size, static_cast<int32_t>(sizeof(TZV_CalibPar)));
}

TEST(ZelvoControl, DemoConnectRunsCommandsAndDisconnects) {
  TZelvoControl c(nullptr);
  TZV_ControlInitPar par = DemoRecord();
  c.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  EXPECT_TRUE(c.ConnectedRead());
  EXPECT_EQ(c.AxesRead(), 4);
  // These numbers are exact in binary, so the position can be compared without a tolerance.
  TDV4 target{{1.5, -2.0, 3.0, 0.25}};
  EXPECT_EQ(c.CommandRoutineSet(6, target), 0);
  TDV4 pos{};
  EXPECT_EQ(c.CommandRoutineGet(403, pos), 0);
  EXPECT_EQ(pos.x, 1.5);
  EXPECT_EQ(pos.y, -2.0);
  EXPECT_EQ(pos.r, 0.25);
  EXPECT_EQ(c.SetAbortFlag(), 0);
  c.Disconnect();
  EXPECT_FALSE(c.ConnectedRead());
  EXPECT_EQ(c.CommandRoutineGet(403, pos), kZvErrNotConnected);
}

TEST(ZelvoControl, ConnectExRefusesAWrongSizeAndConnectsAgainCleanly) {
  TZelvoControl c(nullptr);
  TZV_ControlInitPar par = DemoRecord();
  par.Size = 173;
  c.ConnectEx(par);
  EXPECT_EQ(par.ErrorCode, kZvErrRecordSize);
  EXPECT_FALSE(c.ConnectedRead());

  // ConnectEx reports through the ErrorCode of the record it is given, so each attempt gets a
  // fresh one. The control object stays the same, to show that two refused attempts do not block a
  // good one.
  TZV_ControlInitPar bad = DemoRecord();
  bad.DemoMode = 0;
  bad.InterfaceType = 2;  // not served
  c.ConnectEx(bad);
  EXPECT_EQ(bad.ErrorCode, kZvErrIfaceType);
  EXPECT_FALSE(c.ConnectedRead());

  TZV_ControlInitPar good = DemoRecord();
  c.ConnectEx(good);
  EXPECT_EQ(good.ErrorCode, 0);
  EXPECT_TRUE(c.ConnectedRead());
  c.DisconnectB();
  EXPECT_FALSE(c.ConnectedRead());
}

struct TranslateCase {
  const char16_t* in;
  int32_t result;
  const char16_t* out;  // null: only the start is checked below
};

TEST(ZelvoControl, TranslateErrMsg) {
  TZelvoControl c(nullptr);
  const TranslateCase cases[] = {
      {u"", 0, u""},
      {u"no tab here", kZvErrUnexpected, u""},
      {u"\tonly", 0, u"\tonly"},
      {u"99\tfree text\t", 0, u"free text"},
      {u"7\tx\t", 0, u""},
      {u"99\tfirst\t\r\n99\tsecond\t", 0, u"second"},
      {u"x\t1\t", kZvErrUnexpected, u""},
  };
  for (const auto& tc : cases) {
    // The old text must be gone even when the call fails, where an empty string is expected. Of
    // two lines with code 99, the later one wins.
    std::u16string out = u"stale";
    EXPECT_EQ(c.ZV_TranslateErrMsg(tc.in, out), tc.result);
    EXPECT_EQ(out, tc.out);
  }
  std::u16string out;
  EXPECT_EQ(c.ZV_TranslateErrMsg(u"0\t4\t12\t3600\t250", out), 0);
  // The axis field 4 adds no name, while the 1 below gives "Achse Y: ". The 3600 seconds become
  // 01:00:00, and the last field follows as 250, with blanks around it accepted.
  EXPECT_EQ(out.substr(0, 4), u"12\t ");  // no axis part for axis 4
  EXPECT_EQ(out.substr(out.size() - 12), u"01:00:00:250");
  EXPECT_EQ(c.ZV_TranslateErrMsg(u"0\t1\t12\t3600\t 250 ", out), 0);
  EXPECT_EQ(out.substr(0, 12), u"12\tAchse Y: ");
}

class ZelvoControlSim : public apitest::SimConnected {};

TEST_F(ZelvoControlSim, GenericRoutinesReachTheWire) {
  TDV4 pos{};
  ASSERT_EQ(ctl->CommandRoutineGet(403, pos), 0);
  const auto lines = Sent();
  // Calling front() on an empty vector is undefined, so the test has to stop here if nothing was
  // sent.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "?pos");
}

}  // namespace zelvo_control_test
