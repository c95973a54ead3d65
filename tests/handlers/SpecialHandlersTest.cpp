// The handlers with logic of their own: the moves that choose between all
// axes and a selection, the raw sends with their answers, the stop, the
// commands that steer the command thread, and the ones that lend the command
// set a buffer of the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "HandlerTestSupport.h"
#include "commandsets/st_ZlvIpr.h"
#include "support/RecordingCommandSet.h"

namespace {

// Feeds command records to their handlers and checks what comes out on three sides: operations
// recorded by the command set, calls recorded by the interface, and fields written back into the
// record. The fixture links them, with host pointing to fake and fake.IFACE to iface, so a handler
// started by Run finds its device through the host. Recorded calls and scripted lines pile up
// within a test, so loops clear them before a case. RunHandler silently skips a number that has no
// table entry, so the tests assert effects and not just the absence of an exception.
class Handlers : public ::testing::Test {
 protected:
  Handlers() { fake.IFACE = &iface; }
  // Members are destroyed in reverse order, iface before fake. The pointer is cleared here while
  // both still exist, so fake never holds the address of a destroyed interface.
  ~Handlers() override { fake.IFACE = nullptr; }

  void Run(OwnedRecord& rec) { RunHandler(host, rec.r); }

  RecordingCommandSet fake;
  ScriptedInterface iface;
  // Keeps the address of fake, so it is declared after it.
  RecordingHost host{&fake};
};

// ---- 1 and 2: all four axes or the selection ---------------------------------

TEST_F(Handlers, MovesWithAllAxesSelectedCallTheMoveOfAllAxes) {
  struct Case {
    int32_t number;
    uint8_t used[4];
    StOp want;
  };
  // A used byte counts as selected when it is not zero: {2, 1, 255, 1} still calls the move of all
  // axes. A single zero switches to the selecting variant, and so do four zeros, where the
  // operation is called with an empty selection instead of being skipped.
  const Case cases[] = {
      {1, {1, 1, 1, 1}, StOp::PosAbs},    {1, {1, 1, 1, 0}, StOp::PosAbsSel}, {1, {0, 0, 0, 0}, StOp::PosAbsSel},
      {2, {2, 1, 255, 1}, StOp::PosRel},  {2, {0, 1, 1, 1}, StOp::PosRelSel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Without this the check for exactly one call would also count the calls of the cases before.
    fake.ClearCalls();
    OwnedRecord rec(c.number);
    rec.r.Vec = MakeDV4(1, 2, 3, 4);
    rec.r.BoolValue = 1;
    std::memcpy(rec.r.UsedAxis, c.used, 4);
    Run(rec);
    const auto calls = fake.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Op, c.want);
    EXPECT_EQ(calls[0].Arg<TDV4>(0), MakeDV4(1, 2, 3, 4));
    EXPECT_TRUE(calls[0].Arg<bool>(1));
    if (c.want == StOp::PosAbsSel || c.want == StOp::PosRelSel) {
      // The third argument exists only in the selecting variants. It carries the bytes of the
      // record axis by axis.
      const TBOV4 sel = calls[0].Arg<TBOV4>(2);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(sel[i].value, c.used[i]);
    }
  }
}

// ---- 13 and 14: three switch flags per axis out of one integer ---------------

TEST_F(Handlers, SwitchPolarityTakesBitsZeroToTwoOfEachAxis) {
  for (int32_t number : {13, 14}) {
    fake.ClearCalls();
    OwnedRecord rec(number);
    // One bit alone for each of the first three axes, then all three together, so a swapped bit or
    // a swapped axis shows up in the flags.
    const int32_t bits[4] = {1, 2, 4, 7};
    std::memcpy(rec.r.IntArray, bits, sizeof bits);
    Run(rec);
    const auto calls = fake.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Op, number == 13 ? StOp::SetESPolaritaet4 : StOp::SetESAuswertung4);
    // Flag i belongs to axis i / 3 and bit i % 3. Axis 1 holds 2, so of its flags 3 to 5 only flag
    // 4 is true; axis 3 holds 7, so flags 9 to 11 are all true.
    const bool want[12] = {true, false, false, false, true, false, false, false, true, true, true, true};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(calls[0].Arg<bool>(i), want[i]) << number << " flag " << i;
  }
}

// ---- 26: the stop and its answer ----------------------------------------------

