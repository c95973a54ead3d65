// Moves that wait for their status line, aborts, calibration, the wait for
// the axes to stop and joystick of the interpreter set.
#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "ZlvIprFixture.h"
#include "commandsets/LanguageTexts.h"

namespace ipr_test {
namespace {

using testsupport::ScriptedInterface;

// ---- moves that wait ----------------------------------------------------------

TEST_F(IprTest, MoveWaitsForItsStatusLineThenUpdatesThePosition) {
  // Starting from 0 makes the move switch the status lines on first, which is why two lines go
  // out. The call then leaves AutoStatus at 1.
  st.AutoStatus = 0;
  st.toMove = 7777;
  io.OnSendStatus("!moa 1 2 3 4\r", "@@@@.\r");
  st.PosAbs(V4(1, 2, 3, 4), true);

  const auto sent = io.SentLines();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].line, "!autostatus 1\r");
  // The switch-on line goes out unarmed and the move line carries the wait, so the status line
  // that ends the wait belongs to the move.
  EXPECT_FALSE(sent[0].waitPos);
  EXPECT_EQ(sent[1].line, "!moa 1 2 3 4\r");
  EXPECT_TRUE(sent[1].waitPos);
  EXPECT_EQ(io.InitWaitCount(), 1);
  ASSERT_EQ(io.Reads().size(), 1u);
  EXPECT_EQ(io.Reads()[0].kind, ScriptedInterface::ReadKind::PosStatus);
  EXPECT_EQ(io.Reads()[0].timeoutMs, 7777u);
  // The new position is the requested target itself: only the two lines above were sent, so no
  // ?pos query supplied it.
  EXPECT_EQ(st.ActPos, V4(1, 2, 3, 4));
  EXPECT_EQ(st.AutoStatus, 1);
}

TEST_F(IprTest, ErrorLetterInTheStatusLineKeepsThePosition) {
  // Nines show an early update: had the step been added before the letters were checked, the axes
  // would read 10.
  st.ActPos = V4(9, 9, 9, 9);
  io.OnSendStatus("!mor 1 1 1 1\r", "@T@@.\r");
  try {
    st.PosRel(V4(1, 1, 1, 1), true);
    FAIL();
  } catch (const EZVCmdError& e) {
    EXPECT_EQ(e.ErrorCode, 4013);
  }
  EXPECT_EQ(st.ActPos, V4(9, 9, 9, 9));
}

TEST_F(IprTest, MoveWithoutItsStatusLineTimesOut) {
  EXPECT_THROW(st.PosAbs(V4(1, 2, 3, 4), true), EReadIFACE);
  EXPECT_EQ(st.ActPos, V4(0, 0, 0, 0));
}

