// Replies that do not come, or come after their read has given up, through
// the exports: an exchange that timed out is settled by a quiet line before
// the next one writes, never by dropping the next line in its place (the
// error query after a command the controller leaves unanswered answers; a
// stop without its report, a raw command without its answer or status line
// cost the next call nothing), and emptying the port after an abort drops
// whole lines only.  On the simulated controller over the serial and the PP
// line, and on a scripted controller where the simulator cannot behave as
// needed.  The controllers are slow or silent by design: the suites are
// named Quiet* (the "waits" label of tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "BoundedCall.h"
#include "PublicApi.h"
#include "SimLines.h"
#include "api/Zelvo4U.h"
#include "support/ScriptedController.h"
#include "tools/SimController.h"

namespace quietreply {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int32_t kX = 17;
// A call that hangs fails its test within this.
constexpr milliseconds kBound{20000};
// The time-outs every test sets: a query's read, a move's end, a
// calibration's end.
constexpr int32_t kReadMs = 1000;
constexpr int32_t kMoveMs = 10000;
constexpr int32_t kCalibrateMs = 120000;

// ---- the lines ----

using simlines::kLines;
using simlines::LineKind;
const LineKind& SerialLine() { return kLines[0]; }

struct Retry {
  const char* name;
  int32_t on;  // ZVX_EnableCommandRetry's value
};
const Retry kRetries[] = {{"RetryOn", 1}, {"RetryOff", 0}};

void PrintTo(const Retry& v, std::ostream* os) { *os << v.name; }

// ---- what a call gave ----

struct Seen {
  int32_t result;
  std::string text;
  milliseconds took{0};
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return simlines::PrintResult(os, s.result, s.text) << " after " << s.took.count() << " ms";
}

// The call on a thread of its own, timed; nullopt when it did not return
// within kBound (the thread is left to the library's shutdown).
std::optional<Seen> Timed(std::function<Seen()> call) {
  const auto start = Clock::now();
  boundedcall::Call<Seen> c(std::move(call));
  std::optional<Seen> seen = c.Within(kBound);
  if (seen) seen->took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return seen;
}

Seen Send(const std::string& line, int32_t timeoutMs) {
  char reply[256] = {};
  const int32_t r = pub::ZVX_SendString(kX, line.c_str(), reply, 255, 1, timeoutMs);
  return {r, reply};
}
Seen SendPosCmd(const std::string& line, int32_t timeoutMs) {
  char reply[256] = {};
  const int32_t r = pub::ZVX_SendStringPosCmd(kX, line.c_str(), reply, 255, 1, timeoutMs);
  return {r, reply};
}
Seen Version() {
  char text[256] = {};
  const int32_t r = pub::ZVX_GetVersionStr(kX, text, 255);
  return {r, text};
}

size_t Count(const std::vector<std::string>& lines, std::string_view line) {
  size_t n = 0;
  for (const std::string& l : lines) n += l == line ? 1 : 0;
  return n;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += (s.empty() ? "" : " | ") + l;
  return s;
}

// Connects index kX over path and sets the time-outs; heard: what the
// controller received, for the message of a failed connect.
void Connect(const LineKind& line, const std::string& path,
             const std::function<std::vector<std::string>()>& heard = nullptr) {
  ASSERT_EQ(pub::ZVX_ConnectSimple(kX, line.type, path.c_str(), line.baud, 0), 0)
      << "the controller received: " << (heard ? Joined(heard()) : std::string("?"));
  ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, kReadMs, kMoveMs, kCalibrateMs), 0);
}

// ---- a controller that leaves a command it does not know unanswered ----

// A typed query the controller does not know ("?snsc" unanswered, as every
// keyword the simulator's vocabulary holds is answered there): its read
// times out, the error query after it gets the controller's error number,
// and that is the result, twice in a row and with the retry on or off
// (a controller error is not retried).  The query after them gets its own
// answer.  Each costs its read, the quiet before the error query and the
// error query's answer.
constexpr int32_t kUnknownCommandError = 4;
constexpr milliseconds kErrorPathBound{3500};

class QuietErrorPath : public ::testing::TestWithParam<std::tuple<LineKind, Retry>> {
 protected:
  void SetUp() override {
    const auto& [line, retry] = GetParam();
    ctl.On("?ver", std::string(line.version) + "\r");
    ctl.On("?det", std::string(line.details) + "\r");
    ctl.On("?iver", "SIM iver\r");  // the PP connect's last question
    ctl.On("?err", std::to_string(kUnknownCommandError) + "\r");
    Zelvo4Startup();
    ASSERT_NO_FATAL_FAILURE(Connect(line, ctl.Path(), [this] { return ctl.Received(); }));
    ASSERT_EQ(pub::ZVX_EnableCommandRetry(kX, retry.on), 0);
  }
  void TearDown() override { Zelvo4Shutdown(); }
  testsupport::ScriptedController ctl;
};