TEST_F(Handlers, StopReadsTheAnswerOnlyWithAutoStatusAndNoWaitingMove) {
  struct Case {
    int32_t autoStatus;
    bool moveWaits;
    bool lineQueued;
    bool reads;
  };
  const Case cases[] = {
      {1, false, true, true},    // answer read and dropped
      {1, false, false, true},   // read times out: dropped as well
      {0, false, true, false},   // no answer expected
      {1, true, true, false},    // the line belongs to the waiting move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.autoStatus << c.moveWaits << c.lineQueued);
    fake.ClearCalls();
    iface.calls.clear();
    iface.lines.clear();
    if (c.lineQueued) iface.lines.push_back("0");
    // The wait state lives in iface and survives from case to case, so both directions are set
    // explicitly and the cases do not depend on their order.
    if (c.moveWaits) iface.WaitForAdStr->Arm(0);
    else iface.WaitForAdStr->EndFrom(0);
    // A value the handler must replace: the scripted read records the time-out in force, and
    // ReadString/1000 shows that the stop sets its own instead of using the 77 left here.
    iface.ReadWaitTimeRS232 = 77;
    fake.SetResult(StOp::GetAutoStatus, c.autoStatus);
    OwnedRecord rec(26);
    const auto before = rec.r.StrValue.Get();
    EXPECT_NO_THROW(Run(rec));
    // Only the first call is pinned, to the abort flag. Further calls, such as the query of the
    // auto status, are left open.
    ASSERT_GE(fake.Calls().size(), 1u);
    EXPECT_EQ(fake.Calls()[0].Op, StOp::SendAbortFlag);
    EXPECT_EQ(iface.calls, c.reads ? std::vector<std::string>{"ReadString/1000"} : std::vector<std::string>{});
    // A queued line is gone exactly when the handler read it. With nothing queued the list was
    // empty from the start, whether a read was tried or not.
    EXPECT_EQ(iface.lines.empty(), c.lineQueued ? c.reads : true);
    // The answer is dropped and not handed back, so the text of the record must be the same as
    // before the run.
    EXPECT_EQ(rec.r.StrValue.Get(), before);
  }
}

// ---- 36 and 96: raw text out, one answer line or the position status line back

