// Calls that end before their answer has come (an abort, a time-out) while
// the controller still sends it: the answer late, the rest of it, or the
// status line of a move nobody waits for any more.  Through the exports, on
// the simulated controller with its faults, over the serial and the PP line:
// every query after them gets its own answer.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "tools/SimController.h"

namespace earlyend {
namespace {

constexpr int32_t kX = 9;
// The read time-out of the queries: generous beside the controller's delays.
constexpr int32_t kReadMs = 3000;
constexpr std::chrono::milliseconds kBound{20000};

struct LineKind {
  const char* name;
  int32_t type;  // the connection record's interface type
  const char* model;
  std::string version;
  std::string details;
};
const LineKind kLines[] = {
    {"Serial", 1, "zv4", "Vers:ZV4 1.46", "515"},
    {"PP", 5, "pp4", "Vers:PP4 3.20", "3"},
};

void PrintTo(const LineKind& line, std::ostream* os) { *os << line.name; }

std::string SendString(const char* line, int32_t timeoutMs = kReadMs) {
  char reply[256] = {};
  const int32_t r = pub::ZVX_SendString(kX, line, reply, 255, 1, timeoutMs);
  return r == 0 ? std::string(reply) : "error " + std::to_string(r);
}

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

// Four status letters: the axes' own, or the status line of a move that
// ended (a status query may see it, and then no other query does).
bool IsStatusText(const std::string& s) {
  if (s.size() != 4 && !(s.size() == 5 && s[4] == '.')) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::string_view("-@ACDFJMST").find(s[i]) == std::string_view::npos) return false;
  return true;
}

class EarlyEnd : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(GetParam().model), 1.0);
    Zelvo4Startup();
    const int32_t baud = GetParam().type == 5 ? 115200 : 9600;
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, GetParam().type, server->Path().c_str(), baud, 0), 0);
    ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, kReadMs, 60000, 120000), 0);
    ASSERT_TRUE(server->Sync());
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }

  // Waits until a line beginning with prefix reached the controller.
  bool Arrived(const std::string& prefix) {
    return server->Peer().WaitForLineStarting(prefix, static_cast<uint32_t>(kBound.count()));
  }

  // Asks one of each kind of query; what was wrong with their answers.
  std::vector<std::string> AskEach() {
    const LineKind& line = GetParam();
    const size_t axes = static_cast<size_t>(simctl::FindModel(line.model)->Axes);
    std::vector<std::string> wrong;
    auto expect = [&](bool ok, const std::string& what) {
      if (!ok) wrong.push_back(what);
    };
    std::string s = SendString("?ver");
    expect(s == line.version + "\r", "?ver: " + s);
    s = SendString("?pos");
    expect(IsPositionLine(s, axes), "?pos: " + s);
    char text[128] = {};
    int32_t r = pub::ZVX_GetVersionStr(kX, text, 127);
    expect(r == 0 && std::string(text).find(line.version) != std::string::npos,
           "GetVersionStr: " + std::to_string(r) + " " + text);
    s = SendString("?det");
    expect(s == line.details + "\r", "?det: " + s);
    double p[4] = {-1, -1, -1, -1};
    r = pub::ZVX_GetPos(kX, &p[0], &p[1], &p[2], &p[3]);
    expect(r == 0 && p[0] >= 0 && p[0] <= 1, "GetPos: " + std::to_string(r) + " " + std::to_string(p[0]));
    std::memset(text, 0, sizeof text);
    r = pub::ZVX_GetStatusAxis(kX, text, 127);
    expect(r == 0 && IsStatusText(text), "GetStatusAxis: " + std::to_string(r) + " " + text);
    return wrong;
  }

  std::unique_ptr<simctl::PtyServer> server;
};

