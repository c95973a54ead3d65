// Replies that do not come in time, through the exports, against the
// simulated controller on a pseudo-terminal: the connect's version tries,
// a controller that answers later than the connect waits, the legacy
// protocol's position query and its retry, the legacy wait for the reply of
// a move started without waiting, and the parameter read-out.  Whatever a
// reply that came late or never came leaves behind, every later call gets
// its own answer or an error, and nothing the host asked for is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "BoundedCall.h"
#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "platform/Clock.h"
#include "tools/PtyPeer.h"
#include "tools/SimController.h"

namespace quietconnect {
namespace {

constexpr int32_t kX = 13;
// Bound of a call that is expected to return soon: one that hangs fails the
// test instead of holding the suite.
constexpr std::chrono::milliseconds kBound{20000};

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

Ms Since(Clock::time_point start) { return std::chrono::duration_cast<Ms>(Clock::now() - start); }

// The simulated controller, except that chosen lines are lost on their way
// (never acted on nor answered) a number of times, and that the reply the
// legacy protocol sends once an action has ended can be held back until the
// test lets it go.
class Controller : private simctl::ReplySource {
 public:
  Controller(const char* model, double speed, const simctl::PeerFaults& faults = {})
      : sim_(*simctl::FindModel(model), speed), peer_(*this, faults) {}
  ~Controller() { peer_.Stop(); }
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  const std::string& Path() const { return peer_.Path(); }
  simctl::PtyPeer& Peer() { return peer_; }

  // The next `times` lines equal to line are lost.
  void Lose(const std::string& line, int times) {
    std::lock_guard<std::mutex> g(lock_);
    lose_[line] = times;
  }
  // SimController::SetStored.
  void SetStored(std::string_view key, std::string_view words) {
    std::lock_guard<std::mutex> g(lock_);
    sim_.SetStored(key, words);
  }
  // The next reply request ("UP") has its reply held back.
  void HoldNextActionReply() {
    std::lock_guard<std::mutex> g(lock_);
    holdArmed_ = true;
  }
  // Waits until a reply is held; false after timeoutMs.
  bool WaitHeld(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, Ms(timeoutMs), [this] { return !held_.empty(); });
  }
  // Sends the held reply.
  void Release() {
    std::string out;
    {
      std::lock_guard<std::mutex> g(lock_);
      out.swap(held_);
    }
    if (!out.empty()) peer_.Send(out);
  }

 private:
  std::optional<simctl::PeerReply> Answer(const std::string& line) override {
    std::lock_guard<std::mutex> g(lock_);
    const auto lost = lose_.find(line);
    if (lost != lose_.end() && lost->second > 0) {
      --lost->second;
      return std::nullopt;
    }
    if (holdArmed_ && line == "UP") {
      holdArmed_ = false;
      holding_ = true;
    }
    std::string out = Hold(sim_.Answer(line, platform::TickCount()));
    if (out.empty()) return std::nullopt;
    return simctl::PeerReply{{std::move(out)}, 0, 0};
  }
  std::string Due() override {
    std::lock_guard<std::mutex> g(lock_);
    return Hold(sim_.Due(platform::TickCount()));
  }
  int DueCheckMs() override {
    std::lock_guard<std::mutex> g(lock_);
    return sim_.StatusPending() ? 10 : -1;
  }
  // Keeps the first line of out while a reply is to be held; what came
  // behind it goes out.
  std::string Hold(std::string out) {
    if (!holding_ || out.empty()) return out;
    const size_t cr = out.find('\r');
    if (cr == std::string::npos) return out;
    holding_ = false;
    held_ = out.substr(0, cr + 1);
    changed_.notify_all();
    return out.substr(cr + 1);
  }

