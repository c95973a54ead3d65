// The account of what a controller owes, and the one rule that sends each
// line that comes to a waiting move, to the read in progress, or drops it as
// owed: a table of what happened before and where each line then goes.
#include "interfaces/ReplyAccount.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "interfaces/if_Ger.h"

namespace {

// What happens, in order: an exchange ending early, an action's line going
// out, a quiet line, a move's wait armed, or a line coming.
struct Step {
  enum class Op { Ended, OweEnd, Action, AtRest, Settle, ArmMove, Line } op;
  TReplyKind kind = TReplyKind::Answer;  // Ended: the read's; Line: the read in progress
  bool aborted = false;                  // Ended
  const char* line = nullptr;            // Line
  bool reading = false;                  // Line: a read is in progress
  TLineRoute route = TLineRoute::Unclaimed;
};

Step Aborted(TReplyKind k) { return {Step::Op::Ended, k, true}; }
Step TimedOut(TReplyKind k) { return {Step::Op::Ended, k, false}; }
Step MoveWaitEnded() { return {Step::Op::OweEnd}; }
Step ActionLine() { return {Step::Op::Action}; }
Step AxesAtRest() { return {Step::Op::AtRest}; }
Step Quiet() { return {Step::Op::Settle}; }
Step MoveWaits() { return {Step::Op::ArmMove}; }
// A line while nothing is read, or while a read of kind waits.
Step Comes(const char* l, TLineRoute r) { return {Step::Op::Line, TReplyKind::Answer, false, l, false, r}; }
Step ComesTo(TReplyKind k, const char* l, TLineRoute r) { return {Step::Op::Line, k, false, l, true, r}; }

bool IsStatus(const std::string& l) {
  if (l.size() <= 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::string("-@ACDFJSTM").find(l[i]) == std::string::npos) return false;
  return true;
}

struct Case {
  const char* what;
  std::vector<Step> steps;
};

using R = TLineRoute;
using K = TReplyKind;

const Case kCases[] = {
    {"an aborted query's answer is dropped, the next is the read's",
     {Aborted(K::Answer), ComesTo(K::Answer, "515\r", R::Owed), ComesTo(K::Answer, "Vers\r", R::Read)}},
    {"a timed-out query's late answer is dropped while the line settles",
     {TimedOut(K::Answer), Comes("515\r", R::Owed), ComesTo(K::Answer, "Vers\r", R::Read)}},
    {"a quiet line settles a timed-out query: the error query's answer is its own",
     {TimedOut(K::Answer), Quiet(), ComesTo(K::Answer, "4\r", R::Read)}},
    {"a quiet line settles nothing behind an aborted reply: the controller answers in order",
     {Aborted(K::StatusAnswer), TimedOut(K::Answer), Quiet(), ComesTo(K::Answer, "@@@@\r", R::Owed),
      ComesTo(K::Answer, "Vers\r", R::Owed), ComesTo(K::Answer, "0\r", R::Read)}},
    {"a quiet line does not settle an aborted reply",
     {Aborted(K::Answer), Quiet(), ComesTo(K::Answer, "515\r", R::Owed)}},
    {"a move's end line never answers a status query, and pays no answer owed",
     {Aborted(K::Answer), ComesTo(K::StatusAnswer, "@@@@.\r", R::Unclaimed),
      ComesTo(K::StatusAnswer, "515\r", R::Owed), ComesTo(K::StatusAnswer, "@@@@\r", R::Read)}},
    {"a status query's answer goes to its read while a move waits",
     {MoveWaits(), ComesTo(K::StatusAnswer, "@M@@\r", R::Read), ComesTo(K::StatusAnswer, "@@@@.\r", R::Wait)}},
    {"the letters alone go to a waiting move when no status query reads",
     {MoveWaits(), Comes("@@@@\r", R::Wait)}},
    {"an aborted report is owed as an end, whatever read comes next",
     {Aborted(K::Report), ComesTo(K::Answer, "@@@@.\r", R::Owed), ComesTo(K::Answer, "1.0\r", R::Read)}},
    {"a timed-out report is owed as an end too, and no quiet settles it",
     {TimedOut(K::Report), Quiet(), ComesTo(K::StatusAnswer, "@@@@.\r", R::Owed)}},
    {"an end owed is paid before a report's read takes one",
     {MoveWaitEnded(), ComesTo(K::Report, "@@@@.\r", R::Owed), ComesTo(K::Report, "AAAA.\r", R::Read)}},
    {"an end in doubt after a new action: the report's read takes the first end",
     {MoveWaitEnded(), ActionLine(), ComesTo(K::Report, "@@@@.\r", R::Read), Comes("@@@@.\r", R::Owed),
      Comes("@@@@.\r", R::Unclaimed)}},
    {"the doubt outlives a move that ended early: its end and the earlier one are both dropped",
     {MoveWaitEnded(), ActionLine(), MoveWaitEnded(), ComesTo(K::StatusAnswer, "@@@@.\r", R::Owed),
      ComesTo(K::StatusAnswer, "@@@@.\r", R::Owed), ComesTo(K::StatusAnswer, "@@@@\r", R::Read)}},
    {"at rest, nothing is in doubt any more",
     {MoveWaitEnded(), ActionLine(), AxesAtRest(), Comes("@@@@.\r", R::Unclaimed)}},
    {"the host's own command answered by an end line",
     {Aborted(K::AnyLine), Comes("@@@@.\r", R::Owed), ComesTo(K::AnyLine, "@@@@.\r", R::Read)}},
    {"a block's rest takes every line until the line is quiet",
     {Aborted(K::BlockRest), Comes("1,2\r", R::Owed), Comes("3,4\r", R::Owed), Quiet(),
      ComesTo(K::Answer, "Vers\r", R::Read)}},
    {"a block's silence ends it: nothing is owed",
     {TimedOut(K::BlockRest), ComesTo(K::Answer, "Vers\r", R::Read)}},
    {"a try owes nothing", {TimedOut(K::Probe), Aborted(K::Probe), ComesTo(K::Answer, "Vers\r", R::Read)}},
    {"a legacy action's reply aborted stays the command set's",
     {Aborted(K::ActionReply), ComesTo(K::ActionReply, "0\r", R::Read)}},
    {"a legacy action's reply timed out is settled by the quiet line",
     {TimedOut(K::ActionReply), Comes("0\r", R::Owed), ComesTo(K::Answer, "1\r", R::Read)}},
};

TEST(ReplyAccount, EachLineGoesWhereItsKindAndWhatIsOwedSay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TReplyAccount account;
    TStatusWaits waits;
    int n = 0;
    for (const Step& s : c.steps) {
      ++n;
      switch (s.op) {
        case Step::Op::Ended: account.ReadEnded(s.kind, s.aborted, 1000); break;
        case Step::Op::OweEnd: account.OweEnd(); break;
        case Step::Op::Action: (void)account.ActionLineSent(); break;
        case Step::Op::AtRest: account.AtRest(); break;
        case Step::Op::Settle: account.Settle(); break;
        case Step::Op::ArmMove:
          waits.Arm(0);
          waits.LineSent(0, true);
          break;
        case Step::Op::Line: {
          const std::optional<TReplyKind> reading = s.reading ? std::optional<TReplyKind>(s.kind) : std::nullopt;
          EXPECT_EQ(RouteLine(account, waits, s.line, IsStatus(s.line), reading), s.route)
              << "step " << n << ", the line " << s.line;
          break;
        }
      }
    }
  }
}