TEST_F(Handlers, RawSendsWriteTheTextAndTakeOneAnswerWhenAsked) {
  struct Case {
    int32_t number;
    const char* text;
    bool read;
    std::vector<std::string> queued;
    std::vector<std::string> wantCalls;
    std::string wantStr;
  };
  // Longer than the 255 characters that come back in the record, so the cases with it expect a cut
  // answer and no error.
  const std::string longAnswer(300, 'a');
  // The calls are compared in order: 96 has to arm the position wait before it writes, since the
  // scripted wait fails when it was not armed. An empty text skips the write but not the read.
  // Without the read flag nothing is read, no wait is armed, and the record keeps the text that
  // was sent.
  const Case cases[] = {
      {36, "?pos\r", false, {}, {"WriteString/?pos\r"}, "?pos\r"},
      {36, "?pos\r", true, {"1 2 3"}, {"WriteString/?pos\r", "ReadString/250"}, "1 2 3"},
      {36, "", true, {"late"}, {"ReadString/250"}, "late"},
      {36, "", true, {}, {"ReadString/250"}, ""},  // time-out: empty answer, no error
      {36, "?ver\r", true, {longAnswer}, {"WriteString/?ver\r", "ReadString/250"}, longAnswer.substr(0, 255)},
      {96, "!moa 1\r", false, {}, {"WriteString/!moa 1\r"}, "!moa 1\r"},
      {96, "!moa 1\r", true, {"@@@."}, {"InitWaitPosCmd", "WriteString/!moa 1\r", "WaitForPosCmd/250"}, "@@@."},
      {96, "", true, {"@@@."}, {"InitWaitPosCmd", "WaitForPosCmd/250"}, "@@@."},
      {96, "!moa 1\r", true, {}, {"InitWaitPosCmd", "WriteString/!moa 1\r", "WaitForPosCmd/250"}, ""},
      {96, "", true, {longAnswer}, {"InitWaitPosCmd", "WaitForPosCmd/250"}, longAnswer.substr(0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " " << c.text << " " << c.read);
    iface.calls.clear();
    iface.lines.assign(c.queued.begin(), c.queued.end());
    OwnedRecord rec(c.number);
    rec.r.StrValue.Set(c.text);
    rec.r.BoolValue = c.read;
    // Time-out of the answer; it turns up as the 250 in the recorded read and wait calls.
    rec.r.IntValue = 250;
    EXPECT_NO_THROW(Run(rec));
    EXPECT_EQ(iface.calls, c.wantCalls);
    EXPECT_EQ(rec.r.StrValue.Get(), c.wantStr);
  }
  // Checked once for the whole loop: raw sends talk to the interface directly and use no operation
  // of the command set.
  EXPECT_TRUE(fake.Calls().empty());
}

// Only a time-out of the answer gives the empty text without an error (a
// negative time-out is none: what the line already holds is still taken); an
// answer ended by an abort or by the line going down is the failure it is.
TEST_F(Handlers, RawSendAnswerIsEmptyOnlyAfterATimeOut) {
  struct Case {
    const char* what;
    int32_t number;
    int32_t timeout;
    std::exception_ptr failure;
    std::vector<std::string> queued;
    std::string wantRead;  // the read or wait call with its time-out
    std::string wantStr;
    const char* raises;  // class name, nullptr: none
  };
  // These three have the same class as the scripted time-out and differ from it just in their
  // text. A handler that swallowed EReadIFACE as a whole would turn a lost line into an empty
  // answer.
  const auto hungUp = std::make_exception_ptr(EReadIFACE(rs232text::kReadHungUp));
  const auto closed = std::make_exception_ptr(EReadIFACE(rs232text::kReadClosed));
  const auto tooLong = std::make_exception_ptr(EReadIFACE(rs232text::kReadTooLong));
  const auto aborted = std::make_exception_ptr(EAbort("Operation aborted"));
  // Negative time-outs arrive at the interface as 0, for -1 and -5 as well as for the smallest
  // int32_t. The read is still made, which is why the line already there is returned.
  const Case cases[] = {
      {"time-out", 36, 250, nullptr, {}, "ReadString/250", "", nullptr},
      {"negative time-out, nothing there", 36, -5, nullptr, {}, "ReadString/0", "", nullptr},
      {"negative time-out, a line there", 36, -1, nullptr, {"late"}, "ReadString/0", "late", nullptr},
      {"abort", 36, 250, aborted, {}, "ReadString/250", "?x\r", "EAbort"},
      {"hang-up", 36, 250, hungUp, {}, "ReadString/250", "?x\r", "EReadIFACE"},
      {"port closed", 36, 250, closed, {}, "ReadString/250", "?x\r", "EReadIFACE"},
      {"answer refused as too long", 36, 250, tooLong, {}, "ReadString/250", "?x\r", "EReadIFACE"},
      {"status time-out", 96, 250, nullptr, {}, "WaitForPosCmd/250", "", nullptr},
      {"negative status time-out", 96, std::numeric_limits<int32_t>::min(), nullptr, {}, "WaitForPosCmd/0", "",
       nullptr},
      {"status wait aborted", 96, 250, aborted, {}, "WaitForPosCmd/250", "?x\r", "EAbort"},
      {"status wait hang-up", 96, 250, hungUp, {}, "WaitForPosCmd/250", "?x\r", "EReadIFACE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    iface.calls.clear();
    iface.lines.assign(c.queued.begin(), c.queued.end());
    // Raised once and then cleared by the scripted read, ahead of any queued line. Assigning the
    // null of the other cases leaves the read to the script.
    iface.readFailure = c.failure;
    OwnedRecord rec(c.number);
    rec.r.StrValue.Set("?x\r");
    rec.r.BoolValue = 1;
    rec.r.IntValue = c.timeout;
    // Stays empty when nothing is thrown, which is how the cases without a class name are
    // compared.
    std::string raised;
    try {
      Run(rec);
    } catch (const std::exception& e) {
      raised = ExceptionClassName(e);
    }
    EXPECT_EQ(raised, c.raises ? c.raises : "");
    // The read or wait is the last call whether it succeeds or fails, so the write and the arming
    // before it need not be listed again.
    EXPECT_EQ(iface.calls.back(), c.wantRead);
    // After a failure the record still holds the request "?x\r". The field is replaced by an
    // answer or, after a time-out, by the empty text.
    EXPECT_EQ(rec.r.StrValue.Get(), c.wantStr);
  }
}

// The queued line is the probe: a handler that went on to read after the failed write would put
// "never read" into the record. The unchanged request text shows that the exception ended it
// first.
TEST_F(Handlers, RawSendsLetAFailedWriteThrough) {
  for (int32_t number : {36, 96}) {
    iface.failWrite = true;
    iface.lines = {"never read"};
    OwnedRecord rec(number);
    rec.r.StrValue.Set("!x\r");
    rec.r.BoolValue = 1;
    EXPECT_THROW(Run(rec), EWriteIFACE) << number;
    EXPECT_EQ(rec.r.StrValue.Get(), "!x\r");
  }
}

// ---- 68: one number, two operations ---------------------------------------------

TEST_F(Handlers, CorrectionTableOnTakesTheFileNameOffTakesNothing) {
  OwnedRecord on(68);
  on.r.BoolValue = 1;
  on.r.StrValue.Set("C:\\tables\\xy.ini");
  Run(on);
  OwnedRecord off(68);
  off.r.BoolValue = 0;
  // Given on purpose, so that the empty argument list checked below proves the text is not passed
  // on when switching off.
  off.r.StrValue.Set("ignored");
  Run(off);
  const auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Op, StOp::SetCorrTblOn);
  EXPECT_EQ(calls[0].Arg<std::string>(0), "C:\\tables\\xy.ini");
  EXPECT_EQ(calls[1].Op, StOp::SetCorrTblOff);
  EXPECT_TRUE(calls[1].Args.empty());
}

// ---- 92 and 416: buffers of the caller -------------------------------------------

TEST_F(Handlers, ReadControlParsFillsTheLentRecordInPlace) {
  TZV_ControlPars pars{};
  // The handler checks this field before it lends the record to the command set; the next test
  // shows the refusal.
  pars.Size = sizeof(TZV_ControlPars);
  OwnedRecord rec(92);
  // The caller's address travels in the record as a 64-bit integer.
  rec.r.Int64Value = static_cast<int64_t>(reinterpret_cast<uintptr_t>(&pars));
  Run(rec);
  const auto calls = fake.CallsTo(StOp::GetControlPars);
  ASSERT_EQ(calls.size(), 1u);
  // The same address arrives at the operation, so it works on the caller's record and not on a
  // copy that would have to be written back.
  EXPECT_EQ(calls[0].Arg<const void*>(0), static_cast<const void*>(&pars));
}

// Two refusals with the same exception: address 0, which must be caught before a Size can be read
// through it, and a real address whose Size field holds 1220. In both cases the command set must
// not be asked at all.
TEST_F(Handlers, ReadControlParsRefusesAMissingOrForeignRecord) {
  TZV_ControlPars pars{};
  pars.Size = 1220;
  for (int64_t address : {int64_t{0}, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&pars))}) {
    OwnedRecord rec(92);
    rec.r.Int64Value = address;
    EXPECT_THROW(Run(rec), EWrongParaValue);
  }
  EXPECT_EQ(fake.CountOf(StOp::GetControlPars), 0u);
}