TEST_F(IprTest, AbortEndsTheWaitForTheStatusLine) {
  io.SetBlocking(true);
  // The move needs its own thread because PosAbs blocks until its wait ends. The future from
  // std::async joins in its destructor, so the thread cannot outlive st and io even when an assert
  // leaves the test early.
  auto move = std::async(std::launch::async, [&] { st.PosAbs(V4(5, 5, 5, 5), true); });
  // The abort must come while the wait is running; set earlier, it would test a different path.
  ASSERT_TRUE(io.WaitStarted().Wait(10000));
  st.SetAbortFlag();
  ASSERT_EQ(move.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THROW(move.get(), EAbort);
  EXPECT_EQ(st.ActPos, V4(0, 0, 0, 0));
}

TEST_F(IprTest, SingleAxisMoveChangesOnlyItsAxis) {
  st.ActPos = V4(1, 2, 3, 4);
  st.AutoStatus = 0;
  // Axis numbers count from 1, so 3 is z and 1 is x. The absolute move stores 7.5 in z, the
  // relative one adds -1 to x and gives 0. Without a wait, no !autostatus line is sent although
  // AutoStatus is 0.
  st.PosAbsSingleAxis(3, 7.5, false);
  st.PosRelSingleAxis(1, -1, false);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!moa z 7.5000\r", "!mor x -1\r"}));
  EXPECT_EQ(st.ActPos, V4(0, 2, 7.5, 4));
}

TEST_F(IprTest, TvrMoveWaitsWithoutCheckingItsLine) {
  st.AnzOutAchsen = 2;
  st.TvrAutoStatus = 0;
  // Four T letters would raise 4013 in PosAbs; here they only end the wait. Two outputs cut the
  // target to "1 2", and the axis positions in ActPos stay as they were.
  io.OnSendStatus("!tvromoa 1 2\r", "TTTT.\r");
  st.PosAbsTVRO(V4(1, 2, 3, 4), true);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!tvroautostatus 1\r", "!tvromoa 1 2\r"}));
  EXPECT_EQ(st.ActPos, V4(0, 0, 0, 0));
}

TEST_F(IprTest, ShortMoveReadsOneLine) {
  st.toMove = 4242;
  io.OnSend("m\r", {"x\r"});
  st.PosRelShort();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!autostatus 3\r", "m\r"}));
  EXPECT_EQ(io.Reads().at(0).timeoutMs, 4242u);
  EXPECT_EQ(io.PendingReplies(), 0u);
}

TEST_F(IprTest, MoveSequenceWaitsThenReadsThePosition) {
  io.OnSendStatus("!mss 2\r", "@@@@.\r");
  // The caller knows only the number of the sequence, not where it ends, so the position comes
  // from the controller once the wait is over.
  io.OnSend("?pos\r", {"4 3 2 1\r"});
  st.MSS(2, true);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!mss 2\r", "?pos\r"}));
  EXPECT_EQ(io.InitWaitCount(), 1);
  EXPECT_EQ(st.ActPos, V4(4, 3, 2, 1));
}

TEST_F(IprTest, InputTriggeredMoveWaitsADay) {
  io.OnSendStatus("!itm 1\r", "@@@@.\r");
  st.SetInputTrigMove(1, true);
  // 24 h * 3600 s * 1000 = 86400000 ms, since the trigger may come long after the line is sent.
  EXPECT_EQ(io.Reads().at(0).timeoutMs, 86400000u);
  io.ClearSent();
  // Switching the trigger off starts no move, so the wait argument has no effect and nothing is
  // read.
  st.SetInputTrigMove(0, true);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!itm 0\r"}));
  EXPECT_TRUE(io.Reads().empty());
}

// Every operation that waits for a position status line arms the wait
// before its line goes out, so the status line that ends it reaches the wait
// and not the answer queue (where it would leave the wait to run out the
// whole move time-out).
TEST_F(IprTest, EveryWaitingOperationArmsItsWaitBeforeItsLineGoesOut) {
  struct Case {
    const char* name;
    const char* line;  // the line whose status line ends the wait
    std::function<void(Probe&, ScriptedInterface&)> run;
  };
  const Case cases[] = {
      {"PosAbs", "!moa 1 2 3 4\r", [](Probe& s, ScriptedInterface&) { s.PosAbs(V4(1, 2, 3, 4), true); }},
      {"PosRel", "!mor 1 1 1 1\r", [](Probe& s, ScriptedInterface&) { s.PosRel(V4(1, 1, 1, 1), true); }},
      {"PosAbsSingleAxis", "!moa z 7.5000\r",
       [](Probe& s, ScriptedInterface&) { s.PosAbsSingleAxis(3, 7.5, true); }},
      {"PosRelSingleAxis", "!mor x -1\r", [](Probe& s, ScriptedInterface&) { s.PosRelSingleAxis(1, -1, true); }},
      {"Move (MoveEx)", "!moa 1 2\r", [](Probe& s, ScriptedInterface&) { s.Move(V4(1, 2, 3, 4), 0, false, true, 2); }},
      {"PosAbsTVRO", "!tvromoa 1 2\r", [](Probe& s, ScriptedInterface&) { s.PosAbsTVRO(V4(1, 2, 3, 4), true); }},
      {"PosRelTVRO", "!tvromor 1 2\r", [](Probe& s, ScriptedInterface&) { s.PosRelTVRO(V4(1, 2, 3, 4), true); }},
      {"PosAbsTVROSingleAxis", "!tvromoa y 2\r",
       [](Probe& s, ScriptedInterface&) { s.PosAbsTVROSingleAxis(2, 2, true); }},
      {"PosRelTVROSingleAxis", "!tvromor x 2\r",
       [](Probe& s, ScriptedInterface&) { s.PosRelTVROSingleAxis(1, 2, true); }},
      {"MSS (MoveSequence)", "!mss 2\r",
       [](Probe& s, ScriptedInterface& io) {
         io.OnSend("?pos\r", {"4 3 2 1\r"});
         s.MSS(2, true);
       }},
      {"SetInputTrigMove", "!itm 1\r", [](Probe& s, ScriptedInterface&) { s.SetInputTrigMove(1, true); }},
      {"SetJoystick(0)", "!joy 0\r",
       [](Probe& s, ScriptedInterface& io) {
         // Switching off first asks for the joystick state, the axis letters and the encoder
         // setting. Each needs its scripted answer, or the call would fail before it reaches the
         // wait.
         io.OnSend("?joy\r", {"1\r"});
         io.OnSend("?statusaxis\r", {"@@@@.\r"});
         io.OnSend("?encpos\r", {"0\r"});
         s.SetJoystick(0);
       }},
      {"SetDigJoyOff", "!speed 0\r", [](Probe& s, ScriptedInterface&) { s.SetDigJoyOff(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh interface and Probe for each case start the wait count and the answer queue at zero,
    // so a case cannot inherit anything from the one before.
    ScriptedInterface line;
    Probe s;
    s.IFACE = &line;
    s.AnzAchsen = 4;
    s.AnzOutAchsen = 2;
    s.AutoStatus = 1;
    s.TvrAutoStatus = 1;
    line.OnSendStatus(c.line, "@@@@.\r");
    EXPECT_NO_THROW(c.run(s, line));
    EXPECT_EQ(line.InitWaitCount(), 1);
    EXPECT_FALSE(line.WaitArmed());             // the wait ended with the line
    EXPECT_EQ(line.PendingReplies(), 0u);       // no status line left among the answers
    const auto reads = line.Reads();
    // The joystick and sequence cases also read ordinary answers, so only reads of kind PosStatus
    // count. A wait that ran out is such a read too, hence the check of timedOut.
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                            [](const ScriptedInterface::ReadCall& r) {
                              return r.kind == ScriptedInterface::ReadKind::PosStatus && !r.timedOut;
                            }),
              1);
    s.IFACE = nullptr;
  }
}

// Without an armed wait a status line is an ordinary answer: the short move
// and the calibration read theirs as answers.
TEST_F(IprTest, StatusLinesWithoutAnArmedWaitAreAnswers) {
  io.OnSend("m\r", {"@@@@.\r"});
  st.PosRelShort();
  EXPECT_EQ(io.PendingReplies(), 0u);
  EXPECT_EQ(io.InitWaitCount(), 0);

  io.PushStatus("@@@@.\r");  // no wait armed: an answer
  std::string s;
  io.ReadString(s);
  EXPECT_EQ(s, "@@@@.\r");
  EXPECT_THROW(io.WaitForPosCmd(s), EReadIFACE);
}

TEST_F(IprTest, AutoStatusIsAskedOnlyWhileUnknown) {
  st.AutoStatus = -1;
  // The answer is returned but not stored: AutoStatus stays -1, so another call would ask again.
  // Any known value, 0 included, is returned without a query.
  io.OnSend("?autostatus\r", {"2\r"});
  EXPECT_EQ(st.GetAutoStatus(), 2);
  EXPECT_EQ(st.AutoStatus, -1);
  st.AutoStatus = 0;
  EXPECT_EQ(st.GetAutoStatus(), 0);
  EXPECT_EQ(Sent().size(), 1u);
}

// ---- calibration and range measurement ----------------------------------------------

class IprCalibration : public IprTest {
 protected:
  IprCalibration() {
    st.AnzAchsen = 3;
    st.toCalibrate = 5555;
    io.OnSend("?axis\r", {"1 1 1\r"});
  }
};

TEST_F(IprCalibration, ChosenAxesNarrowTheActiveAxesForTheRun) {
  // 3 is 0b011, x and y. The active axes are read first, because they must be narrowed to "1 1 0"
  // for !cal and put back to "1 1 1" afterwards.
  io.OnSend("!cal\r", {"AA@.\r"});
  st.CalibrateEx(3);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?axis\r", "!axis 1 1 0\r", "!cal\r", "!axis 1 1 1\r"}));
  EXPECT_EQ(io.Reads().back().timeoutMs, 5555u);
}

TEST_F(IprCalibration, OneAxisByItsLetter) {
  // A mask with a single bit (2 is y) names its axis in the command, so the active axes are
  // neither read nor changed.
  io.OnSend("!cal y\r", {"@A@.\r"});
  st.CalibrateEx(2);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!cal y\r"}));
}

TEST_F(IprCalibration, NothingWhenEveryActiveAxisIsCalibrated) {
  // With three axes the first three letters tell calibration and the next three the range. The @
  // in sixth place concerns only the range, so no !cal goes out.
  io.OnSend("?statuslimit\r", {"AAADD@......\r"});
  st.Calibrate(true);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?axis\r", "?statuslimit\r"}));
}

TEST_F(IprCalibration, SecondReplyMayBringTheLetter) {
  io.OnSend("!cal\r", {"@@@.\r", "AAA.\r"});
  st.Calibrate(false);
  EXPECT_EQ(io.Reads().size(), 3u);  // the active axes and two replies
}

TEST_F(IprCalibration, TwoRepliesWithoutTheLetterAreAReadError) {
  io.OnSend("!rm\r", {"@@@.\r", "@@@.\r"});
  try {
    st.RMeasure(false);
    FAIL();
  } catch (const EReadIFACE& e) {
    EXPECT_EQ(e.Message(), "No rmeasure message AnsiString: @@@.\r!!");
  }
}

TEST_F(IprCalibration, ErrorLetterRestoresTheActiveAxes) {
  // 5 selects x and z, so the active axes have been narrowed when the E arrives. They must be
  // restored before the error leaves the call, or y would stay switched off.
  io.OnSend("!cal\r", {"E@@.\r"});
  try {
    st.CalibrateEx(5);
    FAIL();
  } catch (const EZVCmdError& e) {
    EXPECT_EQ(e.ErrorCode, 4014);
  }
  EXPECT_EQ(Sent().back(), "!axis 1 1 1\r");
}

TEST_F(IprCalibration, RangeMeasuredNeedsDForEveryActiveAxis) {
  // The three replies answer the three calls in turn: all D, z without its D, and an empty line,
  // which counts as not measured instead of raising an error.
  io.OnSend("?statuslimit\r", {"AAADDD......\r"});
  io.OnSend("?statuslimit\r", {"AAADD@......\r"});
  io.OnSend("?statuslimit\r", {"\r"});
  EXPECT_TRUE(st.RangeMeasured());
  EXPECT_FALSE(st.RangeMeasured());
  EXPECT_FALSE(st.RangeMeasured());
  EXPECT_TRUE(st.CalibrationRequired());
}

// ---- waiting for the axes to stop ---------------------------------------------------------

TEST_F(IprTest, WaitForAxisStopLooksOnlyAtTheFlaggedAxes) {
  // Mask 1 is the first axis alone. Its letter a counts as rest, and the M of the other three does
  // not prolong the wait.
  io.OnSend("?statusaxis\r", {"aMMM.\r"});
  EXPECT_TRUE(st.WaitForAxisStop(1, 0));
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(IprTest, WaitForAxisStopPollsAndRunsWaitingCommandsBetween) {
  io.OnSend("?statusaxis\r", {"MM@@.\r"});
  io.OnSend("?statusaxis\r", {"JM@@.\r"});  // a joystick letter is no error here
  io.OnSend("?statusaxis\r", {"@D@@.\r"});
  int nested = 0;
  // The hook runs between polls and not after the last one, so three polls give two calls.
  io.WaitForPosCmdProc = [&] { ++nested; };
  EXPECT_TRUE(st.WaitForAxisStop(0b1111, 10000));
  EXPECT_EQ(Sent().size(), 3u);
  EXPECT_EQ(nested, 2);
}

TEST_F(IprTest, WaitForAxisStopEndsAtItsTimeout) {
  io.OnSend("?statusaxis\r", {"MMMM.\r"});
  EXPECT_FALSE(st.WaitForAxisStop(1, 30));
}

TEST_F(IprTest, WaitForAxisStopWithoutTimeoutIsBoundedByTheMoveTimeout) {
  st.toMove = 30;
  io.OnSend("?statusaxis\r", {"MMMM.\r"});
  EXPECT_FALSE(st.WaitForAxisStop(1, 0));
}

TEST_F(IprTest, WaitForAxisStopEndsOnAnAbortBetweenPolls) {
  io.OnSend("?statusaxis\r", {"MMMM.\r"});
  // The abort set by the hook is noticed before the next poll is sent, so a single query goes out.
  io.WaitForPosCmdProc = [&] { st.SetAbortFlag(); };
  EXPECT_THROW(st.WaitForAxisStop(1, 0), EAbort);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(IprTest, WaitForAxisStopRetriesAFailedPollOnce) {
  io.OnSend("?statusaxis\r", {});  // no answer: a read time-out
  io.OnSend("?statusaxis\r", {"@@@@.\r"});
  EXPECT_TRUE(st.WaitForAxisStop(1, 0));

  ScriptedInterface io2;
  st.IFACE = &io2;
  // With retries off the first read time-out reaches the caller, and the second scripted answer is
  // never asked for.
  st.EnableCommandRetry(false);
  io2.OnSend("?statusaxis\r", {});
  io2.OnSend("?statusaxis\r", {"@@@@.\r"});
  EXPECT_THROW(st.WaitForAxisStop(1, 0), EReadIFACE);
  EXPECT_EQ(io2.Sent().size(), 1u);
}

TEST_F(IprTest, WaitForAxisStopPassesAnAbortWithoutRetry) {
  io.SetAbortFlag(false);
  EXPECT_THROW(st.WaitForAxisStop(1, 0), EAbort);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(IprTest, WaitForAxisStopErrors) {
  FreeLanguageFiles();
  struct Case {
    std::string status, err;
    int32_t code;
    std::string message;
  };
  // F makes the call ask ?err, and the code is 4100 plus that number: 27 gives 4127. T, S and E
  // have fixed codes. The mask is 1, yet the letters of axes 2 to 4 raise as well: the mask limits
  // the wait for rest, not the error check.
  const std::vector<Case> cases = {
      {"F@@@.\r", "27\r", 4127, "Stop aktiv!!"},
      {"F@@@.\r", "11\r", 4111, "Zelvo-Fehlermeldung: "},
      {"F@@@.\r", "4\r", 4104, "Zelvo-Fehlermeldung:  "},
      {"F@@@.\r", "32\r", 4132, std::string(ControllerErrorTexts[32])},
      {"@T@@.\r", "", 4013, "Regler-Timeout bei Move-Befehl!!"},
      {"@@S@.\r", "", 4015, ""},
      {"@@@E.\r", "", 4014, ""},
  };
  for (const Case& c : cases) {
    ScriptedInterface io2;
    st.IFACE = &io2;
    io2.OnSend("?statusaxis\r", {c.status});
    io2.OnSend("?err\r", {c.err});
    try {
      st.WaitForAxisStop(1, 0);
      ADD_FAILURE() << c.status;
    } catch (const EZVCmdError& e) {
      EXPECT_EQ(e.ErrorCode, c.code) << c.status << c.err;
      if (!c.message.empty()) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
  }
  // The last io2 went out of scope with the loop, so st must point to the fixture's interface
  // again.
  st.IFACE = &io;
}

// ---- joystick -----------------------------------------------------------------------------

TEST_F(IprTest, JoystickAlreadyOffSendsNothingMore) {
  io.OnSend("?joy\r", {"0\r"});
  st.SetJoystick(0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?joy\r"}));
}

TEST_F(IprTest, JoystickStates) {
  io.OnSend("?joy\r", {"M\r", "0\r"});
  EXPECT_THROW(
      try { st.SetJoystick(1); } catch (const EZVCmdError& e) {
        // The inner catch checks the code and rethrows, so EXPECT_THROW can still check the class.
        EXPECT_EQ(e.ErrorCode, 4011);
        throw;
      },
      EZVCmdError);
  io.OnSend("?statusaxis\r", {"@M@@.\r"});
  try {
    st.SetJoystick(1);
    FAIL();
  } catch (const EZVCmdError& e) {
    EXPECT_EQ(e.ErrorCode, 4031);
  }
}

TEST_F(IprTest, JoystickOnAfterAStatusCheck) {
  io.OnSend("?joy\r", {"0\r"});
  io.OnSend("?statusaxis\r", {"@@@@.\r"});
  io.OnSend("?status\r", {"OK\r"});
  st.SetJoystick(2);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?joy\r", "?statusaxis\r", "?status\r", "!joy 2\r"}));
}

TEST_F(IprTest, JoystickOffWaitsAndRestoresTheEncoderPosition) {
  // The encoder setting has to be read before !joy 0 so that it can be written back after the
  // wait. AutoStatus 0 adds the switch-on line just before the waiting command.
  st.AutoStatus = 0;
  io.OnSend("?joy\r", {"1\r"});
  io.OnSend("?statusaxis\r", {"@@@@.\r"});
  io.OnSend("?encpos\r", {"1\r"});
  io.OnSendStatus("!joy 0\r", "@@@@.\r");
  st.SetJoystick(0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?joy\r", "?statusaxis\r", "?encpos\r", "!autostatus 1\r",
                                              "!joy 0\r", "!encpos 1\r"}));
  EXPECT_EQ(io.InitWaitCount(), 1);
}

TEST_F(IprTest, DigitalJoystickOffWaitsWhileStatusIsOn) {
  io.OnSendStatus("!speed 0\r", "@@@@.\r");
  st.SetDigJoyOff();
  EXPECT_EQ(io.InitWaitCount(), 1);
  EXPECT_EQ(io.Reads().size(), 1u);
}

}  // namespace
}  // namespace ipr_test
