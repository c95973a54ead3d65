// Calls that end before their answer has come (an abort, a time-out) while
// the controller still sends it, or never will: the answer late, the rest of
// it, the end line of a move nobody waits for any more, or nothing at all.
// Through the exports, on the simulated controller with its faults, over the
// serial and the PP line: the call after them gets its own answer or an
// error, never another's, and within what its own time-outs give.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "PublicApi.h"
#include "SimLines.h"
#include "api/Zelvo4U.h"
#include "tools/SimController.h"

namespace earlyend {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int32_t kX = 9;
constexpr milliseconds kBound{20000};
constexpr int32_t kCalibrateMs = 120000;
// The error query after a failed read waits this long (the command thread's
// own time-out for it).
constexpr int32_t kErrorQueryMs = 2000;
// The drain of the input before that query.
constexpr int32_t kDrainMs = 500;
// The version query's own read time-out.
constexpr int32_t kIdentMs = 2000;

// ---- the line ----

using simlines::kLines;
using simlines::LineKind;

// What the controller answers once the early call has ended.
enum class Answers {
  Always,
  AfterTheLostOne,  // it lost the early call's line: a call that retries gets its answer
  Never,
};

struct LineFault {
  const char* name;
  simctl::PeerFaults faults;  // from the early call on
  Answers answers;
  int32_t readMs;  // the queries' read time-out
  int32_t moveMs;  // the waited moves' time-out
};

simctl::PeerFaults Delay(uint32_t ms) {
  simctl::PeerFaults f;
  f.delayMs = ms;
  return f;
}
simctl::PeerFaults ByteByByte() {
  simctl::PeerFaults f;
  f.splitBytes = 1;
  f.splitGapMs = 20;
  return f;
}
simctl::PeerFaults Silent() {
  simctl::PeerFaults f;
  f.silentAfter = 0;
  return f;
}
simctl::PeerFaults LosesTheFirstLine() {
  simctl::PeerFaults f;
  f.loseLine = 1;
  return f;
}

// The read time-outs are generous beside the replies' delays, but for the
// silent line, whose calls cost their time-outs: the default there.
const LineFault kFaults[] = {
    {"Delay30", Delay(30), Answers::Always, 5000, 60000},
    {"ByteByByte", ByteByByte(), Answers::Always, 5000, 60000},
    {"Silent", Silent(), Answers::Never, 1000, 3000},
    {"LosesALine", LosesTheFirstLine(), Answers::AfterTheLostOne, 5000, 60000},
};

// ---- the calls ----

struct Ctx {
  int32_t readMs;
  int32_t moveMs;
  size_t axes;
  std::string version;
};

struct Seen {
  int32_t result;
  std::string text;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) { return simlines::PrintResult(os, s.result, s.text); }

Seen Buffer(int32_t (*fn)(int32_t, char*, int32_t)) {
  char text[256] = {};
  const int32_t r = fn(kX, text, 255);
  return {r, text};
}
Seen Send(const char* line, int32_t timeoutMs) {
  char reply[256] = {};
  const int32_t r = pub::ZVX_SendString(kX, line, reply, 255, 1, timeoutMs);
  return {r, reply};
}
void SetReadTimeout(const Ctx& c, int32_t readMs) {
  ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, readMs, c.moveMs, kCalibrateMs), 0);
}

// The early calls.  The query asks for the details, an answer that none of
// the next calls could take for its own.
Seen AskDetails(const Ctx&) { return Buffer(pub::ZVX_GetVersionStrDet); }
Seen AskDetailsWithin300ms(const Ctx& c) {
  SetReadTimeout(c, 300);
  const Seen s = Buffer(pub::ZVX_GetVersionStrDet);
  SetReadTimeout(c, c.readMs);
  return s;
}
// Three units at one unit per second: the axis moves for three seconds.
Seen MoveThreeUnits(const Ctx&) { return {pub::ZVX_MoveRel(kX, 3.0, 0, 0, 0, 1), ""}; }
Seen WaitForRest(const Ctx&) {
  int32_t notStopped = 0;
  const int32_t r = pub::ZVX_WaitForAxisStop(kX, 1, static_cast<int32_t>(kBound.count()), &notStopped);
  return {r, std::to_string(notStopped)};
}
Seen SendDetailsWithin200ms(const Ctx&) { return Send("?det", 200); }

