// A controller without a command interpreter (the byte-coded "U" protocol)
// that never sends the reply of a waited move, through the exports: the host
// aborts the move, and the queries that follow are answered (their own
// answer, or an error) within about their own read time-out, not after the
// move's read wait of more than half an hour.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BoundedCall.h"
#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "platform/Clock.h"
#include "tools/PtyPeer.h"
#include "tools/SimController.h"

namespace legacyabort {
namespace {

constexpr int32_t kX = 11;
// Generous beside the queries' own read time-outs (a position query waits
// 30 s at most, but the controller answers it at once); the move's read wait
// is 2,000,000 ms.
constexpr std::chrono::milliseconds kBound{20000};
// The legacy command set's own read time-out for a position.
constexpr std::chrono::milliseconds kPositionReadMs{30000};

// The simulated legacy controller, except that the reply of one waited move
// never goes out once armed: the controller still moves, and answers
// everything after it.
class MoveReplyLost : private simctl::ReplySource {
 public:
  explicit MoveReplyLost(const simctl::Model& model) : sim_(model, 100.0), peer_(*this) {}
  ~MoveReplyLost() { peer_.Stop(); }
  MoveReplyLost(const MoveReplyLost&) = delete;
  MoveReplyLost& operator=(const MoveReplyLost&) = delete;

  const std::string& Path() const { return peer_.Path(); }
  simctl::PtyPeer& Peer() { return peer_; }
  // The next reply request ("UP") loses its reply.
  void LoseNextMoveReply() {
    std::lock_guard<std::mutex> g(lock_);
    armed_ = true;
  }

 private:
  std::optional<simctl::PeerReply> Answer(const std::string& line) override {
    std::lock_guard<std::mutex> g(lock_);
    if (armed_ && line == "UP") {
      armed_ = false;
      losing_ = true;
    }
    std::string out = Lose(sim_.Answer(line, platform::TickCount()));
    if (out.empty()) return std::nullopt;
    return simctl::PeerReply{{std::move(out)}, 0, 0};
  }
  std::string Due() override {
    std::lock_guard<std::mutex> g(lock_);
    return Lose(sim_.Due(platform::TickCount()));
  }
  int DueCheckMs() override {
    std::lock_guard<std::mutex> g(lock_);
    return sim_.StatusPending() ? 10 : -1;
  }
  // Drops the first line of out while the move's reply is to be lost; the
  // replies that waited behind it go out.
  std::string Lose(std::string out) {
    if (!losing_ || out.empty()) return out;
    losing_ = false;
    const size_t cr = out.find('\r');
    return cr == std::string::npos ? std::string() : out.substr(cr + 1);
  }

  std::mutex lock_;
  simctl::SimController sim_;
  bool armed_ = false;
  bool losing_ = false;
  simctl::PtyPeer peer_;  // last: its thread ends before the rest goes
};

class LegacyAbort : public ::testing::Test {
 protected:
  void SetUp() override {
    controller = std::make_unique<MoveReplyLost>(*simctl::FindModel("zv3u"));
    Zelvo4Startup();
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, 1, controller->Path().c_str(), 9600, 0), 0);
  }
  void TearDown() override {
    Zelvo4Shutdown();
    controller.reset();
  }
  std::unique_ptr<MoveReplyLost> controller;
};

struct Position {
  int32_t result;
  double x, y, z;
};

Position GetPos() {
  double p[4] = {-1, -1, -1, -1};
  const int32_t r = pub::ZVX_GetPos(kX, &p[0], &p[1], &p[2], &p[3]);
  return {r, p[0], p[1], p[2]};
}

struct Text {
  int32_t result;
  std::string text;
};

Text GetVersion() {
  char text[128] = {};
  const int32_t r = pub::ZVX_GetVersionStr(kX, text, 127);
  return {r, text};
}

TEST_F(LegacyAbort, TheQueriesAfterAnAbortedMoveWhoseReplyNeverComesAreAnswered) {
  ASSERT_TRUE(controller->Peer().Sync());
  controller->Peer().TakeReceived();
  controller->LoseNextMoveReply();

  // One unit in X at 100 units per second: the axis is there long before the
  // abort, but the controller never says so.
  boundedcall::Call<int32_t> move([] { return pub::ZVX_MoveRel(kX, 1.0, 0, 0, 0, 1); });
  ASSERT_TRUE(controller->Peer().WaitForLineStarting("UP", static_cast<uint32_t>(kBound.count())));
  pub::ZVX_SetAbortFlag(kX);
  const std::optional<int32_t> moved = move.Within(kBound);
  ASSERT_TRUE(moved) << "the abort did not end the move";
  EXPECT_EQ(*moved, 4009);

  // The position: the controller's own answer (where the move ended), or an
  // error; never the move's reply taken for it, and within the bound.
  const auto start = std::chrono::steady_clock::now();
  boundedcall::Call<Position> pos(GetPos);
  // Its first read may take the move's reply for the position and then find
  // nothing more: it costs the position's own read time-out once.
  const std::optional<Position> p = pos.Within(kBound + kPositionReadMs);
  ASSERT_TRUE(p) << "ZVX_GetPos waited for the move's reply";
  if (p->result == 0) {
    EXPECT_EQ(p->x, 1.0);
    EXPECT_EQ(p->y, 0.0);
    EXPECT_EQ(p->z, 0.0);
  }
  boundedcall::Call<Text> version(GetVersion);
  const std::optional<Text> v = version.Within(kBound);
  ASSERT_TRUE(v) << "ZVX_GetVersionStr waited for the move's reply";
  if (v->result == 0) {
    EXPECT_NE(v->text.find("ZV3 2.31"), std::string::npos) << v->text;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBound + kPositionReadMs);

  // Once in step, both are answered.
  const Position again = GetPos();
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(again.x, 1.0);
  const Text version2 = GetVersion();
  EXPECT_EQ(version2.result, 0);
  EXPECT_NE(version2.text.find("ZV3 2.31"), std::string::npos) << version2.text;
}

}  // namespace
}  // namespace legacyabort