TEST_F(Handlers, GetConfigUsesTheCallersBufferOnlyWithinItsSize) {
  fake.UseBase(StOp::GetConfig);
  struct Case {
    int32_t size;
    size_t touched;
  };
  for (const Case& c : {Case{8, 8}, Case{0, 0}, Case{-5, 0}}) {
    SCOPED_TRACE(c.size);
    unsigned char buffer[16];
    // A pattern other than zero, because the operation writes zeros: with size 8, bytes 0 to 7
    // become 0x00 and bytes 8 to 15 must keep 0xAA. Sizes 0 and -5 leave all 16 bytes alone.
    std::memset(buffer, 0xAA, sizeof buffer);
    OwnedRecord rec(416);
    rec.r.Int64Value = static_cast<int64_t>(reinterpret_cast<uintptr_t>(buffer));
    rec.r.IntArray[0] = c.size;
    rec.r.IntArray[1] = 1234;
    Run(rec);
    for (size_t i = 0; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], i < c.touched ? 0x00 : 0xAA) << i;
  }
  // A null buffer is handed on as null; the command set writes nothing.
  OwnedRecord rec(416);
  // The address stays 0 from the constructor of the record, while the size claims 64 bytes.
  rec.r.IntArray[0] = 64;
  EXPECT_NO_THROW(Run(rec));
  EXPECT_EQ(fake.CallsTo(StOp::GetConfig).back().Arg<const void*>(0), nullptr);
}

