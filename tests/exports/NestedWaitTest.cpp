// A move that waits for its status line while another thread's command runs
// nested and waits for a status line of its own, through the exports on the
// simulated controller: however the nested wait ends, the move keeps its own
// wait and ends with its own status line, and the next call is served.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "tools/SimController.h"

namespace nestedwait {
namespace {

constexpr int32_t kX = 10;
constexpr std::chrono::milliseconds kBound{20000};
// Far beyond kBound: a move that waited it out would be seen.
constexpr int32_t kMoveTimeoutMs = 60000;

class NestedWait : public ::testing::Test {
 protected:
  void SetUp() override {
    // One unit per second: a move of one unit takes a second.
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel("zv4"), 1.0);
    Zelvo4Startup();
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, 1, server->Path().c_str(), 9600, 0), 0);
    ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, 3000, kMoveTimeoutMs, 120000), 0);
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
};

struct Nested {
  int32_t result;
  std::string reply;
};

std::function<Nested()> SendPosCmd(const char* line, int32_t timeoutMs) {
  return [line, timeoutMs] {
    char reply[256] = {};
    const int32_t r = pub::ZVX_SendStringPosCmd(kX, line, reply, 255, 1, timeoutMs);
    return Nested{r, reply};
  };
}

// Polls the status until the axes rest: the reply says which did not.
Nested WaitForRest() {
  int32_t notStopped = -1;
  const int32_t r = pub::ZVX_WaitForAxisStop(kX, 1, 20000, &notStopped);
  return {r, std::to_string(notStopped)};
}

TEST_F(NestedWait, TheOuterMoveKeepsItsWaitHoweverTheNestedOneEnds) {
  struct Row {
    const char* how;
    std::function<Nested()> call;  // runs nested in the move's wait
    const char* line;              // its first line, once it reached the controller
    bool abort;                    // ZVX_SetAbortFlag once the nested line is out
    Nested nested;
    int32_t outer;
  } rows[] = {
      // A setting the controller takes in silence: no status line comes, and
      // no answer that a later call could meet.
      {"its time-out", SendPosCmd("!autostatus 1\r", 300), "!autostatus 1", false, {0, ""}, 0},
      // The output axes reach their target at once and say so.
      {"its own status line", SendPosCmd("!tvromoa 1\r", 10000), "!tvromoa 1", false, {0, "@@@@.\r"}, 0},
      {"an abort", SendPosCmd("!autostatus 1\r", 10000), "!autostatus 1", true, {4009, ""}, 4009},
      // Status polls until the axes rest: the answer at rest is shaped like
      // the move's status line.
      {"the axes at rest", WaitForRest, "?statusaxis", false, {0, "0"}, 0},
  };
  char ignored[8];
  ASSERT_EQ(pub::ZVX_SendString(kX, "!tvroautostatus 1", ignored, 7, 0, 0), 0);
  double target = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    ASSERT_EQ(pub::ZVX_MoveAbs(kX, target, 0, 0, 0, 1), 0);
    ASSERT_TRUE(server->Sync());
    server->TakeReceived();
    target += 1;

    const auto start = std::chrono::steady_clock::now();
    auto outer = std::async(std::launch::async, [&] { return pub::ZVX_MoveAbs(kX, target, 0, 0, 0, 1); });
    ASSERT_TRUE(Arrived("!moa " + std::to_string(static_cast<int>(target)) + " 0 0 0"));
    auto nested = std::async(std::launch::async, row.call);
    ASSERT_TRUE(Arrived(row.line));
    if (row.abort) pub::ZVX_SetAbortFlag(kX);

    ASSERT_EQ(nested.wait_for(kBound), std::future_status::ready);
    const Nested n = nested.get();
    EXPECT_EQ(n.result, row.nested.result);
    EXPECT_EQ(n.reply, row.nested.reply);
    // The move's own status line ends it, long before its time-out would.
    ASSERT_EQ(outer.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(outer.get(), row.outer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
    if (row.outer == 0) {
      double p[4] = {};
      ASSERT_EQ(pub::ZVX_GetPos(kX, &p[0], &p[1], &p[2], &p[3]), 0);
      EXPECT_EQ(p[0], target) << "the move ended before its axis arrived";
    }

    // The next call is served with its own answer.
    char version[64] = {};
    EXPECT_EQ(pub::ZVX_GetVersionStr(kX, version, 63), 0);
    EXPECT_STREQ(version, "Vers:ZV4 1.46");
  }
}

}  // namespace
}  // namespace nestedwait
