// The command table inside a running command thread: records that the
// dispatch refuses never reach a handler, a number without a handler does
// nothing, and a handler's result and failure reach the caller.
#include <gtest/gtest.h>

#include "execution/RecordingThread.h"

namespace {

using LibraryThread = zvtest::RecordingThread;

// Sends records through a running command thread and compares the code Exec returns with what the
// recording command set saw. A record passes the checks of size and number, then goes to its
// handler, whose exception comes back as a code. Sizes other than 532 give 4001 and numbers below
// 1 give 4002, with the record's vector unchanged. Each test builds its own thread, so no calls or
// switches carry over.
TEST(ThreadDispatch, ARecordOfTheWrongSizeOrANonPositiveNumberReachesNoHandler) {
  LibraryThread t;
  struct Case {
    int32_t size, number, code;
  };
  for (const Case& c : {Case{531, 421, 4001}, Case{533, 421, 4001}, Case{0, 421, 4001}, Case{-532, 5, 4001},
                        Case{532, 0, 4002}, Case{532, -421, 4002}, Case{532, INT32_MIN, 4002}}) {
    TZV_CommandPar r = zvtest::Cmd(c.number);
    r.Size = c.size;
    r.Vec = MakeDV4(1, 2, 3, 4);
    EXPECT_EQ(t.Exec(r), c.code) << c.size << " " << c.number;
    EXPECT_EQ(r.Vec, MakeDV4(1, 2, 3, 4));
  }
  EXPECT_TRUE(t.device->strg.Calls().empty());
}

TEST(ThreadDispatch, APositiveNumberWithoutHandlerEndsWithZero) {
  LibraryThread t;
  for (int32_t n : {61, 654, 27, 332, 400, 742, 100000}) {
    TZV_CommandPar r = zvtest::Cmd(n);
    EXPECT_EQ(t.Exec(r), 0) << n;
  }
  // Exec also returns 0 for a command that ran, so the empty call list is what shows that nothing
  // was done.
  EXPECT_TRUE(t.device->strg.Calls().empty());
}

TEST(ThreadDispatch, AQueryAnswersThroughItsHandlerAndAFailureBecomesTheErrorCode) {
  LibraryThread t;
  t.device->strg.SetResult(StOp::GetPitch, MakeDV4(0.5, 1, 2, 4));
  TZV_CommandPar ok = zvtest::Cmd(421);
  EXPECT_EQ(t.Exec(ok), 0);
  EXPECT_EQ(ok.Vec, MakeDV4(0.5, 1, 2, 4));

  t.device->strg.SetAction(StOp::GetVel, [] { throw EZVCmdError("limit", 4015); });
  TZV_CommandPar failed = zvtest::Cmd(422);
  // Preset to show that a failed query leaves the caller's vector alone.
  failed.Vec = MakeDV4(9, 9, 9, 9);
  EXPECT_EQ(t.Exec(failed), 4015);
  EXPECT_EQ(failed.Vec, MakeDV4(9, 9, 9, 9));
}

TEST(ThreadDispatch, ThreadSwitchesOfTheHandlersReachTheThread) {
  LibraryThread t;
  // Retry is on at the start, so switching it off is a visible change.
  EXPECT_TRUE(t.thread->CommandRetry());
  TZV_CommandPar retry = zvtest::Cmd(100);
  retry.BoolValue = 0;
  EXPECT_EQ(t.Exec(retry), 0);
  EXPECT_FALSE(t.thread->CommandRetry());
  EXPECT_EQ(t.device->strg.CountOf(StOp::EnableCommandRetry), 1u);

  TZV_CommandPar moveOnly = zvtest::Cmd(102, 3);
  moveOnly.IntArray[0] = 1;
  EXPECT_EQ(t.Exec(moveOnly), 0);
  EXPECT_TRUE(t.thread->ProtMoveOnly());
}

}  // namespace