// Which replies a quiet line settles, and how long it must be quiet.
TEST(ReplyAccount, OnlyReadsThatTimedOutOrBlocksWaitForQuiet) {
  struct QuietCase {
    const char* what;
    std::vector<std::pair<TReplyKind, bool>> ended;  // kind, aborted
    uint32_t readMs;
    bool unsettled;
    uint32_t quietMs;
  };
  const QuietCase cases[] = {
      {"nothing owed", {}, 1000, false, 0},
      {"an aborted answer", {{K::Answer, true}}, 1000, false, 0},
      {"a timed-out answer, at most half a second", {{K::Answer, false}}, 1000, true, 500},
      {"a timed-out raw call of 200 ms", {{K::AnyLine, false}}, 200, true, 200},
      {"an aborted block", {{K::Block, true}}, 3000, true, 500},
      {"a timed-out answer behind an aborted one", {{K::Answer, true}, {K::Answer, false}}, 1000, false, 0},
      {"a timed-out report is an end", {{K::Report, false}}, 1000, false, 0},
  };
  for (const QuietCase& c : cases) {
    SCOPED_TRACE(c.what);
    TReplyAccount account;
    for (const auto& [kind, aborted] : c.ended) account.ReadEnded(kind, aborted, c.readMs);
    EXPECT_EQ(account.Unsettled(), c.unsettled);
    EXPECT_EQ(account.QuietMs(), c.quietMs);
    account.Settle();
    EXPECT_FALSE(account.Unsettled());
  }
}

// A move whose line goes out while an end is owed or in doubt is told so,
// and the doubt stays with the account until the axes rest.
TEST(ReplyAccount, AMoveIsInDoubtWhileAnyEndMayStillCome) {
  TReplyAccount account;
  EXPECT_FALSE(account.ActionLineSent());
  account.OweEnd();
  EXPECT_TRUE(account.ActionLineSent());  // the first move after it
  EXPECT_EQ(account.OwedEnds(), 0u);
  EXPECT_EQ(account.EndsInDoubt(), 1u);
  EXPECT_TRUE(account.ActionLineSent());  // that move ended before it resolved
  account.AtRest();
  EXPECT_FALSE(account.ActionLineSent());
  EXPECT_FALSE(account.Owes());
}

// A status query's answer is never a move's end line, whatever is queued.
TEST(ReplyAccount, AQueuedEndLineIsTakenOnlyByAReadThatAwaitsAReport) {
  for (const TReplyKind k : {K::Report, K::AnyLine, K::Probe}) EXPECT_TRUE(TakesQueuedLine(TLineShape::End, k));
  for (const TReplyKind k : {K::Answer, K::StatusAnswer, K::Block, K::BlockRest, K::ActionReply})
    EXPECT_FALSE(TakesQueuedLine(TLineShape::End, k));
  for (const TReplyKind k : {K::Answer, K::StatusAnswer, K::Report})
    EXPECT_TRUE(TakesQueuedLine(TLineShape::Status, k));
}

}  // namespace