enum class Ends {
  Aborted,      // 4009
  WithError,    // any error code, or its own answer that its retry got
  EmptyAnswer,  // result 0 and the empty text: the raw call's time-out
};

struct EarlyEndKind {
  const char* name;
  Seen (*call)(const Ctx&);
  const char* line;  // its start, once it has reached the controller
  bool abort;        // ZVX_SetAbortFlag then; else its own time-out ends it
  uint32_t lateMs;   // the replies come at least this late meanwhile
  Ends ends;
  milliseconds bound;
  // A reply the controller sends later, once the call has ended (a move's end
  // line): held back as well, so that it comes while the next call waits.
  const char* leaves = nullptr;
};

// The replies are held back far longer than an abort takes to land, so that
// the call surely ends early, and the late answer comes while the next call
// waits for its own.  A time-out row holds them beyond its read time-out but
// within the quiet that settles it (the drain before the error query, or
// the wait before the next line goes out): a reply later than that cannot
// be told from the next answer on an unframed line.
const EarlyEndKind kEarlyEnds[] = {
    {"QueryAborted", AskDetails, "?det", true, 3000, Ends::Aborted, kBound},
    {"QueryTimedOut", AskDetailsWithin300ms, "?det", false, 600, Ends::WithError, kBound},
    // The move's end line comes three seconds in; the controller answers in
    // order, so the next call's own reply waits behind it and must still
    // come within that call's read time-out.
    {"MoveAborted", MoveThreeUnits, "!mor", true, 1000, Ends::Aborted, kBound, "@@@@."},
    {"WaitForRestAborted", WaitForRest, "?statusaxis", true, 3000, Ends::Aborted, kBound},
    // Its 200 ms and room for a loaded machine; no wait for what another owes.
    {"SendStringTimedOut", SendDetailsWithin200ms, "?det", false, 350, Ends::EmptyAnswer, milliseconds{2000}},
};

// Words of a position answer, each a number.
bool IsPositionLine(const std::string& answer, size_t axes) {
  if (answer.empty() || answer.back() != '\r') return false;
  size_t words = 0;
  for (size_t at = 0; at < answer.size() - 1;) {
    const size_t end = std::min(answer.find(' ', at), answer.size() - 1);
    double v = 0;
    const char* first = answer.data() + at;
    const auto [ptr, ec] = std::from_chars(first, answer.data() + end, v);
    if (end == at || ec != std::errc() || ptr != answer.data() + end) return false;
    ++words;
    at = end + 1;
  }
  return words == axes;
}

// Four status letters, the axes' own; a move's end line ("@@@@.") is no
// status query's answer.
bool IsStatusText(const std::string& s) {
  if (s.size() != 4) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::string_view("-@ACDFJMST").find(c) != std::string_view::npos; });
}

// Far enough that a move from anywhere the early calls leave the axis outlasts
// the end line they leave behind.
constexpr double kTarget = -2.0;

Seen AskVersion(const Ctx&) { return Buffer(pub::ZVX_GetVersionStr); }
bool OwnVersion(const Seen& s, const Ctx& c) { return s.text == c.version; }
Seen AskStatus(const Ctx&) { return Buffer(pub::ZVX_GetStatusAxis); }
bool OwnStatus(const Seen& s, const Ctx&) { return IsStatusText(s.text); }
Seen SendPos(const Ctx& c) { return Send("?pos", c.readMs); }
bool OwnPos(const Seen& s, const Ctx& c) { return IsPositionLine(s.text, c.axes); }
// The position afterwards, when the move says it arrived.
Seen MoveToTarget(const Ctx&) {
  const int32_t r = pub::ZVX_MoveAbs(kX, kTarget, 0, 0, 0, 1);
  if (r != 0) return {r, ""};
  double p[4] = {-1, -1, -1, -1};
  const int32_t g = pub::ZVX_GetPos(kX, &p[0], &p[1], &p[2], &p[3]);
  return {r, g == 0 ? std::to_string(p[0]) : "GetPos " + std::to_string(g)};
}
bool AtTarget(const Seen& s, const Ctx&) { return s.text == std::to_string(kTarget); }