  std::mutex lock_;
  std::condition_variable changed_;
  simctl::SimController sim_;
  std::map<std::string, int> lose_;
  bool holdArmed_ = false;
  bool holding_ = false;
  std::string held_;
  simctl::PtyPeer peer_;  // last: its thread ends before the rest goes
};

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

struct Connected {
  int32_t result;
  int32_t newCmds;
};

// A serial connect at 9600 baud through the connection record (NewCmds read
// back from it) or the short form (no record to read: NewCmds 1).
Connected Connect(const std::string& path, bool withRecord) {
  if (!withRecord) return {pub::ZVX_ConnectSimple(kX, 1, path.c_str(), 9600, 0), 1};
  pub::TZV_ControlInitPar par;
  std::memset(&par, 0, sizeof par);
  par.Size = sizeof par;
  par.InterfaceType = 1;
  par.BaudRate = 9600;
  par.ComName.Length = static_cast<uint8_t>(path.size());
  std::memcpy(par.ComName.Chars, path.data(), path.size());
  const int32_t r = pub::ZVX_ConnectEx(kX, &par);
  return {r, par.NewCmds};
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override { Zelvo4Startup(); }
  void TearDown() override {
    Zelvo4Shutdown();
    controller.reset();
  }
  std::unique_ptr<Controller> controller;
};

// ---------------------------------------------------------------------------
// The connect's version tries: a try that got no reply costs its own wait
// and one settle of the line, and the next try's answer is taken.

struct LostTries {
  const char* name;
  int lost;           // "?ver" lines lost, from the first
  bool withRecord;    // ZVX_ConnectEx, else ZVX_ConnectSimple
  Ms bound;           // the lost tries' waits, one settle, room for a busy machine
};
void PrintTo(const LostTries& c, std::ostream* os) { *os << c.name; }

class QuietConnectTries : public Library, public ::testing::WithParamInterface<LostTries> {};

TEST_P(QuietConnectTries, LostVersionTriesCostTheirWaitAndOneSettle) {
  const LostTries& c = GetParam();
  controller = std::make_unique<Controller>("zv4", 100.0);
  controller->Lose("?ver", c.lost);
  const auto start = Clock::now();
  boundedcall::Call<Connected> connect([path = controller->Path(), c] { return Connect(path, c.withRecord); });
  const std::optional<Connected> connected = connect.Within(kBound);
  const Ms took = Since(start);
  ASSERT_TRUE(connected) << "the connect did not return";
  EXPECT_EQ(connected->result, 0);
  if (c.withRecord) {
    EXPECT_EQ(connected->newCmds, -1);
  }
  EXPECT_LT(took, c.bound);
  ASSERT_TRUE(controller->Peer().Sync());
  const std::vector<std::string> lines = controller->Peer().Received();
  // The try after the lost ones is answered: no further try.
  EXPECT_EQ(Count(lines, "?ver"), static_cast<size_t>(c.lost + 1));
  EXPECT_EQ(Count(lines, "?det"), 1u);

  char text[128] = {};
  ASSERT_EQ(pub::ZVX_GetVersionStr(kX, text, 127), 0);
  EXPECT_EQ(std::string(text).rfind("Vers:ZV4", 0), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(Rows, QuietConnectTries,
                         ::testing::Values(LostTries{"OneLostSimple", 1, false, Ms(2500)},
                                           LostTries{"OneLostRecord", 1, true, Ms(2500)},
                                           LostTries{"TwoLostSimple", 2, false, Ms(3500)},
                                           LostTries{"TwoLostRecord", 2, true, Ms(3500)}),
                         [](const ::testing::TestParamInfo<LostTries>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A controller that answers later than the connect's reads wait (1000 ms),
// but not twice as late: its late version replies must not be taken for the
// details or the legacy query's answer.  The connect fails clearly, or it
// chose the interpreter set and every later call gets its own answer.

class QuietConnectLate : public Library, public ::testing::WithParamInterface<uint32_t> {};

// Four status letters, and no "." of a move's end line.
bool IsStatusText(const std::string& s) {
  if (s.size() != 4) return false;
  for (char ch : s)
    if (std::string_view("-@ACDEFJMST").find(ch) == std::string_view::npos) return false;
  return true;
}

struct Text {
  int32_t result;
  std::string text;
};

TEST_P(QuietConnectLate, FailsClearlyOrChoosesTheInterpreterSet) {
  const uint32_t delayMs = GetParam();
  simctl::PeerFaults late;
  late.delayMs = delayMs;
  controller = std::make_unique<Controller>("zv4", 100.0, late);
  boundedcall::Call<Connected> connect([path = controller->Path()] { return Connect(path, true); });
  const std::optional<Connected> connected = connect.Within(Ms(60000));
  ASSERT_TRUE(connected) << "the connect did not return";
  if (connected->result != 0) {
    EXPECT_EQ(connected->result, 4005);
    return;
  }
  ASSERT_EQ(connected->newCmds, -1) << "a late interpreter reply was taken for the legacy query's answer";

  // With time enough to wait for the answers, each call gets its own.
  ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, static_cast<int32_t>(2 * delayMs + 1000), 60000, 120000), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    boundedcall::Call<Text> version([] {
      char text[128] = {};
      const int32_t r = pub::ZVX_GetVersionStr(kX, text, 127);
      return Text{r, text};
    });
    const std::optional<Text> v = version.Within(Ms(60000));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->result, 0);
    EXPECT_EQ(v->text.rfind("Vers:ZV4", 0), 0u) << v->text;
    boundedcall::Call<Text> status([] {
      char text[128] = {};
      const int32_t r = pub::ZVX_GetStatusAxis(kX, text, 127);
      return Text{r, text};
    });
    const std::optional<Text> s = status.Within(Ms(60000));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->result, 0);
    EXPECT_TRUE(IsStatusText(s->text)) << s->text;
  }
}

INSTANTIATE_TEST_SUITE_P(DelayMs, QuietConnectLate, ::testing::Values(1050u, 1200u, 1600u, 1950u));

// ---------------------------------------------------------------------------
// The legacy protocol's position query ("UC" asks axis 1) left unanswered:
// the retry, or the next call, gets its own answer at once.

constexpr double kAt[3] = {1.5, -2.0, 0.25};

struct Position {
  int32_t result;
  double p[4];
};

Position GetPos() {
  Position pos{0, {-1, -1, -1, -1}};
  pos.result = pub::ZVX_GetPos(kX, &pos.p[0], &pos.p[1], &pos.p[2], &pos.p[3]);
  return pos;
}

void ExpectAtTarget(const Position& pos) {
  EXPECT_EQ(pos.result, 0);
  for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(pos.p[a], kAt[a]) << "axis " << a + 1;
}

class QuietLegacyPosition : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    controller = std::make_unique<Controller>("zv3u", 100.0);
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, 1, controller->Path().c_str(), 9600, 0), 0);
    // Apart from 0 and from each other, so that one axis's answer taken for
    // another's shows.
    ASSERT_EQ(pub::ZVX_MoveAbs(kX, kAt[0], kAt[1], kAt[2], 0, 1), 0);
    ASSERT_TRUE(controller->Peer().Sync());
  }
};

