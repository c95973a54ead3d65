// Reports that end an action (a short move's, a stop's) and move end lines
// that come after the call that waited for them has ended: an abort, the
// host's own position command, a polled move whose controller confirms
// nothing.  Through the exports, on the simulated controller over the serial
// and the PP line: a later move ends only at its own target, and a status
// query gets the status letters alone, never another action's end line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

#include "PublicApi.h"
#include "SimLines.h"
#include "api/Zelvo4U.h"
#include "platform/Clock.h"
#include "support/ScriptedController.h"
#include "tools/SimController.h"

namespace quietreport {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using simlines::LineKind;

constexpr int32_t kX = 14;
constexpr milliseconds kBound{20000};
constexpr int32_t kReadMs = 2000;
constexpr int32_t kMoveMs = 20000;
constexpr int32_t kCalibrateMs = 120000;
constexpr int32_t kAborted = 4009;
// Every reply comes this much late from the early call on: an end line the
// controller has sent is still on its way while the next call's line goes
// out.
constexpr uint32_t kLateMs = 400;

struct Seen {
  int32_t result;
  std::string text;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) { return simlines::PrintResult(os, s.result, s.text); }

Seen Status() {
  char text[64] = {};
  const int32_t r = pub::ZVX_GetStatusAxis(kX, text, 63);
  return {r, text};
}

// Four status letters: a status query's own answer.  A move's end line or a
// report ("@@@@.") is none.
bool IsStatusText(const std::string& s) {
  return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) {
           return std::string_view("-@ACDFJMST").find(c) != std::string_view::npos;
         });
}

double PosX() {
  double p[4] = {-1, -1, -1, -1};
  if (pub::ZVX_GetPos(kX, &p[0], &p[1], &p[2], &p[3]) != 0) return -1000;
  return p[0];
}

simctl::PeerFaults Late() {
  simctl::PeerFaults f;
  f.delayMs = kLateMs;
  return f;
}

template <class Fn>
auto Start(Fn fn) {
  return std::async(std::launch::async, fn);
}

// One simulated controller at one unit per second, connected on the line of
// the parameter.  The short move goes one unit along y, so x stays where the
// waited moves put it.
template <class Param>
class OnSimulator : public ::testing::TestWithParam<Param> {
 protected:
  void Connect(const LineKind& line) {
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(line.model), 1.0);
    Zelvo4Startup();
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, line.type, server->Path().c_str(), line.baud, 0), 0);
    ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, kReadMs, kMoveMs, kCalibrateMs), 0);
    ASSERT_EQ(pub::ZVX_SetDistance(kX, 0, 1, 0, 0), 0);
    ASSERT_TRUE(server->Sync());
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }

  // From here on the replies come late; the lines received so far are
  // forgotten, so that Arrived sees only what comes now.
  void RepliesLate() {
    server->SetFaults(Late());
    server->TakeReceived();
  }
  bool Arrived(std::string_view prefix) {
    return server->Peer().WaitForLineStarting(prefix, static_cast<uint32_t>(kBound.count()));
  }
  // The controller has sent a reply beginning with prefix since the faults
  // were last set (a delay may still hold it back).
  bool Sent(std::string_view prefix) {
    return server->Peer().WaitForReplyStarting(prefix, static_cast<uint32_t>(kBound.count()));
  }

  std::unique_ptr<simctl::PtyServer> server;
};

// ---- a report whose read was aborted ----

struct EarlyReport {
  const char* name;
  // What runs before the call; none: nothing.
  void (*before)();
  int32_t (*call)();
  const char* line;  // the call's line: the abort comes once it has reached the controller
  bool abortOnReport;  // the abort comes once the report has been sent, held back
  int32_t result;
};

// A move nobody waits for, along y: the automatic status is on since the
// connect, so the controller reports its stop.
void MoveAlongY() {
  char reply[64] = {};
  ASSERT_EQ(pub::ZVX_SendString(kX, "!mor 0 3", reply, 63, 0, 0), 0);
}

const EarlyReport kReports[] = {
    // The short move's report comes a second later.
    {"ShortMove", nullptr, [] { return pub::ZVX_MoveRelShort(kX); }, "m", false, kAborted},
    // The stop's report is only dropped: the stop has stopped all the same.
    {"Stop", MoveAlongY, [] { return pub::ZVX_StopAxes(kX); }, "a", true, 0},
};