struct Row {
  const char* what;
  simctl::PeerFaults faults;
  const char* line;  // its start, once it has reached the controller
  bool abort;        // ended by ZVX_SetAbortFlag then; else by its own time-out
  std::function<int32_t()> call;
  int32_t result;
  bool moves;  // the controller's axis still moves afterwards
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

int32_t GetVersion() {
  char text[128];
  return pub::ZVX_GetVersionStr(kX, text, 127);
}
int32_t GetPos() {
  double p[4];
  return pub::ZVX_GetPos(kX, &p[0], &p[1], &p[2], &p[3]);
}
int32_t SendWithin(const char* line, int32_t ms) {
  char reply[256] = {};
  const int32_t r = pub::ZVX_SendString(kX, line, reply, 255, 1, ms);
  // A time-out gives the empty answer and no error.
  return r == 0 && reply[0] == '\0' ? 0 : -1000;
}
// One unit at one unit per second: the axis moves for a second.
int32_t MoveOneUnit() { return pub::ZVX_MoveRel(kX, 1.0, 0, 0, 0, 1); }
int32_t MoveOneUnitWithin300ms() {
  pub::ZVX_SetCommandTimeout(kX, kReadMs, 300, 120000);
  const int32_t r = MoveOneUnit();
  pub::ZVX_SetCommandTimeout(kX, kReadMs, 60000, 120000);
  return r;
}

const Row kRows[] = {
    {"an abort, and a late answer", Delay(600), "?ver", true, GetVersion, 4009, false},
    {"an abort, and the rest of an answer", ByteByByte(), "?pos", true, GetPos, 4009, false},
    {"an abort, and a move's status line", Delay(100), "!mor", true, MoveOneUnit, 4009, true},
    {"a time-out, and a late answer", Delay(600), "?ver", false, [] { return SendWithin("?ver", 200); }, 0, false},
    {"a time-out, and the rest of an answer", ByteByByte(), "?pos", false, [] { return SendWithin("?pos", 200); }, 0,
     false},
    {"a time-out, and a move's status line", Delay(100), "!mor", false, MoveOneUnitWithin300ms, 4007, true},
};

TEST_P(EarlyEnd, EveryLaterQueryGetsItsOwnAnswer) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // Every row starts at rest at the origin, with no controller error
    // pending (asking for it clears it).
    server->SetFaults({});
    ASSERT_EQ(pub::ZVX_MoveAbs(kX, 0, 0, 0, 0, 1), 0);
    SendString("?err");
    ASSERT_TRUE(server->Sync());
    server->TakeReceived();
    server->SetFaults(row.faults);

    auto call = std::async(std::launch::async, row.call);
    ASSERT_TRUE(Arrived(row.line));
    if (row.abort) pub::ZVX_SetAbortFlag(kX);
    ASSERT_EQ(call.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(call.get(), row.result);

    // Queries back to back, while what the early end left is still coming.
    EXPECT_EQ(AskEach(), std::vector<std::string>{}) << "right after";
    // A move goes on to its end; its status line comes among the queries.
    for (int round = 0; row.moves; ++round) {
      ASSERT_LT(round, 100) << "the axis never arrived";
      double p[4] = {};
      ASSERT_EQ(pub::ZVX_GetPos(kX, &p[0], &p[1], &p[2], &p[3]), 0);
      EXPECT_EQ(AskEach(), std::vector<std::string>{}) << (p[0] == 1.0 ? "arrived" : "moving");
      if (p[0] == 1.0) break;
    }
    server->SetFaults({});
    EXPECT_EQ(AskEach(), std::vector<std::string>{}) << "later";
  }
}

// A command the controller never answers, read all the same: the answer it
// owes never comes, and the next call waits for it about a second, not its own
// time-out (the short move's, the move time-out, is set before its line goes
// out).
TEST_P(EarlyEnd, AnAnswerThatNeverComesCostsTheNextCallLittle) {
  ASSERT_EQ(pub::ZVX_MoveRelShort(kX), 0);  // the automatic status it needs is on from here
  EXPECT_EQ(SendWithin("!autostatus 3", 200), 0);
  auto move = std::async(std::launch::async, [] { return pub::ZVX_MoveRelShort(kX); });
  ASSERT_EQ(move.wait_for(kBound), std::future_status::ready) << "the move waited for the owed answer";
  EXPECT_EQ(move.get(), 0);
  EXPECT_EQ(AskEach(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lines, EarlyEnd, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace earlyend
