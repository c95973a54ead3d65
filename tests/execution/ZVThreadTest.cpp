/*
 * Drives a command thread through records handed in by host threads and checks the error code, the
 * result fields and the protocol lines each leaves behind. In most tests a fake device stands in
 * for the controller: its settings make a run fail or answer an error number, and its trace shows
 * what ran and in which order. Commands that block raise the device's busy event and go on once
 * the test sets release or moveDone, so a test first waits for busy and only then queues, aborts
 * or stops. Waits carry the bound kBound, so a missing signal fails a test instead of hanging it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "CommThreadFixture.h"
#include "commandsets/St_ZlvPP.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "support/ScriptedInterface.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace zvtest;

// ---------------------------------------------------------------------------
// Record checks and the handler table.

TEST(CommThreadDispatch, RecordChecksRunNothingAndWriteNoLine) {
  Connected c;
  struct Case {
    // The sizes 531 and 533 enclose the one accepted record size, 532, so a record one byte too
    // short or too long is refused with 4001. With a correct size, a command number of zero or
    // below gives 4002.
    int32_t size, command, code;
  } cases[] = {{531, 401, 4001}, {533, 401, 4001}, {0, 401, 4001}, {532, 0, 4002}, {532, -5, 4002}, {532, -1, 4002}};
  for (const auto& k : cases) {
    TZV_CommandPar r = Cmd(k.command, 3);
    r.Size = k.size;
    c.thread->ExecCommand(r);
    EXPECT_EQ(r.ErrorCode, k.code) << k.size << " " << k.command;
  }
  // Both lists are read after the whole loop, so one handler run or one protocol line from any of
  // the six records would show here.
  EXPECT_TRUE(c.device->Traced().empty());
  EXPECT_TRUE(c.log->GetProtList().empty());
}

// An unknown but positive number passes the record checks, finds no handler and comes back with
// code 0. IntValue and Vec keep what the caller put in, so the thread must not clear the record on
// this path.
TEST(CommThreadDispatch, NumbersWithoutHandlerDoNothingAndSucceed) {
  Connected c;
  for (int32_t n : {61, 331, 658, 741, 742, 100000}) {
    TZV_CommandPar r = Cmd(n, 5);
    r.Vec.x = 1.5;
    c.thread->ExecCommand(r);
    EXPECT_EQ(r.ErrorCode, 0) << n;
    EXPECT_EQ(r.IntValue, 5);
    EXPECT_EQ(r.Vec.x, 1.5);
  }
  EXPECT_TRUE(c.device->Traced().empty());
}

TEST(CommThreadDispatch, QueryWritesCallAndResultLinesAndTheCommandList) {
  Connected c;
  // The command list is filled only while this switch is on, so it has to be set before the
  // command runs. The protocol lines do not depend on it.
  c.thread->DoSetShowCmdList(true);
  TZV_CommandPar r = Cmd(401, 21);
  r.CallingThreadID = 0x1234;
  c.thread->ExecCommand(r);
  EXPECT_EQ(r.ErrorCode, 0);
  // The fake query answers twice its input, 2 * 21 = 42, which proves that the value went in and
  // the result came back in the same record.
  EXPECT_EQ(r.IntArray[0], 42);
  EXPECT_THAT(Lines(*c.log), ElementsAre("CallingThreadID=$1234", "GetQuery();", "    --> GetQuery();"));
  // The command list keeps the bare call without the arrow and without the calling-thread line.
  EXPECT_THAT(c.log->GetCmdList(), ElementsAre("GetQuery();"));
}

// The three classes are independent of each other. 26 and 27 count as moves and may still run
// nested, while 407 is a query that may not. -3 and 0 come out as allowed to nest, although
// ExecCommand refuses such numbers with 4002 before they reach a queue.
TEST(CommThreadDispatch, CommandClassesFollowTheirTables) {
  struct Case {
    int32_t n;
    bool get, move, nested;
  } cases[] = {
      {1, false, true, false},    {2, false, true, false},    {3, false, true, false},  {4, false, true, false},
      {15, false, false, false},  {26, false, true, true},    {27, false, true, true},  {28, false, true, false},
      {29, false, true, false},   {33, false, true, false},   {34, false, true, false}, {46, false, true, false},
      {94, false, true, false},   {95, false, false, true},   {96, false, false, true}, {157, false, false, false},
      {158, false, true, false},  {159, false, false, true},  {160, false, false, true}, {186, false, false, false},
      {400, false, false, true},  {401, true, false, true},   {407, true, false, false}, {591, true, false, true},
      {-3, false, false, true},   {0, false, false, true},
  };
  for (const auto& k : cases) {
    TZV_CommandPar r = Cmd(k.n);
    EXPECT_EQ(TZelvoCommThread::IsGetCommand(r), k.get) << k.n;
    EXPECT_EQ(TZelvoCommThread::IsMoveCommand(r), k.move) << k.n;
    EXPECT_EQ(TZelvoCommThread::MayRunNested(r), k.nested) << k.n;
  }
}

// ---------------------------------------------------------------------------
// Exceptions to error codes.

TEST(CommThreadErrors, EveryExceptionKindMapsToItsCodeLineAndQuery) {
  // The kind goes into the record's integer value and picks the exception the fake throws. The
  // code alone does not decide whether the controller is asked: kinds 2 and 8 both end in 4008,
  // but only kind 2 leads to a query.
  struct Case {
    int kind;
    int32_t code;
    std::string line;
    bool asksController;
  } cases[] = {
      {1, 4007, "Fehler: read timeout", true},
      {2, 4008, "Fehler: write failed", true},
      {3, 4015, "Fehler: limit", false},
      {4, 4009, "Warnung: Befehl abgebrochen (EAbort)", false},
      {5, 4017, "Wrong parameter value (EWrongParaValue)", false},
      {6, 4003, "Fehler: 'x' is no number (EConvertError)", true},
      {7, 4003, "Fehler: plain (Exception)", true},
      // Nothing went out, so the controller is not asked: its error would be
      // one of an earlier command.
      {8, 4008, "Fehler: Error: write RS232 ! (line longer than 128 bytes)", false},
      {9, 4003, "Fehler: '\xC3\xA4\xC2\xB0' is no number (EConvertError)", true},
      {10, 4015, "Fehler: Endschalter in Verfahrrichtung bet\xC3\xA4tigt!!", false},
      {11, 4007, "Fehler: gave up", true},
  };
  for (const auto& k : cases) {
    // A fresh thread, device and log for each row keep the call counters and the last error line
    // from carrying over into the next one.
    Connected c;
    c.device->failRuns = 1;
    TZV_CommandPar r = Cmd(10, k.kind);  // a set command: no retry
    c.thread->ExecCommand(r);
    EXPECT_EQ(r.ErrorCode, k.code) << k.kind;
    EXPECT_EQ(r.IntArray[0], 0) << "no result after a failure";
    auto lines = Lines(*c.log);
    EXPECT_EQ(lines.back(), k.line) << k.kind;
    EXPECT_EQ(c.log->GetErrorStr(), k.line);
    EXPECT_EQ(c.device->getErrorCalls.load(), k.asksController ? 1 : 0) << k.kind;
    // The clear call goes with the query: where the controller is asked for its error, the error
    // is also cleared once, and otherwise neither call is made.
    EXPECT_EQ(c.device->clearCalls.load(), k.asksController ? 1 : 0) << k.kind;
  }
}

// Command 10 fails with a read timeout, and the answer to the error query decides the final code.
// Answer 4 replaces 4007 and brings its own text. Answer 0 means no controller error, so 4007
// stays, as it does when the query itself fails. Answer 40 still replaces the code, but has no
// text, so the line ends after the prefix.
TEST(CommThreadErrors, ControllerErrorNumberReplacesTheCodeAndTheReadTimeoutComesBack) {
  struct Case {
    int32_t answer;  // < 0: the query itself fails
    int32_t code;
    const char* lastLine;
  } cases[] = {
      {4, 4, "Zelvo-Fehlermeldung: Unbekannter Befehl"},
      {0, 4007, "Fehler: read timeout"},
      {-1, 4007, "Fehler: read timeout"},
      {40, 40, "Zelvo-Fehlermeldung: "},
  };
  for (const auto& k : cases) {
    Connected c;
    c.device->toRead = 1234;
    c.device->errorNumber = k.answer;
    c.device->failRuns = 1;
    TZV_CommandPar r = Cmd(10, 1);
    c.thread->ExecCommand(r);
    EXPECT_EQ(r.ErrorCode, k.code) << k.answer;
    EXPECT_EQ(Lines(*c.log).back(), k.lastLine);
    // While the error is being asked for, the read timeout is 2000 instead of the configured 1234.
    // The row with answer -1 shows that the old value is put back even when the query fails.
    EXPECT_EQ(c.device->toReadDuringGetError.load(), 2000);
    EXPECT_EQ(c.device->toRead.load(), 1234);
  }
}

// ---------------------------------------------------------------------------
// Retry.

TEST(CommThreadRetry, AFailedQueryRunsOnceMore) {
  // A second run needs all of these together: the retry switch on, a query command, a failure of a
  // retryable kind and no error number from the controller. There is no third run, as the row with
  // failRuns 2 shows: two runs, then 4007.
  struct Case {
    int32_t command;
    int kind;
    int failRuns;
    bool retryOn;
    int32_t errorNumber;
    int32_t code;
    int runs;
  } cases[] = {
      {410, 1, 1, true, 0, 0, 2},        // fails, then succeeds
      {410, 1, 2, true, 0, 4007, 2},     // fails twice: the second code stands
      {410, 2, 1, true, 0, 0, 2},        // write error
      {410, 6, 1, true, 0, 0, 2},        // unexpected exception
      {410, 3, 1, true, 0, 4015, 1},     // a controller state is not retried
      {410, 1, 1, true, 5, 5, 1},        // nor a code the controller replaced
      {410, 11, 1, true, 0, 4007, 1},    // nor a check that waited out its bound
      {410, 1, 1, false, 0, 4007, 1},    // retry off
      {10, 1, 1, true, 0, 4007, 1},      // a set command is never retried
  };
  for (const auto& k : cases) {
    Connected c;
    c.thread->SetCommandRetry(k.retryOn);
    c.device->failRuns = k.failRuns;
    c.device->errorNumber = k.errorNumber;
    TZV_CommandPar r = Cmd(k.command, k.kind);
    c.thread->ExecCommand(r);
    EXPECT_EQ(r.ErrorCode, k.code) << k.command << "/" << k.kind << "/" << k.failRuns;
    // Each run of the handler leaves one trace entry, so the size of the trace is the number of
    // attempts.
    EXPECT_EQ(static_cast<int>(c.device->Traced().size()), k.runs);
    auto lines = Lines(*c.log);
    const bool retried = std::find(lines.begin(), lines.end(), "Retrying command:") != lines.end();
    // The retry line has to appear exactly when there was a second run, so the protocol neither
    // hides a retry nor announces one that did not happen.
    EXPECT_EQ(retried, k.runs == 2);
  }
}

// The extended set's configuration check against a controller that keeps
// answering "not valid": it gives up once, after its own bound, and the
// failure shows in the protocol instead of a second run of the whole wait.
TEST(CommThreadRetry, AConfigurationCheckThatGivesUpRunsOnce) {
  // Deriving gives access to the bound of the check, which is cut to 50 ms so that the test need
  // not sit through the normal wait.
  class ShortCheck : public TSt_ZelvoPP {
   public:
    ShortCheck() : TSt_ZelvoPP(nullptr) { validConfigMs_ = 50; }
  };
  testsupport::ScriptedInterface io;
  // The reply is given to each send of this query, so the check sees "0" on every poll and can end
  // only through its bound.
  io.OnSend("?validconfig\r\n", {"0\r"});
  ShortCheck st;
  st.IFACE = &io;
  st.AnzAchsen = 4;
  st.AutoStatus = 1;
  // Declared after the interface and the command set, so it is destroyed before them. The device
  // holds a plain pointer to the command set, which must stay valid until the thread has ended.
  Connected c;
  c.device->commandSet = &st;
  TZV_CommandPar r = Cmd(591);
  r.SingleAxis = 2;
  c.thread->ExecCommand(r);
  EXPECT_EQ(r.ErrorCode, kZvErrRead);
  const std::vector<std::string> sent = io.Sent();
  // The request goes out once per run of the check, so a count of 1 proves that the wait was not
  // started again. The code is the ordinary read error, which for other failures of a query would
  // lead to a retry.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "!validconfig y\r"), 1);
  const auto lines = Lines(*c.log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Retrying command:"), 0);
  EXPECT_EQ(c.log->GetErrorStr(), std::string("Fehler: ") + rs232text::kReadTimeout);
}

// The line of the first failure stays in the protocol although the command succeeds in the end
// with code 0. The caller's line is not written again for the second run, and only the successful
// run gets a result line.
TEST(CommThreadRetry, RetryLineStandsBetweenTheTwoCallLines) {
  Connected c;
  c.device->failRuns = 1;
  TZV_CommandPar r = Cmd(410, 1);
  c.thread->ExecCommand(r);
  ASSERT_EQ(r.ErrorCode, 0);
  auto lines = Lines(*c.log);
  // It holds the id of the current thread, which differs from run to run.
  lines.erase(lines.begin());  // the calling-thread line
  EXPECT_THAT(lines, ElementsAre("GetFail();", "Fehler: read timeout", "Retrying command:", "GetFail();",
                                 "    --> GetFail();"));
}

// ---------------------------------------------------------------------------
// Queue and callers.

TEST(CommThreadQueue, ManyHostThreadsGetTheirOwnResultsInTheirOrder) {
  Connected c;
  // Values are built as h * 1000 + i, so kEach must stay below 1000 for host and index to be
  // separable again. Host 3 in its round 17 sends 3017 and expects 6034.
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> hosts;
  std::atomic<int> wrong{0};
  for (int h = 0; h < kThreads; ++h)
    hosts.emplace_back([&, h] {
      for (int i = 0; i < kEach; ++i) {
        TZV_CommandPar r = Cmd(401, h * 1000 + i);
        c.thread->ExecCommand(r);
        if (r.ErrorCode != 0 || r.IntArray[0] != 2 * (h * 1000 + i) || r.Finished != 1) ++wrong;
      }
    });
  for (auto& t : hosts) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // One counter per host: "q3017" gives 3017, so next[3] must be 17 at that point. How the hosts
  // interleave is left open; only the order within each host is fixed.
  std::vector<int> next(kThreads, 0);
  auto trace = c.device->Traced();
  ASSERT_EQ(trace.size(), static_cast<size_t>(kThreads * kEach));
  for (const auto& s : trace) {
    int v = std::stoi(s.substr(1));
    EXPECT_EQ(v % 1000, next[v / 1000]++);
  }
}

// Command 402 occupies the thread until release is set. Waiting for busy makes sure it has left
// the queue, so the lengths 1, 2 and 3 count only the records behind it. Each caller is its own
// thread, and without the wait after each one their order in the queue would be left to the
// scheduler.
TEST(CommThreadQueue, RecordsRunInTheOrderTheyWereQueued) {
  Connected c;
  TZV_CommandPar hold = Cmd(402), a = Cmd(401, 1), b = Cmd(401, 2), d = Cmd(401, 3);
  auto t0 = c.Queue(hold);
  ASSERT_TRUE(c.device->busy.Wait(kBound));
  auto t1 = c.Queue(a);
  ASSERT_TRUE(c.WaitQueued(1));
  auto t2 = c.Queue(b);
  ASSERT_TRUE(c.WaitQueued(2));
  auto t3 = c.Queue(d);
  ASSERT_TRUE(c.WaitQueued(3));
  c.device->release.Set();
  for (auto* t : {&t0, &t1, &t2, &t3}) t->join();
  EXPECT_THAT(c.device->Traced(), ElementsAre("q1", "q2", "q3"));
  EXPECT_EQ(b.IntArray[0], 4);
}

TEST(CommThreadQueue, StopReleasesCallersWith4006AndNeverWritesIntoTheirRecords) {
  Connected c;
  // Records on the heap: AddressSanitizer sees any write after their callers left.
  auto running = std::make_unique<TZV_CommandPar>(Cmd(402));
  // The vector may move its elements as it grows, but the records stay where they are on the heap,
  // which the waiting callers' references depend on.
  std::vector<std::unique_ptr<TZV_CommandPar>> queued;
  std::vector<std::thread> hosts;
  hosts.push_back(c.Queue(*running));
  ASSERT_TRUE(c.device->busy.Wait(kBound));
  for (int i = 0; i < 3; ++i) {
    queued.push_back(std::make_unique<TZV_CommandPar>(Cmd(401, i)));
    hosts.push_back(c.Queue(*queued.back()));
    ASSERT_TRUE(c.WaitQueued(i + 1));
  }
  // The stop treats the two groups differently: the running command is aborted and ends with 4009,
  // while the records still in the queue never reach the device and are returned with 4006.
  c.thread->Terminate();
  for (auto& t : hosts) t.join();
  EXPECT_EQ(running->ErrorCode, 4009);  // the running command was aborted
  for (auto& r : queued) EXPECT_EQ(r->ErrorCode, 4006);
  // The records are freed before the wait for the thread's end. If the thread touched one of them
  // while shutting down, it would hit freed memory.
  queued.clear();
  running.reset();
  EXPECT_TRUE(c.thread->WaitForEnd(kBound));
  EXPECT_TRUE(c.device->Traced().empty());

  // A call after the end does not queue and wait, since nobody would serve it. It returns with the
  // same 4006 as a record dropped from the queue.
  TZV_CommandPar late = Cmd(401);
  c.thread->ExecCommand(late);
  EXPECT_EQ(late.ErrorCode, 4006);
}

// The stop is allowed to finish here: the exit code is 0, the disconnect line comes after the
// lines of the last command, and the device is released once, after which the thread no longer
// hands out a command set.
TEST(CommThreadQueue, NormalStopWritesDisconnectLastAndFreesTheInterface) {
  Connected c;
  TZV_CommandPar r = Cmd(401);
  c.thread->ExecCommand(r);
  c.thread->Terminate();
  c.thread->WaitFor();
  EXPECT_EQ(c.thread->ExitCode(), 0u);
  EXPECT_EQ(Lines(*c.log).back(), "Disconnect();");
  EXPECT_EQ(c.device->freeCalls.load(), 1);
  EXPECT_EQ(c.thread->Strg(), nullptr);
}

// Nothing sets moveDone in this test, so the abort flag is the only thing that can end the waiting
// move. It is set directly from the calling thread, because a queued record would have to wait
// behind the move.
TEST(CommThreadQueue, AbortFromAnotherThreadEndsTheMoveWith4009) {
  Connected c;
  TZV_CommandPar move = Cmd(1);
  auto t = c.Queue(move);
  ASSERT_TRUE(c.device->busy.Wait(kBound));
  c.thread->DoSetAbortFlag();
  t.join();
  EXPECT_EQ(move.ErrorCode, 4009);
  auto lines = Lines(*c.log);
  auto abortLine = std::find(lines.begin(), lines.end(), "SetAbortFlag();");
  auto errorLine = std::find(lines.begin(), lines.end(), "Warnung: Befehl abgebrochen (EAbort)");
  ASSERT_NE(abortLine, lines.end());
  EXPECT_LT(abortLine, errorLine);
}

// The handler of 404 throws something outside the exception classes. The waiting caller still gets
// 4003, but the thread does not go on serving: it ends with exit code 1 instead of 0, releases the
// interface once and answers later calls with 4006.
TEST(CommThreadQueue, NonExceptionObjectEndsTheThreadButNoCallerWaitsForEver) {
  Connected c;
  TZV_CommandPar r = Cmd(404);
  c.thread->ExecCommand(r);
  EXPECT_EQ(r.ErrorCode, 4003);
  EXPECT_TRUE(c.thread->WaitForEnd(kBound));
  EXPECT_EQ(c.thread->ExitCode(), 1u);
  EXPECT_EQ(c.device->freeCalls.load(), 1);
  TZV_CommandPar next = Cmd(401);
  c.thread->ExecCommand(next);
  EXPECT_EQ(next.ErrorCode, 4006);
}

// ---------------------------------------------------------------------------
// Nested execution during a waiting move.

TEST(CommThreadNested, AQueryRunsWhileAMoveWaitsAndAMoveDoesNot) {
  Connected c;
  // The second move is queued ahead of the query. The query has to overtake it to run inside the
  // first move's wait, and the second move must keep its place.
  TZV_CommandPar move = Cmd(1), moveRel = Cmd(2), query = Cmd(401, 7);
  platform::Event queryDone{platform::Event::Mode::ManualReset};
  auto ta = c.Queue(move);
  ASSERT_TRUE(c.device->busy.Wait(kBound));
  auto tb = c.Queue(moveRel);
  ASSERT_TRUE(c.WaitQueued(1));
  auto tc = c.Queue(query, &queryDone);
  ASSERT_TRUE(queryDone.Wait(kBound));  // returns while the move still waits
  EXPECT_EQ(query.IntArray[0], 14);
  EXPECT_EQ(c.thread->QueueLength(), 1u);  // MoveRel still first in the queue
  c.device->moveDone.Set();
  for (auto* t : {&ta, &tb, &tc}) t->join();
  // The query stands between the start and the end of the first move, while the second move starts
  // only after that end.
  EXPECT_THAT(c.device->Traced(), ElementsAre("move", "q7", "move-end", "moverel"));
  EXPECT_EQ(move.ErrorCode, 0);
  EXPECT_EQ(moveRel.ErrorCode, 0);
}

TEST(CommThreadNested, OnlyCommandsThatMayRunNestedDoAndTheWaitDoesNotSpin) {
  Connected c;
  // 407 may not run nested and 26 may. The stop is queued behind the status query, so the thread
  // has to look past the first record to find one it can run.
  TZV_CommandPar move = Cmd(1), status = Cmd(407), stop = Cmd(26);
  auto ta = c.Queue(move);
  ASSERT_TRUE(c.device->busy.Wait(kBound));
  auto tb = c.Queue(status);
  ASSERT_TRUE(c.WaitQueued(1));
  platform::Event stopDone{platform::Event::Mode::ManualReset};
  auto tc = c.Queue(stop, &stopDone);
  ASSERT_TRUE(stopDone.Wait(kBound));
  // One wake per queued record and one after the nested run; nothing else
  // signals the wait again.
  EXPECT_LE(c.device->nestedCalls.load(), 3);
  c.device->moveDone.Set();
  for (auto* t : {&ta, &tb, &tc}) t->join();
  EXPECT_THAT(c.device->Traced(), ElementsAre("move", "stop", "move-end", "statusaxis"));
  // Checked again after the move has ended: the status query that stayed in the queue must not
  // have kept waking the wait in the meantime.
  EXPECT_LE(c.device->nestedCalls.load(), 3);
}

// ---------------------------------------------------------------------------
// The move-only protocol.

TEST(CommThreadProtocol, MoveOnlyProtocolKeepsMovesAndTheirLinesOnly) {
  Connected c;
  // Item 3 of command 102 is the move-only switch, with the new state in IntArray[0].
  TZV_CommandPar on = Cmd(102, 3);
  on.IntArray[0] = 1;
  c.thread->ExecCommand(on);
  // Reading the list also empties it, so the lines of the switching command do not count in the
  // checks that follow.
  c.log->GetProtList();

  TZV_CommandPar q = Cmd(401, 1);
  c.thread->ExecCommand(q);
  c.thread->OnIfaceProt(kProtAsync, "ERR 5");
  EXPECT_THAT(Lines(*c.log), ElementsAre("ERR 5"));  // asynchronous output still arrives

  // A move and the line traffic during it are written; a nested query is not.
  TZV_CommandPar move = Cmd(1), nested = Cmd(401, 2);
  auto ta = c.Queue(move);
  ASSERT_TRUE(c.device->busy.Wait(kBound));
  // Sent and received lines pass the filter only while the move is running. The nested query must
  // not change that, so one line is fed in before it and one after it.
  c.thread->OnIfaceProt(kProtSent, "!moa 1\r");
  platform::Event nestedDone{platform::Event::Mode::ManualReset};
  auto tb = c.Queue(nested, &nestedDone);
  ASSERT_TRUE(nestedDone.Wait(kBound));
  c.thread->OnIfaceProt(kProtReceived, "@@@-\r");
  c.device->moveDone.Set();
  ta.join();
  tb.join();
  auto lines = Lines(*c.log);
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());  // the calling-thread line of the new caller
  EXPECT_THAT(lines, ElementsAre("MoveAbs();", "    Out !moa 1\\r", "    In   @@@-\\r"));
  // The move is over, so the same kind of line that was kept a moment ago is now dropped.
  c.thread->OnIfaceProt(kProtReceived, "idle");
  EXPECT_TRUE(Lines(*c.log).empty());

  TZV_CommandPar off = Cmd(102, 3);
  // 256 is 0x100, whose low byte is 0, so this switches the filter off although the whole value is
  // not zero.
  off.IntArray[0] = 256;  // only the low byte counts
  c.thread->ExecCommand(off);
  EXPECT_FALSE(c.thread->ProtMoveOnly());
}

// Whether the result line is written is decided again after the command:
// a waiting command that had no call line under the move-only switch gets
// its result line once a nested command has run (the filter then lets the
// waiting command through), as the protocol has always done.
TEST(CommThreadProtocol, ResultLineOfAWaitingCommandAfterANestedOne) {
  Connected c;
  c.thread->DoSetShowCmdList(true);
  TZV_CommandPar on = Cmd(102, 3);
  on.IntArray[0] = 1;
  c.thread->ExecCommand(on);
  c.log->GetProtList();
  c.log->GetCmdList();

  // 96 waits like a move but does not count as one, so under the move-only switch its call line is
  // held back.
  TZV_CommandPar waiting = Cmd(96), nested = Cmd(401, 4);
  auto ta = c.Queue(waiting);
  ASSERT_TRUE(c.device->busy.Wait(kBound));
  platform::Event nestedDone{platform::Event::Mode::ManualReset};
  auto tb = c.Queue(nested, &nestedDone);
  ASSERT_TRUE(nestedDone.Wait(kBound));
  c.device->moveDone.Set();
  ta.join();
  tb.join();
  EXPECT_EQ(waiting.ErrorCode, 0);
  EXPECT_EQ(nested.IntArray[0], 8);
  EXPECT_THAT(c.log->GetCmdList(), ElementsAre("SendStringPosCmd();"));
  // The nested query itself stays out of the protocol. Only the command that was waiting gains a
  // line from it.
  for (const std::string& l : Lines(*c.log)) EXPECT_EQ(l.find("GetQuery"), std::string::npos) << l;
}

// A carriage return is written as \r, other control characters as their decimal code in brackets,
// so a line feed becomes (10) and a tab (9). Bytes 0x7F and 0xE4 pass unchanged. Mode 0x100 still
// reads as "In", because its higher bits do not take part in the direction.
TEST(CommThreadProtocol, InterfaceLinesShowDirectionAndControlCharacters) {
  struct Case {
    int mode;
    std::string in, out;
  } cases[] = {
      {0, "OK\r\n", "In   OK\\r(10)"},
      {1, "a\tb", "Out a(9)b"},
      {1, std::string("x\0y", 3), "Out x(0)y"},
      {0x100, "z", "In   z"},
      {0, "\xE4\x7F", "In   \xE4\x7F"},
  };
  for (const auto& k : cases) EXPECT_EQ(TZelvoCommThread::FormatIfaceProtLine(k.mode, k.in), k.out);
}

// The id is written only when it differs from the last one, so the second 255 adds nothing. It is
// hexadecimal with at least four digits: 255 becomes 00FF, while 0x12345 keeps all five.
TEST(CommThreadProtocol, CallingThreadLineNamesEachNewCaller) {
  Connected c;
  c.thread->LogCallingThread(255);
  c.thread->LogCallingThread(255);
  c.thread->LogCallingThread(0x12345);
  EXPECT_THAT(Lines(*c.log), ElementsAre("CallingThreadID=$00FF", "CallingThreadID=$12345"));
}

// True means that the line is not a position status. Four characters are too few, while a fifth,
// which may be the carriage return, makes "@@@@" a status. Length alone is not enough: "-AXDJ" has
// five characters but is refused for its X.
TEST(CommThreadProtocol, PositionStatusLinesAreTold) {
  struct Case {
    std::string s;
    bool noStatus;
  } cases[] = {{"@@@@", true}, {"", true}, {"ZELVO 4.2", true}, {"@@@@@", false},
               {"@@@@\r", false}, {"-ACD", true}, {"-ACDJ", false}, {"-AXDJ", true}};
  for (const auto& k : cases) EXPECT_EQ(TZelvoCommThread::IsNoPosStatusLine(k.s), k.noStatus) << k.s;
}

// ---------------------------------------------------------------------------
// Start and end.

TEST(CommThreadStart, FailedConnectReportsItsCodeAndTheThreadEnds) {
  // Create returns a thread object even when connecting fails, with the code in the init record.
  // The thread then ends without being told to, still with exit code 0, and releases the device
  // that the callback handed over.
  auto log = std::make_shared<TZVLog>(1);
  auto device = std::make_shared<FakeDevice>();
  TZV_ControlInitPar par = InitPar();
  auto t = TZelvoCommThread::Create(
      par, log, nullptr,
      [&](TZelvoCommThread&, TZV_ControlInitPar& p) {
        p.ErrorCode = 4004;
        return std::static_pointer_cast<TZVCommDevice>(device);
      },
      &TestTable());
  EXPECT_EQ(par.ErrorCode, 4004);
  EXPECT_TRUE(t->WaitForEnd(kBound));
  EXPECT_EQ(t->ExitCode(), 0u);
  EXPECT_EQ(device->freeCalls.load(), 1);
  TZV_CommandPar r = Cmd(401);
  t->ExecCommand(r);
  EXPECT_EQ(r.ErrorCode, 4006);
}

// The connect callback moves the test clock past the start bound and then blocks on go, so Create
// has to give up with 4005 while connecting is still under way. Once go is set, the late thread
// must notice that nobody wants it any more and end before Terminate is called.
TEST(CommThreadStart, SlowConnectGives4005AndTheLateThreadStops) {
  auto log = std::make_shared<TZVLog>(1);
  platform::Event go{platform::Event::Mode::ManualReset};
  TZV_ControlInitPar par = InitPar();
  auto t = TZelvoCommThread::Create(
      par, log, nullptr,
      [&](TZelvoCommThread&, TZV_ControlInitPar&) {
        platform::SetTickOffsetForTest(TZelvoCommThread::kStartTimeoutMs + 1);  // the start bound passes
        go.Wait(kBound);
        return std::static_pointer_cast<TZVCommDevice>(std::make_shared<FakeDevice>());
      },
      &TestTable());
  EXPECT_EQ(par.ErrorCode, 4005);
  EXPECT_THAT(Lines(*log), ElementsAre("Fehler: IFACE Initialisation timed out"));
  go.Set();
  EXPECT_TRUE(t->WaitForEnd(kBound));
  t->Terminate();
  t.reset();
  // The offset applies to the whole process, so it has to go back to 0 or later tests would run on
  // a shifted clock.
  platform::SetTickOffsetForTest(0);
}

// Command 403 does not react to the stop; it ends only when release is set, and then with code 0.
// WaitFor therefore runs into its bound and releases the interface while the command is still
// inside the device.
TEST(CommThreadStart, WaitForLeavesAStuckThreadAndReleasesItsInterface) {
  auto log = std::make_shared<TZVLog>(1);
  auto device = std::make_shared<FakeDevice>();
  TZV_ControlInitPar par = InitPar();
  auto t = TZelvoCommThread::Create(
      par, log, nullptr, [&](TZelvoCommThread&, TZV_ControlInitPar&) { return std::static_pointer_cast<TZVCommDevice>(device); },
      &TestTable());
  auto stuck = std::make_unique<TZV_CommandPar>(Cmd(403));
  std::thread host([&] { t->ExecCommand(*stuck); });
  ASSERT_TRUE(device->busy.Wait(kBound));
  t->Terminate();
  t->WaitFor();  // gives up after its bound
  EXPECT_EQ(device->freeCalls.load(), 1);
  // A weak pointer watches the thread object without keeping it alive. It is still valid after the
  // owner's pointer is gone, which shows that the running thread holds its own reference.
  std::weak_ptr<TZelvoCommThread> alive = t;
  t.reset();  // the owner lets go; the thread keeps what it uses
  log.reset();
  EXPECT_FALSE(alive.expired());
  device->release.Set();
  host.join();  // the caller returned only once its record was finished
  EXPECT_EQ(stuck->ErrorCode, 0);
  stuck.reset();
  // With the owner's pointer gone there is no object left to wait on, so the test polls until the
  // last reference is dropped or the bound has passed.
  for (uint32_t s = platform::TickCount(); !alive.expired() && platform::TicksSince(s) < kBound;)
    std::this_thread::yield();
  EXPECT_TRUE(alive.expired());
}

TEST(CommThreadStart, LoaderThreadKeepsItsMessagesFlowingWhileItWaits) {
  Connected c;
  const int me = platform::CurrentThreadId();
  platform::EnsureMessageQueue();
  std::atomic<int> delivered{0};
  auto post = [&](int tid) {
    platform::Message m;
    m.callback = [&](const platform::Message&) { ++delivered; };
    return platform::PostToThread(tid, std::move(m));
  };

  // A host thread that is not the loader never pumps its messages.
  TZV_CommandPar r = Cmd(402);
  std::thread other([&] {
    platform::EnsureMessageQueue();
    ASSERT_TRUE(post(platform::CurrentThreadId()));
    c.thread->ExecCommand(r);
  });
  ASSERT_TRUE(c.device->busy.Wait(kBound));
  // The second part waits for busy again. A signal left over from the first command would let the
  // helper run ahead before the loader's command has started.
  c.device->busy.Reset();
  c.device->release.Set();
  other.join();
  EXPECT_EQ(delivered.load(), 0);

  // The loader pumps while its command runs.
  c.device->release.Reset();
  TZV_CommandPar hold = Cmd(402);
  // The helper releases the command only after the message was delivered or the bound has passed.
  // If the loader did not pump, the test would still end and fail on the count below rather than
  // hang.
  std::thread helper([&] {
    ASSERT_TRUE(c.device->busy.Wait(kBound));
    ASSERT_TRUE(post(me));
    for (uint32_t s = platform::TickCount(); delivered.load() == 0 && platform::TicksSince(s) < kBound;)
      std::this_thread::yield();
    c.device->release.Set();
  });
  // The test poses as the loader for this one call and then puts the real id back, since the
  // setting is shared by the process.
  const int loader = platform::LoaderThreadId();
  platform::SetLoaderThreadIdForTest(me);
  c.thread->ExecCommand(hold);
  platform::SetLoaderThreadIdForTest(loader);
  helper.join();
  EXPECT_EQ(hold.ErrorCode, 0);
  EXPECT_EQ(delivered.load(), 1);
}

// ---------------------------------------------------------------------------
// Records.

TEST(CommandRecords, TextsAreOwnedAndCut) {
  TZV_CommandPar r = Cmd(1);
  // A text that was never set is a null pointer in the record and reads as an empty string.
  EXPECT_EQ(GetAString(r), "");
  SetAString(r, "feedback");
  SetStrV4(r, 3, "1F");
  // Index 4 lies beyond the last slot, 3. The write is dropped and the text in slot 3 stays as it
  // was; reading with -1 gives an empty string in the same way.
  SetStrV4(r, 4, "ignored");
  EXPECT_EQ(GetAString(r), "feedback");
  EXPECT_EQ(GetStrV4(r, 3), "1F");
  EXPECT_EQ(GetStrV4(r, -1), "");
  ReleaseCommandParTexts(r);
  EXPECT_EQ(r.AString, nullptr);
  EXPECT_EQ(r.StrV4[3], nullptr);

  // Text fields inside the records have a fixed size and cut what does not fit: 300 characters
  // become 255 here, and 70 become 64 in the version field.
  r.StrValue.Set(std::string(300, 'a'));
  EXPECT_EQ(r.StrValue.Get(), std::string(255, 'a'));
  TZV_ControlInitPar p = InitPar();
  p.VersionStr.Set(std::string(70, 'v'));
  p.ComName.Set("/dev/ttyS0");
  EXPECT_EQ(p.VersionStr.Get().size(), 64u);
  EXPECT_EQ(p.ComName.Get(), "/dev/ttyS0");
  p.ComName.Length = 200;  // a length byte from outside never reads past the field
  EXPECT_EQ(p.ComName.Get().size(), 32u);
}