void PrintTo(const EarlyReport& r, std::ostream* os) { *os << r.name; }

using ReportCase = std::tuple<LineKind, EarlyReport>;

class QuietReports : public OnSimulator<ReportCase> {
 protected:
  void SetUp() override { Connect(std::get<0>(GetParam())); }
};

TEST_P(QuietReports, AReportOwedEndsNoLaterMoveAndAnswersNoQuery) {
  const EarlyReport& early = std::get<1>(GetParam());
  if (early.before) {
    ASSERT_NO_FATAL_FAILURE(early.before());
  }
  RepliesLate();
  auto call = Start(early.call);
  ASSERT_TRUE(Arrived(early.line));
  if (early.abortOnReport) {
    ASSERT_TRUE(Sent("@@@@."));
  }
  pub::ZVX_SetAbortFlag(kX);
  ASSERT_EQ(call.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(call.get(), early.result);

  // The report is on its way as the waited move's line goes out.
  ASSERT_TRUE(Sent("@@@@."));
  auto move = Start([] { return pub::ZVX_MoveRel(kX, 5, 0, 0, 0, 1); });
  ASSERT_EQ(move.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(move.get(), 0);
  EXPECT_NEAR(PosX(), 5.0, 1e-3) << "the move did not end at its target";

  const auto start = Clock::now();
  const Seen status = Status();
  const auto took = Clock::now() - start;
  EXPECT_EQ(status.result, 0) << status;
  EXPECT_TRUE(IsStatusText(status.text)) << "not its own answer: " << status;
  EXPECT_LT(took, milliseconds{kReadMs});
}

std::string ReportCaseName(const ::testing::TestParamInfo<ReportCase>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Lines, QuietReports,
                         ::testing::Combine(::testing::ValuesIn(simlines::kLines), ::testing::ValuesIn(kReports)),
                         ReportCaseName);

// ---- moves whose waits ended early ----

class QuietMoves : public OnSimulator<LineKind> {
 protected:
  void SetUp() override { Connect(GetParam()); }
};

// The first move is aborted while its end line is on its way; the second
// goes out then, its first line in doubt, and is aborted before any line:
// both end lines come while nothing waits, and neither answers a query.
TEST_P(QuietMoves, TheDoubtOutlivesTheWaitThatHadIt) {
  RepliesLate();
  auto first = Start([] { return pub::ZVX_MoveRel(kX, 3, 0, 0, 0, 1); });
  ASSERT_TRUE(Sent("@@@@."));
  pub::ZVX_SetAbortFlag(kX);
  ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(first.get(), kAborted);

  // The faults anew: Sent looks for the second move's end only.
  RepliesLate();
  auto second = Start([] { return pub::ZVX_MoveRel(kX, 3, 0, 0, 0, 1); });
  ASSERT_TRUE(Arrived("!mor"));
  pub::ZVX_SetAbortFlag(kX);
  ASSERT_EQ(second.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(second.get(), kAborted);

  // Queries until the second move's end has been sent, and one more, by
  // which it has come (the answers come as late as it does).
  const auto deadline = Clock::now() + kBound;
  for (bool ended = false, last = false; !last && Clock::now() < deadline;) {
    last = ended;
    ended = server->Peer().WaitForReplyStarting("@@@@.", 0);
    const Seen status = Status();
    if (status.result == 0) {
      EXPECT_TRUE(IsStatusText(status.text)) << "not its own answer: " << status;
    }
  }

  auto later = Start([] { return pub::ZVX_MoveAbs(kX, 4, 0, 0, 0, 1); });
  ASSERT_EQ(later.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(later.get(), 0);
  EXPECT_NEAR(PosX(), 4.0, 1e-3) << "the move did not end at its target";
  const Seen status = Status();
  EXPECT_TRUE(status.result == 0 && IsStatusText(status.text)) << status;
}

Seen SendPos(const char* line) {
  char reply[64] = {};
  const int32_t r = pub::ZVX_SendStringPosCmd(kX, line, reply, 63, 1, static_cast<int32_t>(kBound.count()));
  return {r, reply};
}

// The host's own position command, aborted, and one that ends: neither
// leaves its wait armed for the short move's report or the stop's.
TEST_P(QuietMoves, ARawPositionCommandLeavesNoWaitArmed) {
  // The short move's report is read with the move time-out: a report taken
  // by a wait left armed costs all of it.
  constexpr int32_t kShortMoveMs = 5000;
  ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, kReadMs, kShortMoveMs, kCalibrateMs), 0);
  server->TakeReceived();
  auto aborted = Start([] { return SendPos("!mor 3\r"); });
  ASSERT_TRUE(Arrived("!mor 3"));
  pub::ZVX_SetAbortFlag(kX);
  ASSERT_EQ(aborted.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(aborted.get().result, kAborted);

  auto ends = Start([] { return SendPos("!mor 1\r"); });
  ASSERT_EQ(ends.wait_for(kBound), std::future_status::ready);
  const Seen ended = ends.get();
  EXPECT_EQ(ended.result, 0) << ended;
  EXPECT_EQ(ended.text, "@@@@.\r") << ended;

  // A second's move: its report, not the move time-out, ends it.
  const auto start = Clock::now();
  auto shortMove = Start([] { return pub::ZVX_MoveRelShort(kX); });
  ASSERT_EQ(shortMove.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(shortMove.get(), 0);
  EXPECT_LT(Clock::now() - start, milliseconds{kShortMoveMs});

  // The stop reports (automatic status 1) late: its read takes the report,
  // which then reaches no query.
  ASSERT_EQ(pub::ZVX_SetAutoStatus(kX, 1), 0);
  RepliesLate();
  EXPECT_EQ(pub::ZVX_StopAxes(kX), 0);
  EXPECT_TRUE(Arrived("a"));
  EXPECT_TRUE(Sent("@@@@."));
  const Seen status = Status();
  EXPECT_TRUE(status.result == 0 && IsStatusText(status.text)) << status;
}

INSTANTIATE_TEST_SUITE_P(Lines, QuietMoves, ::testing::ValuesIn(simlines::kLines),
                         [](const ::testing::TestParamInfo<LineKind>& info) { return std::string(info.param.name); });

// ---- a polled move whose end no line confirms ----

constexpr int32_t kPolledReadMs = 1000;
constexpr int32_t kPolledMoveMs = 3000;

// The simulated PP controller, but a polled move's rest is confirmed by no
// line after the status letters.
class QuietPolledMove : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl = std::make_unique<testsupport::ScriptedController>();
    ctl->Otherwise([this](const std::string& line) -> std::optional<testsupport::ScriptedController::Reply> {
      std::string reply = sim.Answer(line, platform::TickCount());
      if (line == "?statusaxis") reply.erase(std::min(reply.find('\r') + 1, reply.size()));
      if (reply.empty()) return std::nullopt;
      return testsupport::ScriptedController::Reply{{reply}, 0, 0};
    });
    Zelvo4Startup();
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, 5, ctl->Path().c_str(), 115200, 0), 0);
    ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, kPolledReadMs, kPolledMoveMs, kCalibrateMs), 0);
  }
  void TearDown() override {
    Zelvo4Shutdown();
    ctl.reset();
  }

  simctl::SimController sim{*simctl::FindModel("pp4"), 1.0};  // the controller's thread alone
  std::unique_ptr<testsupport::ScriptedController> ctl;
};