// The position waits 30 s at most (fixed by the legacy set): the retry
// comes after that.
constexpr Ms kPositionRead{30000};

TEST_F(QuietLegacyPosition, TheRetryGetsItsOwnAnswer) {
  controller->Lose("UC", 1);
  const auto start = Clock::now();
  boundedcall::Call<Position> pos(GetPos);
  const std::optional<Position> p = pos.Within(kPositionRead + kBound);
  ASSERT_TRUE(p) << "ZVX_GetPos did not return";
  ExpectAtTarget(*p);
  // One read time-out, the error query and the retry; not a second time-out.
  EXPECT_LT(Since(start), kPositionRead + Ms(15000));
  ExpectAtTarget(GetPos());
}

TEST_F(QuietLegacyPosition, AfterAQueryNeverAnsweredTheNextIsAnsweredAtOnce) {
  ASSERT_EQ(pub::ZVX_EnableCommandRetry(kX, 0), 0);
  controller->Lose("UC", 1);
  boundedcall::Call<Position> lost(GetPos);
  const std::optional<Position> l = lost.Within(kPositionRead + kBound);
  ASSERT_TRUE(l) << "ZVX_GetPos did not return";
  EXPECT_NE(l->result, 0);

  const auto start = Clock::now();
  boundedcall::Call<Position> next(GetPos);
  const std::optional<Position> n = next.Within(kPositionRead + kBound);
  ASSERT_TRUE(n) << "ZVX_GetPos did not return";
  ExpectAtTarget(*n);
  EXPECT_LT(Since(start), Ms(10000)) << "the answer was dropped for the lost query's";
}

// ---------------------------------------------------------------------------
// A legacy move started without waiting: the next call first waits for the
// move's reply.  An abort ends that call, and that call only; the move's
// reply is never a later call's answer.

struct WaitCase {
  const char* name;
  bool position;       // the calls ask the position, else the version
  bool releaseBefore;  // the move's reply comes before the next call, else while it waits
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// The call's own answer, or a note of what was wrong with it.
std::string Ask(bool position) {
  if (position) {
    const Position p = GetPos();
    if (p.result != 0) return "ZVX_GetPos " + std::to_string(p.result);
    if (p.p[0] != 1.0 || p.p[1] != 0.0 || p.p[2] != 0.0)
      return "ZVX_GetPos at " + std::to_string(p.p[0]) + ", " + std::to_string(p.p[1]) + ", " + std::to_string(p.p[2]);
    return "";
  }
  char text[128] = {};
  const int32_t r = pub::ZVX_GetVersionStr(kX, text, 127);
  if (r != 0) return "ZVX_GetVersionStr " + std::to_string(r);
  if (std::string(text).find("ZV3 2.31") == std::string::npos) return "ZVX_GetVersionStr \"" + std::string(text) + "\"";
  return "";
}

class QuietLegacyWait : public Library, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(QuietLegacyWait, AnAbortEndsTheWaitingCallOnly) {
  const WaitCase& c = GetParam();
  controller = std::make_unique<Controller>("zv3u", 100.0);
  ASSERT_EQ(pub::ZVX_ConnectSimple(kX, 1, controller->Path().c_str(), 9600, 0), 0);
  controller->HoldNextActionReply();
  ASSERT_EQ(pub::ZVX_MoveRel(kX, 1.0, 0, 0, 0, 0), 0);
  // The move is over at once; only its reply is held.
  ASSERT_TRUE(controller->WaitHeld(static_cast<uint32_t>(kBound.count())));