// ---- 94: only the interpreter command set moves ----------------------------------

TEST_F(Handlers, MoveExDoesNothingOnACommandSetWithoutTheInterpreter) {
  OwnedRecord rec(94);
  rec.r.Vec = MakeDV4(1, 2, 3, 4);
  rec.r.SingleAxis = 2;
  rec.r.IntValue = 1;
  Run(rec);
  // A move could leave a trace in the command set, on the interface or in the record. All three
  // must stay untouched, and no error is raised.
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_TRUE(iface.calls.empty());
  EXPECT_EQ(rec.r.Vec, MakeDV4(1, 2, 3, 4));
}

TEST(MoveEx, RunsTheInterpreterMoveWithAllAxesTheFlagsAndTheAxisCount) {
  ScriptedInterface iface;
  Tst_ZelvoIPR ipr(nullptr);
  ipr.IFACE = &iface;
  // Differs from the axis count 2 in the record below, so the written line shows which of the two
  // limits the move.
  ipr.AnzAchsen = 4;
  ipr.Pitch = MakeDV4(1, 1, 1, 1);
  ipr.Factor = MakeDV4(1, 1, 1, 1);
  RecordingHost host(&ipr);
  OwnedRecord rec(94);
  rec.r.Vec = MakeDV4(10, 20, 30, 40);
  rec.r.BoolValue = 1;       // relative
  rec.r.IntValue = 0x100;    // low byte 0: no wait
  rec.r.SingleAxis = 2;      // axis count
  RunHandler(host, rec.r);
  ipr.IFACE = nullptr;
  // A search with rfind at position 0 can match only at the start, so this counts the lines that
  // begin with the relative move.
  const auto moves = std::count_if(iface.calls.begin(), iface.calls.end(),
                                   [](const std::string& c) { return c.rfind("WriteString/!mor ", 0) == 0; });
  EXPECT_EQ(moves, 1);
  for (const std::string& c : iface.calls) {
    EXPECT_NE(c, "InitWaitPosCmd");
    if (c.rfind("WriteString/!mor ", 0) == 0) {
      // One space after the command word and one between two values, as in "!mor 10 20". Sending
      // all four axes would give four spaces.
      EXPECT_EQ(std::count(c.begin(), c.end(), ' '), 2) << c;
    }
  }
}

// ---- 95: the negated wait result --------------------------------------------------

TEST_F(Handlers, WaitForAxisStopReportsTrueWhenTheAxesDidNotStop) {
  for (bool stopped : {true, false}) {
    fake.SetResult(StOp::WaitForAxisStop, stopped);
    OwnedRecord rec(95);
    rec.r.IntValue = 5;
    rec.r.IntArray[0] = 3000;
    Run(rec);
    // The record starts with 0, so it is the run with stopped false, expecting 1, that proves the
    // field is written.
    EXPECT_EQ(rec.r.BoolValue, stopped ? 0 : 1);
    const StCall call = fake.CallsTo(StOp::WaitForAxisStop).back();
    EXPECT_EQ(call.Arg<int32_t>(0), 5);
    EXPECT_EQ(call.Arg<int32_t>(1), 3000);
  }
  // A model without the operation answers false: not stopped.
  Tst_ger base(nullptr);
  RecordingHost baseHost(&base);
  OwnedRecord rec(95);
  RunHandler(baseHost, rec.r);
  EXPECT_EQ(rec.r.BoolValue, 1);
}

// ---- 401, 406, 429: widths and var results ------------------------------------------

TEST_F(Handlers, WordResultsAreStoredZeroExtended) {
  // The highest bit is set on purpose: widened with its sign, 0xFFFF would become -1 instead of
  // 65535, and 0x8001 would become -32767 instead of 32769.
  fake.SetResult<uint16_t>(StOp::GetEingaenge, 0xFFFF);
  OwnedRecord inputs(401);
  Run(inputs);
  EXPECT_EQ(inputs.r.IntValue, 65535);

  fake.SetOutput<uint16_t>(StOp::GetEingaenge2, 0, 0xFFFF);
  fake.SetOutput<uint16_t>(StOp::GetEingaenge2, 1, 0x8001);
  fake.SetOutput<uint16_t>(StOp::GetEingaenge2, 2, 24000);
  OwnedRecord analog(406);
  // The operation has three results, so the fourth element must keep this value.
  analog.r.IntArray[3] = -7;
  Run(analog);
  EXPECT_EQ(analog.r.IntArray[0], 65535);
  EXPECT_EQ(analog.r.IntArray[1], 0x8001);
  EXPECT_EQ(analog.r.IntArray[2], 24000);
  EXPECT_EQ(analog.r.IntArray[3], -7);
}