// Two units at one unit per second: the polls find the axes at rest after
// two seconds, and the read for the end line that never comes ends after
// its read time-out.  The call then fails; the error query after the drain
// gets its answer at once, as nothing it could take for its own is owed.
TEST_F(QuietPolledMove, TheMoveEndsAndTheNextQueryGetsItsOwnAnswer) {
  constexpr milliseconds kMoving{2000};
  constexpr milliseconds kDrain{500};
  constexpr milliseconds kMargin{1500};  // less than the error query's own time-out
  const auto start = Clock::now();
  auto move = Start([] {
    char* feedback = nullptr;
    return pub::ZVX_MoveRelV(kX, 2, 0, 0, 0, &feedback);
  });
  ASSERT_EQ(move.wait_for(kBound), std::future_status::ready);
  (void)move.get();  // any result: the end it waited for never came
  EXPECT_LT(Clock::now() - start, kMoving + milliseconds{kPolledReadMs} + kDrain + kMargin);

  const Seen status = Status();
  EXPECT_TRUE(status.result == 0 && status.text == "@@@@") << status;
  char version[64] = {};
  EXPECT_EQ(pub::ZVX_GetVersionStr(kX, version, 63), 0);
  EXPECT_STREQ(version, "Vers:PP4 3.20");
}

}  // namespace
}  // namespace quietreport