  // The first call waits for the held reply.  An abort counts for a wait
  // that has begun, so it is repeated until the call ends.
  boundedcall::Call<std::string> first([&c] { return Ask(c.position); });
  std::optional<std::string> aborted;
  const auto deadline = Clock::now() + kBound;
  while (!aborted && Clock::now() < deadline) {
    ASSERT_EQ(pub::ZVX_SetAbortFlag(kX), 0);
    aborted = first.Within(Ms(200));
  }
  ASSERT_TRUE(aborted) << "the abort did not end the waiting call";
  EXPECT_NE(aborted->find(" 4009"), std::string::npos) << *aborted;

  if (c.releaseBefore) {
    controller->Release();
    ASSERT_TRUE(controller->Peer().Sync());
  }
  boundedcall::Call<std::string> second([&c] { return Ask(c.position); });
  if (!c.releaseBefore) {
    // Still waiting for the move's reply, not ended by the abort before.
    const std::optional<std::string> early = second.Within(Ms(1500));
    ASSERT_FALSE(early) << "the call after the abort ended without the move's reply: " << *early;
    controller->Release();
  }
  const std::optional<std::string> answered = second.Within(kBound);
  ASSERT_TRUE(answered) << "the call after the abort did not return";
  EXPECT_EQ(*answered, "");
  EXPECT_EQ(Ask(c.position), "");
  EXPECT_EQ(Ask(!c.position), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, QuietLegacyWait,
                         ::testing::Values(WaitCase{"VersionReplyWhileWaiting", false, false},
                                           WaitCase{"VersionReplyBefore", false, true},
                                           WaitCase{"PositionReplyWhileWaiting", true, false},
                                           WaitCase{"PositionReplyBefore", true, true}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The parameter read-out with one of its optional queries lost once: every
// query is still sent, none left out because an earlier one was lost.  A
// lost query ends its own group, so the rows lose the last query a group
// asks (the simulated controller refuses the encoder group's second one),
// each with a group after it.

class QuietReadOut : public Library, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Library::SetUp();
    controller = std::make_unique<Controller>("zv4", 100.0);
    // Encoders, snapshot and TVR: their groups are read out.
    controller->SetStored("det", std::to_string(0x0203 | 0x0800 | 0x1000));
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, 1, controller->Path().c_str(), 9600, 0), 0);
  }
  // The lines one read-out sends, and its result.
  std::vector<std::string> ReadOut(int32_t& result) {
    EXPECT_TRUE(controller->Peer().Sync());
    controller->Peer().TakeReceived();
    boundedcall::Call<int32_t> read([] { return pub::ZVX_ReadControlPars(kX); });
    const std::optional<int32_t> r = read.Within(Ms(60000));
    result = r ? *r : -1;
    EXPECT_TRUE(controller->Peer().Sync());
    return controller->Peer().TakeReceived();
  }
};

TEST_P(QuietReadOut, EveryQueryIsStillSent) {
  const std::string lost = std::string("?") + GetParam();
  int32_t result = -1;
  const std::vector<std::string> all = ReadOut(result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(Count(all, lost), 1u) << "the read-out does not ask " << lost;

  controller->Lose(lost, 1);
  const std::vector<std::string> sent = ReadOut(result);
  // Each query of the full read-out, in its order (a query retried after
  // its line was lost may come more often).
  std::vector<std::string> missing;
  size_t at = 0;
  for (const std::string& line : all) {
    const auto found = std::find(sent.begin() + static_cast<std::ptrdiff_t>(at), sent.end(), line);
    if (found == sent.end()) {
      missing.push_back(line);
    } else {
      at = static_cast<size_t>(found - sent.begin()) + 1;
    }
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_EQ(result, 0);
}

// A group of one query, the encoder group's last one asked, the snapshot
// group's last one.
INSTANTIATE_TEST_SUITE_P(Lost, QuietReadOut, ::testing::Values("axisdir", "encperiod", "snsm"));

}  // namespace
}  // namespace quietconnect