// What a call's own time-outs give on a silent line.  A typed call: its read,
// the drain before its error query and the error query's read, the same again
// for its retry.  The raw line: its
// read and a moment to end it; no error query, no retry.  A waited move: not
// a cost check, only its end.
milliseconds TypedOnSilence(const Ctx& c) { return milliseconds{2 * (c.readMs + kDrainMs + kErrorQueryMs)}; }
// The version query reads with the command set's own time-out for it.
milliseconds VersionOnSilence(const Ctx&) { return milliseconds{2 * (kIdentMs + kDrainMs + kErrorQueryMs)}; }
milliseconds RawOnSilence(const Ctx& c) { return milliseconds{c.readMs + 500}; }
milliseconds MoveOnSilence(const Ctx&) { return kBound; }
// On a silent line the next call is made this often, and the sum of their
// times bounded by theirs and this margin: enough for a loaded machine, not
// for a second per step waited for what another call owes.
constexpr int kSilentCalls = 2;
constexpr milliseconds kSilentMargin{2500};

struct NextCall {
  const char* name;
  Seen (*call)(const Ctx&);
  bool (*own)(const Seen&, const Ctx&);  // its own answer
  bool raw;                              // no retry, and no answer is the empty text with result 0
  milliseconds (*onSilence)(const Ctx&);
};

const NextCall kNextCalls[] = {
    {"Version", AskVersion, OwnVersion, false, VersionOnSilence},
    {"Status", AskStatus, OwnStatus, false, TypedOnSilence},
    {"RawPos", SendPos, OwnPos, true, RawOnSilence},
    {"WaitedMove", MoveToTarget, AtTarget, false, MoveOnSilence},
};

void PrintTo(const LineFault& v, std::ostream* os) { *os << v.name; }
void PrintTo(const EarlyEndKind& v, std::ostream* os) { *os << v.name; }
void PrintTo(const NextCall& v, std::ostream* os) { *os << v.name; }

using Case = std::tuple<LineKind, LineFault, EarlyEndKind, NextCall>;

class EarlyEnd : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const auto& [line, fault, early, next] = GetParam();
    // One unit per second: the moves take seconds.
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(line.model), 1.0);
    Zelvo4Startup();
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, line.type, server->Path().c_str(), line.baud, 0), 0);
    ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, fault.readMs, fault.moveMs, kCalibrateMs), 0);
    ASSERT_TRUE(server->Sync());
    ctx = {fault.readMs, fault.moveMs, static_cast<size_t>(simctl::FindModel(line.model)->Axes), line.version};
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }

  // Waits until a line beginning with prefix reached the controller.
  bool Arrived(const std::string& prefix) {
    return server->Peer().WaitForLineStarting(prefix, static_cast<uint32_t>(kBound.count()));
  }

  std::unique_ptr<simctl::PtyServer> server;
  Ctx ctx;
};