TEST_F(Handlers, GetLimitWritesTheLimitsAndItsStatus) {
  // The output index counts the parameters of the operation: 0 is the axis, 1 and 2 are the
  // limits.
  fake.SetOutput<double>(StOp::GetLimit, 1, -12.5);
  fake.SetOutput<double>(StOp::GetLimit, 2, 300.25);
  fake.SetResult<int32_t>(StOp::GetLimit, 4032);
  OwnedRecord rec(429);
  rec.r.SingleAxis = 3;
  rec.r.Vec = MakeDV4(1, 2, 3, 4);
  Run(rec);
  EXPECT_EQ(fake.CallsTo(StOp::GetLimit).at(0).Arg<int32_t>(0), 3);
  // The limits replace just the first two components; 3 and 4 are left from the input.
  EXPECT_EQ(rec.r.Vec, MakeDV4(-12.5, 300.25, 3, 4));
  EXPECT_EQ(rec.r.IntValue, 4032);
}

// ---- 100 to 103: the command thread's own switches ---------------------------------

TEST_F(Handlers, EnableCommandRetrySetsTheThreadsSwitchThenTheCommandSets) {
  for (uint8_t on : {0, 1}) {
    OwnedRecord rec(100);
    rec.r.BoolValue = on;
    Run(rec);
    // An optional without a value equals neither true nor false, so this also proves that the
    // switch was set at all.
    EXPECT_EQ(host.retry, on != 0);
    EXPECT_EQ(fake.CallsTo(StOp::EnableCommandRetry).back().Arg<bool>(0), on != 0);
  }
  // Without a command set the thread's switch is still set and the second step is left out, unlike
  // the handlers that fail without a device.
  RecordingHost noDevice(nullptr);
  OwnedRecord rec(100);
  rec.r.BoolValue = 0;
  EXPECT_NO_THROW(RunHandler(noDevice, rec.r));
  EXPECT_EQ(noDevice.retry, false);
}

TEST_F(Handlers, SetCommandTimeoutStoresTheThreeTimeOuts) {
  OwnedRecord rec(101);
  // The fourth number must be ignored; the first three are the time-outs for reading, moving and
  // calibrating, in that order.
  const int32_t t[4] = {1500, 60000, 240000, 99};
  std::memcpy(rec.r.IntArray, t, sizeof t);
  Run(rec);
  EXPECT_EQ(fake.toRead, 1500);
  EXPECT_EQ(fake.toMove, 60000u);
  EXPECT_EQ(fake.toCalibrate, 240000);
}