TEST_P(QuietErrorPath, AnUnknownQueryGivesTheControllersErrorAndTheNextQueryItsAnswer) {
  const LineKind& line = std::get<0>(GetParam());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("ZVX_GetSnapshotCount, call " + std::to_string(round));
    const std::optional<Seen> seen = Timed([] {
      int32_t count = -1;
      const int32_t r = pub::ZVX_GetSnapshotCount(kX, &count);
      return Seen{r, std::to_string(count)};
    });
    ASSERT_TRUE(seen) << "did not return";
    EXPECT_EQ(seen->result, kUnknownCommandError) << *seen << "; lines: " << Joined(ctl.Received());
    EXPECT_LT(seen->took, kErrorPathBound) << *seen;
  }
  const std::optional<Seen> version = Timed(Version);
  ASSERT_TRUE(version) << "ZVX_GetVersionStr did not return";
  EXPECT_EQ(version->result, 0) << *version;
  EXPECT_EQ(version->text, line.version) << *version;
}

INSTANTIATE_TEST_SUITE_P(Lines, QuietErrorPath,
                         ::testing::Combine(::testing::ValuesIn(kLines), ::testing::ValuesIn(kRetries)),
                         [](const ::testing::TestParamInfo<std::tuple<LineKind, Retry>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- a raw line that timed out, and the call after it ----

// On the simulated controller that leaves unknown commands unanswered: the
// raw call gets nothing within its 300 ms (result 0, the empty text), and
// the version query after it gets its own answer at once, not after a read
// that dropped it as the one owed.
constexpr int32_t kRawReadMs = 300;
constexpr milliseconds kAfterRawBound{1500};

class QuietRawTimeOut : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(GetParam().model), 1.0);
    server->SetSilentUnknown(true);
    Zelvo4Startup();
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam(), server->Path()));
    ASSERT_TRUE(server->Sync());
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_P(QuietRawTimeOut, TheNextQueryGetsItsOwnAnswerAtOnce) {
  const std::optional<Seen> raw = Timed([] { return Send("?foo", kRawReadMs); });
  ASSERT_TRUE(raw) << "ZVX_SendString did not return";
  EXPECT_EQ(raw->result, 0) << "\"?foo\": " << *raw;
  EXPECT_EQ(raw->text, "") << "\"?foo\": " << *raw;
  const std::optional<Seen> next = Timed(Version);
  ASSERT_TRUE(next) << "ZVX_GetVersionStr did not return";
  EXPECT_EQ(next->result, 0) << *next;
  EXPECT_EQ(next->text, GetParam().version) << *next;
  EXPECT_LT(next->took, kAfterRawBound) << *next;
}

INSTANTIATE_TEST_SUITE_P(Lines, QuietRawTimeOut, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineKind>& info) { return std::string(info.param.name); });

// ---- a slow line ----

// Every reply comes later than the raw call's short read, but within the
// quiet that settles it before the next line goes out (as long again as the
// read): each call gets its own answer or none (result 0, the empty text),
// never the other query's, and calls that wait long enough get their own.
// A reply later than twice the read cannot be told from the next answer; each
// row's comes 150 ms before that, room for a loaded machine (50 ms was not:
// a 350 ms reply after a 200 ms read came too late about once in ten runs,
// 32 at a time on eight cores).
struct Slowness {
  const char* name;
  uint32_t delayMs;
  int32_t shortReadMs;
};
const Slowness kSlowness[] = {{"Delay250", 250, 200}, {"Delay350", 350, 250}};
void PrintTo(const Slowness& v, std::ostream* os) { *os << v.name; }

constexpr int kShortCalls = 6;
constexpr int32_t kLongReadMs = 2000;