TEST_P(EarlyEnd, TheNextCallGetsItsOwnAnswerOrAnError) {
  const auto& [line, fault, early, next] = GetParam();

  // The early call, its line the first the faults meet.
  server->TakeReceived();
  simctl::PeerFaults meanwhile = fault.faults;
  meanwhile.delayMs = std::max(meanwhile.delayMs, early.lateMs);
  server->SetFaults(meanwhile);
  const auto start = Clock::now();
  auto call = std::async(std::launch::async, early.call, ctx);
  ASSERT_TRUE(Arrived(early.line));
  if (early.abort) pub::ZVX_SetAbortFlag(kX);
  ASSERT_EQ(call.wait_for(kBound), std::future_status::ready);
  const Seen ended = call.get();
  const auto endedAfter = Clock::now() - start;
  if (fault.faults.loseLine != 0) {
    const std::vector<std::string> got = server->Peer().Received();
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(got.front().rfind(early.line, 0), 0u) << "the line lost was " << got.front();
  }
  if (early.leaves != nullptr && fault.answers == Answers::Always) {
    ASSERT_TRUE(server->Peer().WaitForReplyStarting(early.leaves, static_cast<uint32_t>(kBound.count())))
        << "the controller never sent " << early.leaves;
  }
  // What is late stays late; the line's own fault goes on.
  simctl::PeerFaults after = fault.faults;
  after.loseLine = 0;
  server->SetFaults(after);

  switch (early.ends) {
    case Ends::Aborted:
      EXPECT_EQ(ended.result, 4009) << ended;
      break;
    case Ends::WithError:
      // The query ("?det") has only one answer, so what a retry got is its own.
      if (ended.result == 0) {
        EXPECT_EQ(ended.text, line.details) << ended;
      }
      break;
    case Ends::EmptyAnswer:
      EXPECT_EQ(ended.result, 0) << ended;
      EXPECT_EQ(ended.text, "") << ended;
      break;
  }
  EXPECT_LT(endedAfter, early.bound) << "the early call";

  // The next call, while what the early one left is still coming; on a
  // silent line it is made again, to bound what it costs.
  const bool silent = fault.answers == Answers::Never;
  const bool mustAnswer = fault.answers == Answers::Always || (fault.answers == Answers::AfterTheLostOne && !next.raw);
  Clock::duration took{};
  for (int round = 0; round < (silent ? kSilentCalls : 1); ++round) {
    SCOPED_TRACE("call " + std::to_string(round + 1));
    const auto nextStart = Clock::now();
    const Seen seen = next.call(ctx);
    took += Clock::now() - nextStart;
    const bool answered = seen.result == 0 && !(next.raw && seen.text.empty());
    const bool own = next.own(seen, ctx);
    EXPECT_TRUE(!answered || own) << "another's answer: " << seen;
    if (mustAnswer) {
      EXPECT_TRUE(answered && own) << "no answer of its own: " << seen;
    }
    if (silent) {
      EXPECT_FALSE(answered) << "an answer from a silent line: " << seen;
    }
  }
  const milliseconds bound = silent ? kSilentCalls * next.onSilence(ctx) + kSilentMargin : kBound;
  EXPECT_LT(took, bound) << "the next call took " << std::chrono::duration_cast<milliseconds>(took).count() << " ms"
                         << (silent ? " in all" : "");
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const auto& [line, fault, early, next] = info.param;
  return std::string(line.name) + "_" + fault.name + "_" + early.name + "_" + next.name;
}

INSTANTIATE_TEST_SUITE_P(Lines, EarlyEnd,
                         ::testing::Combine(::testing::ValuesIn(kLines), ::testing::ValuesIn(kFaults),
                                            ::testing::ValuesIn(kEarlyEnds), ::testing::ValuesIn(kNextCalls)),
                         CaseName);

// A command the controller never answers, read all the same: the answer it
// owes never comes.  Nobody waits for it: the next typed call drops its own
// answer for it on its first try, finds the account out of step, and its
// retry answers; from then on every call is in step (the short move's report
// is read with the move time-out, which must never be spent on it).
class NeverAnswered : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(GetParam().model), 1.0);
    Zelvo4Startup();
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, GetParam().type, server->Path().c_str(), GetParam().baud, 0), 0);
    ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, 3000, 60000, kCalibrateMs), 0);
    ASSERT_TRUE(server->Sync());
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_P(NeverAnswered, AnAnswerThatNeverComesCostsTheNextCallLittle) {
  const Ctx c{3000, 60000, static_cast<size_t>(simctl::FindModel(GetParam().model)->Axes), GetParam().version};
  ASSERT_EQ(pub::ZVX_MoveRelShort(kX), 0);  // the automatic status it needs is on from here
  const Seen set = Send("!autostatus 3", 200);
  EXPECT_EQ(set.result, 0) << set;
  EXPECT_EQ(set.text, "") << set;
  const Seen first = AskVersion(c);
  EXPECT_TRUE(first.result == 0 && OwnVersion(first, c)) << "the call after it: " << first;
  auto move = std::async(std::launch::async, [] { return pub::ZVX_MoveRelShort(kX); });
  ASSERT_EQ(move.wait_for(kBound), std::future_status::ready) << "the move waited for the owed answer";
  EXPECT_EQ(move.get(), 0);

  for (const NextCall& next : kNextCalls) {
    const Seen seen = next.call(c);
    EXPECT_TRUE(seen.result == 0 && next.own(seen, c)) << next.name << ": " << seen;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, NeverAnswered, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace earlyend
