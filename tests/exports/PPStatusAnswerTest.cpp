// On the PP line, answers shaped like status lines ("?statusaxis") with the
// host's callback installed: a status query, a wait for rest and a polled
// move get their answers at once and in order, whoever asks (the host, the
// index's own callback) and however many data blocks wait for the callback.
// Through the exports, on the simulated PP controller.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "tools/SimController.h"

namespace ppstatusanswer {
namespace {

constexpr int32_t kX = 11;
constexpr std::chrono::milliseconds kBound{20000};

// A status query, a wait for rest and a polled move, each on axes at rest:
// what was wrong with their results.
std::vector<std::string> AskStatus() {
  std::vector<std::string> wrong;
  char text[64] = {};
  int32_t r = pub::ZVX_GetStatusAxis(kX, text, 63);
  if (r != 0 || std::string(text) != "@@@@") wrong.push_back("GetStatusAxis: " + std::to_string(r) + " " + text);
  int32_t notStopped = 7;
  r = pub::ZVX_WaitForAxisStop(kX, 1, 5000, &notStopped);
  if (r != 0 || notStopped != 0)
    wrong.push_back("WaitForAxisStop: " + std::to_string(r) + " " + std::to_string(notStopped));
  char* feedback = nullptr;
  r = pub::ZVX_MoveAbsV(kX, 0, 0, 0, 0, &feedback);
  const std::string fed = feedback ? feedback : "null";
  if (r != 0 || fed != "@@@@") wrong.push_back("MoveAbsV: " + std::to_string(r) + " " + fed);
  return wrong;
}

// The host's extended callback: counts the data blocks, and asks the status
// itself or stops at the first block when told to.
struct Host {
  enum class Mode { Count, AskInside, Stall };
  Mode mode = Mode::Count;
  std::mutex lock;
  std::condition_variable cv;
  int blocks = 0;
  bool askedInside = false;
  std::vector<std::string> insideWrong;
  bool released = false;

  static int32_t Fct(const char*, int32_t, int32_t kind, void* data) {
    auto* h = static_cast<Host*>(data);
    if (kind == 10000) return 0;
    std::unique_lock<std::mutex> g(h->lock);
    ++h->blocks;
    h->cv.notify_all();
    if (h->mode == Mode::AskInside && !h->askedInside) {
      g.unlock();
      std::vector<std::string> wrong = AskStatus();
      g.lock();
      h->insideWrong = std::move(wrong);
      h->askedInside = true;
      h->cv.notify_all();
    }
    if (h->mode == Mode::Stall) h->cv.wait(g, [&] { return h->released; });
    return 0;
  }
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, kBound, pred);
  }
  void Release() {
    std::lock_guard<std::mutex> g(lock);
    released = true;
    cv.notify_all();
  }
};

class PPStatusAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel("pp4"), 1000.0);
    Zelvo4Startup();
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, 5, server->Path().c_str(), 115200, 0), 0);
  }
  void TearDown() override {
    host.Release();
    Zelvo4Shutdown();
    server.reset();
  }
  Host host;
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_F(PPStatusAnswer, StatusAnswersComeAtOnceWhoeverAsks) {
  const std::string block = simctl::PPMessageBlock("data");
  struct Row {
    const char* who;
    Host::Mode mode;
    int blocks;  // sent before the host asks
  } rows[] = {
      {"the host, a callback installed", Host::Mode::Count, 0},
      {"the index's own callback", Host::Mode::AskInside, 1},
      {"the host, behind a backlog of blocks", Host::Mode::Stall, 50},
  };
  ASSERT_EQ(pub::ZVX_SetExtCallBackFct(kX, reinterpret_cast<void*>(&Host::Fct), &host), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.who);
    {
      std::lock_guard<std::mutex> g(host.lock);
      host.mode = row.mode;
      host.blocks = 0;
      host.released = false;
    }
    std::string blocks;
    for (int i = 0; i < row.blocks; ++i) blocks += block;
    if (!blocks.empty()) server->Peer().Send(blocks);
    switch (row.mode) {
      case Host::Mode::Count:
        EXPECT_EQ(AskStatus(), std::vector<std::string>{});
        break;
      case Host::Mode::AskInside:
        ASSERT_TRUE(host.WaitFor([&] { return host.askedInside; }));
        EXPECT_EQ(host.insideWrong, std::vector<std::string>{});
        break;
      case Host::Mode::Stall:
        // The callback holds the first block; the others wait behind it.
        ASSERT_TRUE(host.WaitFor([&] { return host.blocks == 1; }));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(AskStatus(), std::vector<std::string>{}) << i;
        host.Release();
        ASSERT_TRUE(host.WaitFor([&] { return host.blocks == row.blocks; }));
        break;
    }
  }
}

}  // namespace
}  // namespace ppstatusanswer