TEST_F(Handlers, SetExtValueSetsTheSelectedItem) {
  struct Case {
    int32_t item, value;
    std::vector<std::string> ifaceCalls;
    int32_t sleepTime;
    std::optional<bool> protMoveOnly;
    std::optional<int32_t> priority;
  };
  // Item 2 sets the sleep time, 3 the move-only protocol switch, and 5 the priority of both the
  // interface and the command thread. Items 4, 0 and -3 change nothing and raise no error. The
  // value 256 is 0x100, whose low byte is 0, hence false.
  const Case cases[] = {
      {2, 35, {}, 35, {}, {}},
      {3, 1, {}, 10, true, {}},
      {3, 256, {}, 10, false, {}},  // only the low byte counts
      {5, 2, {"SetThreadPriority/2"}, 10, {}, 2},
      {4, 9, {}, 10, {}, {}},
      {0, 9, {}, 10, {}, {}},
      {-3, 9, {}, 10, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    iface.calls.clear();
    iface.SleepTime = 10;
    // A fresh host for each case, since its optionals stay set once written; an empty one then
    // means that the setter was not called.
    RecordingHost h(&fake);
    OwnedRecord rec(102);
    rec.r.IntValue = c.item;
    rec.r.IntArray[0] = c.value;
    RunHandler(h, rec.r);
    EXPECT_EQ(iface.calls, c.ifaceCalls);
    EXPECT_EQ(iface.SleepTime.load(), c.sleepTime);
    EXPECT_EQ(h.protMoveOnly, c.protMoveOnly);
    EXPECT_EQ(h.threadPriority, c.priority);
  }
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(Handlers, ThreadSwitchesNeedNoInterface) {
  fake.IFACE = nullptr;
  OwnedRecord prio(102);
  prio.r.IntValue = 5;
  prio.r.IntArray[0] = -1;
  EXPECT_NO_THROW(Run(prio));
  // The priority still reaches the command thread; just the interface's share is left out.
  EXPECT_EQ(host.threadPriority, -1);
  OwnedRecord sleep(102);
  sleep.r.IntValue = 2;
  EXPECT_NO_THROW(Run(sleep));
  OwnedRecord flush(103);
  EXPECT_NO_THROW(Run(flush));
  RecordingHost noDevice(nullptr);
  EXPECT_NO_THROW(RunHandler(noDevice, prio.r));
  EXPECT_NO_THROW(RunHandler(noDevice, flush.r));
  EXPECT_TRUE(iface.calls.empty());
}

TEST_F(Handlers, FlushBufferPassesItsArgumentToTheInterface) {
  OwnedRecord rec(103);
  rec.r.IntValue = 3;
  Run(rec);
  EXPECT_EQ(iface.calls, std::vector<std::string>{"FlushBuffer/3"});
  EXPECT_TRUE(fake.Calls().empty());
}

// ---- failures ------------------------------------------------------------------------

TEST_F(Handlers, AFailedOperationPassesThroughAndLeavesTheResultField) {
  // The result is stored only after the operation returns, so a throw leaves the field with the
  // values set below.
  fake.SetAction(StOp::GetPitch, [] { throw EReadIFACE("Read timeout"); });
  OwnedRecord rec(421);
  rec.r.Vec = MakeDV4(7, 8, 9, 10);
  EXPECT_THROW(Run(rec), EReadIFACE);
  EXPECT_EQ(rec.r.Vec, MakeDV4(7, 8, 9, 10));
}

// A var parameter is the record field itself: what the operation wrote
// before it failed stays in the record.
TEST(HandlerFailure, AVarParameterKeepsWhatWasWrittenBeforeTheFailure) {
  // Overridden directly so that one body can write through the reference first and throw
  // afterwards.
  struct WritesThenFails : RecordingCommandSet {
    void GetOszitrigaxis(int32_t& Axis) override {
      Axis = 4;
      throw EZVCmdError("controller error", 4105);
    }
  } strg;
  RecordingHost host(&strg);
  OwnedRecord rec(552);
  rec.r.SingleAxis = 1;
  EXPECT_THROW(RunHandler(host, rec.r), EZVCmdError);
  EXPECT_EQ(rec.r.SingleAxis, 4);
}

TEST(HandlerFailure, AHandlerWithoutDeviceObjectFailsInsteadOfReportingSuccess) {
  RecordingHost host(nullptr);
  // Includes 94, which does nothing on a command set of another type but must fail when there is
  // none. The numbers 100, 102 and 103 are absent because they accept a missing device, as tested
  // above.
  for (int32_t number : {1, 5, 26, 36, 68, 92, 94, 96, 101, 403, 416}) {
    OwnedRecord rec(number);
    EXPECT_THROW(RunHandler(host, rec.r), Exception) << number;
  }
}

// A get command of an operation the model lacks answers the base default.
TEST(HandlerDefaults, AModelWithoutTheOperationAnswersTheBaseDefault) {
  Tst_ger base(nullptr);
  RecordingHost host(&base);
  OwnedRecord ints(470);
  // Old values are put in first, here and in the two records below, to show that the default is
  // written over them and not just left standing.
  ints.r.IntValue = 99;
  RunHandler(host, ints.r);
  EXPECT_EQ(ints.r.IntValue, 0);
  OwnedRecord vec(421);
  vec.r.Vec = MakeDV4(1, 2, 3, 4);
  RunHandler(host, vec.r);
  EXPECT_EQ(vec.r.Vec, MakeDV4(0, 0, 0, 0));
  OwnedRecord text(408);
  text.r.StrValue.Set("old");
  RunHandler(host, text.r);
  EXPECT_EQ(text.r.StrValue.Get(), "");
}

}  // namespace