class QuietSlowLine : public ::testing::TestWithParam<std::tuple<LineKind, Slowness>> {
 protected:
  void SetUp() override {
    const auto& [line, slow] = GetParam();
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(line.model), 1.0);
    Zelvo4Startup();
    ASSERT_NO_FATAL_FAILURE(Connect(line, server->Path()));
    ASSERT_TRUE(server->Sync());
    simctl::PeerFaults f;
    f.delayMs = slow.delayMs;
    server->SetFaults(f);
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_P(QuietSlowLine, EachCallGetsItsOwnAnswerOrNone) {
  const auto& [line, slow] = GetParam();
  struct Query {
    const char* line;
    std::string own;
  };
  const Query queries[] = {{"?ver", std::string(line.version) + "\r"}, {"?det", std::string(line.details) + "\r"}};
  for (int i = 0; i < kShortCalls; ++i) {
    const Query& q = queries[i % 2];
    SCOPED_TRACE(std::string(q.line) + " within " + std::to_string(slow.shortReadMs) + " ms, call " +
                 std::to_string(i + 1));
    const std::optional<Seen> seen = Timed([&] { return Send(q.line, slow.shortReadMs); });
    ASSERT_TRUE(seen) << "did not return";
    EXPECT_EQ(seen->result, 0) << *seen;
    EXPECT_TRUE(seen->text.empty() || seen->text == q.own) << "not its own answer: " << *seen;
  }
  for (const Query& q : queries) {
    SCOPED_TRACE(std::string(q.line) + " within 2000 ms");
    const std::optional<Seen> seen = Timed([&] { return Send(q.line, kLongReadMs); });
    ASSERT_TRUE(seen) << "did not return";
    EXPECT_EQ(seen->result, 0) << *seen;
    EXPECT_EQ(seen->text, q.own) << *seen;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, QuietSlowLine,
                         ::testing::Combine(::testing::ValuesIn(kLines), ::testing::ValuesIn(kSlowness)),
                         [](const ::testing::TestParamInfo<std::tuple<LineKind, Slowness>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- an aborted block, its rest still on its way ----

// The configuration block ("?readconfig": "1,2,3,4,5,6,7,8\r9,10,69,78,68\r")
// comes a byte every 20 ms; the read is aborted while its first line is on
// its way, or once it has come and the second is on its way.  The query
// after it gets its own answer, none or an error, never a piece of the
// block; the one after that gets exactly its own answer.
// From the moment "?readconfig" reached the controller: the first line's 16
// bytes take 300 ms; the block ends at 600 ms.
struct AbortPoint {
  const char* name;
  milliseconds after;
};
const AbortPoint kAbortPoints[] = {{"InTheFirstLine", milliseconds{120}}, {"InTheSecondLine", milliseconds{420}}};

class QuietAbortedBlock : public ::testing::TestWithParam<std::tuple<LineKind, AbortPoint>> {
 protected:
  void SetUp() override {
    const LineKind& line = std::get<0>(GetParam());
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(line.model), 1.0);
    Zelvo4Startup();
    ASSERT_NO_FATAL_FAILURE(Connect(line, server->Path()));
    ASSERT_TRUE(server->Sync());
    server->TakeReceived();
    simctl::PeerFaults f;
    f.splitBytes = 1;
    f.splitGapMs = 20;
    server->SetFaults(f);
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_P(QuietAbortedBlock, TheNextQueriesNeverGetAPieceOfIt) {
  const std::string own = std::string(std::get<0>(GetParam()).version) + "\r";
  boundedcall::Call<Seen> config([] {
    char buffer[256] = {};
    int32_t read = 0;
    const int32_t r = pub::ZVX_GetConfig(kX, buffer, 255, &read);
    return Seen{r, std::to_string(read)};
  });
  ASSERT_TRUE(server->Peer().WaitForLineStarting("?readconfig", static_cast<uint32_t>(kBound.count())));
  std::this_thread::sleep_for(std::get<1>(GetParam()).after);
  pub::ZVX_SetAbortFlag(kX);
  const std::optional<Seen> aborted = config.Within(kBound);
  ASSERT_TRUE(aborted) << "the abort did not end ZVX_GetConfig";
  EXPECT_EQ(aborted->result, 4009) << *aborted;

  const std::optional<Seen> next = Timed([] { return Send("?ver", kLongReadMs); });
  ASSERT_TRUE(next) << "the next query did not return";
  EXPECT_TRUE(next->result != 0 || next->text.empty() || next->text == own) << "not its own answer: " << *next;
  const std::optional<Seen> after = Timed([] { return Send("?ver", kLongReadMs); });
  ASSERT_TRUE(after) << "the query after it did not return";
  EXPECT_EQ(after->result, 0) << *after;
  EXPECT_EQ(after->text, own) << *after;
}

INSTANTIATE_TEST_SUITE_P(Lines, QuietAbortedBlock,
                         ::testing::Combine(::testing::ValuesIn(kLines), ::testing::ValuesIn(kAbortPoints)),
                         [](const ::testing::TestParamInfo<std::tuple<LineKind, AbortPoint>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- a reply that never comes on a scripted serial controller ----

// The controller answers the connect's "?ver" and "?det", takes the other
// lines silently and answers what the row scripts.  The first call's reply
// never comes (result 0 and the empty text all the same); the next call gets
// its own at once, with the retry on or off, and the line is sent as often
// as the row says.
constexpr double kPos[4] = {1.5, -2.25, 3.0, 0.5};
constexpr const char* kPosLine = "1.5000 -2.2500 3.0000 0.5000\r";
constexpr const char* kPosCmd = "!moa 1 1 1 1\r";  // the raw move: no status line comes
constexpr const char* kMoveLineStart = "!moa 2";   // the waited move: its end line comes at once

struct NoReply {
  const char* name;
  void (*script)(testsupport::ScriptedController&);
  Seen (*first)();
  Seen (*next)();
  bool (*own)(const Seen&);
  milliseconds bound;  // the next call's time
  const char* line;    // a line the controller receives ...
  size_t times;        // ... this often in all
};

void AnswerPos(testsupport::ScriptedController& ctl) { ctl.On("?pos", kPosLine); }
void EndTheMoveAtOnce(testsupport::ScriptedController& ctl) {
  ctl.Otherwise([](const std::string& l) -> std::optional<testsupport::ScriptedController::Reply> {
    if (l.rfind(kMoveLineStart, 0) == 0) return testsupport::ScriptedController::Reply{{"@@@@.\r"}, 0, 0};
    return std::nullopt;
  });
}
Seen Stop() { return {pub::ZVX_StopAxes(kX), ""}; }
Seen PosCmdWithoutStatusLine() { return SendPosCmd(kPosCmd, kRawReadMs); }
Seen GetPos() {
  double p[4] = {-1, -1, -1, -1};
  const int32_t r = pub::ZVX_GetPos(kX, &p[0], &p[1], &p[2], &p[3]);
  std::string text;
  for (double v : p) text += (text.empty() ? "" : " ") + std::to_string(v);
  return {r, text};
}
bool OwnPos(const Seen& s) {
  std::string text;
  for (double v : kPos) text += (text.empty() ? "" : " ") + std::to_string(v);
  return s.result == 0 && s.text == text;
}
Seen WaitedMove() { return {pub::ZVX_MoveAbs(kX, 2, 0, 0, 0, 1), ""}; }
bool Ended(const Seen& s) { return s.result == 0; }

const NoReply kNoReplies[] = {
    // The stop's report never comes (automatic status on since the connect).
    {"StopWithoutReport", AnswerPos, Stop, GetPos, OwnPos, milliseconds{1200}, "?pos", 1},
    // The raw move's status line never comes; the next move asks no axes.
    {"PosCmdWithoutStatusLine", EndTheMoveAtOnce, PosCmdWithoutStatusLine, WaitedMove, Ended, milliseconds{1500},
     "?statusaxis", 0},
};
void PrintTo(const NoReply& v, std::ostream* os) { *os << v.name; }

class QuietScriptedLine : public ::testing::TestWithParam<std::tuple<NoReply, Retry>> {
 protected:
  void SetUp() override {
    const auto& [row, retry] = GetParam();
    ctl.On("?ver", std::string(SerialLine().version) + "\r");
    ctl.On("?det", std::string(SerialLine().details) + "\r");
    row.script(ctl);
    Zelvo4Startup();
    ASSERT_NO_FATAL_FAILURE(Connect(SerialLine(), ctl.Path(), [this] { return ctl.Received(); }));
    ASSERT_EQ(pub::ZVX_EnableCommandRetry(kX, retry.on), 0);
  }
  void TearDown() override { Zelvo4Shutdown(); }
  testsupport::ScriptedController ctl;
};

TEST_P(QuietScriptedLine, TheNextCallGetsItsOwnAnswerAtOnce) {
  const NoReply& row = std::get<0>(GetParam());
  // The command set switches it on once the connect has returned.
  ASSERT_TRUE(ctl.Peer().WaitForLineStarting("!autostatus 1", static_cast<uint32_t>(kBound.count())))
      << "the automatic status is not on: " << Joined(ctl.Received());
  const std::optional<Seen> first = Timed(row.first);
  ASSERT_TRUE(first) << "the first call did not return";
  EXPECT_EQ(first->result, 0) << "the first call: " << *first;
  EXPECT_EQ(first->text, "") << "the first call: " << *first;
  const std::optional<Seen> next = Timed(row.next);
  ASSERT_TRUE(next) << "the next call did not return";
  EXPECT_TRUE(row.own(*next)) << *next;
  EXPECT_LT(next->took, row.bound) << *next;
  const std::vector<std::string> all = ctl.Received();
  EXPECT_EQ(Count(all, row.line), row.times) << "the controller received: " << Joined(all);
}

INSTANTIATE_TEST_SUITE_P(Serial, QuietScriptedLine,
                         ::testing::Combine(::testing::ValuesIn(kNoReplies), ::testing::ValuesIn(kRetries)),
                         [](const ::testing::TestParamInfo<std::tuple<NoReply, Retry>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace quietreply
