// How long a controller object lives: as long as any call on its index, also
// when another host thread frees the index meanwhile.  Freeing wakes the
// calls that wait and leaves the object to the last of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "ControlProbe.h"
#include "ExportRows.h"
#include "api/Zelvo4U.h"
#include "execution/ZelvoDef.h"
#include "execution/GUIHandler.h"

namespace {

using apitest::kBoundMs;
using apitest::kX;

TZelvo4Library& Library() { return *Zelvo4Current(); }

// The host's error procedure of the blocked caller below: it reports the
// code it was called with and then holds the caller inside its call until
// the test lets it go.
struct ParkedCaller {
  std::promise<int32_t> entered;
  std::shared_future<void> release;
};
ParkedCaller* gParked = nullptr;
void ParkInErrorProc(int32_t code) {
  gParked->entered.set_value(code);
  gParked->release.wait_for(std::chrono::milliseconds(kBoundMs));
}

class FreeWhileCalled : public ::testing::Test {
 protected:
  void SetUp() override { Zelvo4Startup(); }
  void TearDown() override { Zelvo4Shutdown(); }
};

// A waiting move on index kX (a controller whose axes need 50 s for it) is
// woken by ZVX_FreeZVID and held inside its call by the error procedure: the
// object, and so its windows, stay until that call has returned.
TEST_F(FreeWhileCalled, AWaitingCallIsWokenAndTheObjectGoesOnlyWhenItReturns) {
  simctl::PtyServer server(*simctl::FindModel("zv4"), 20.0);
  int32_t other = 0;
  ASSERT_EQ(pub::ZVX_CreateZVID(&other), 0) << "an index besides kX keeps the GUI thread";
  ASSERT_EQ(pub::ZVX_ConnectSimple(kX, 1, server.Path().c_str(), 9600, 0), 0);
  TGUIHandler* gui = Library().GUIHandler();
  const int slot = Library().Controls().Slot(kX)->GUIID();
  ASSERT_GE(slot, 1);
  ASSERT_NE(gui->GetProtocolHandle(slot), 0u);

  ParkedCaller parked;
  std::promise<void> release;
  parked.release = release.get_future().share();
  gParked = &parked;
  std::future<int32_t> entered = parked.entered.get_future();
  ASSERT_EQ(pub::ZVX_SetExceptionProc(kX, reinterpret_cast<void*>(&ParkInErrorProc)), 0);
  ASSERT_EQ(pub::ZVX_SetRaiseExceptions(kX, 1), 0);

  auto moving = std::async(std::launch::async, [] { return pub::ZVX_MoveAbsSingleAxis(kX, 1, 1000.0, 1); });
  ASSERT_TRUE(apitest::AwaitReceived(server, "!moa x 1000"));

  EXPECT_EQ(pub::ZVX_FreeZVID(kX), 0);
  EXPECT_EQ(Library().Controls().Slot(kX), nullptr) << "the index is free at once";
  ASSERT_EQ(entered.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
      << "the waiting call was woken";
  const int32_t code = entered.get();
  EXPECT_NE(code, 0);
  EXPECT_NE(gui->GetProtocolHandle(slot), 0u) << "the object lives while its call is inside";

  release.set_value();
  ASSERT_EQ(moving.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_EQ(moving.get(), code);
  EXPECT_EQ(gui->GetProtocolHandle(slot), 0u) << "the last call freed the object";
  gParked = nullptr;
}

// Host threads call on index kX, the only index, while another frees it again
// and again: each call finds its object alive until it returns, and the GUI
// handler, which goes with the last index, stays while a call still uses it.
TEST_F(FreeWhileCalled, CallsRacingWithFreesOfTheirIndexFindTheirObjectAlive) {
  constexpr int kRounds = 150;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> calls{0};
  std::atomic<int> unexpected{0};
  std::atomic<int32_t> firstUnexpected{0};
  auto expect = [&](int32_t result, std::set<int32_t> allowed) {
    if (!allowed.count(result) && unexpected++ == 0) firstUnexpected = result;
    ++calls;
  };

  std::vector<std::thread> hosts;
  hosts.emplace_back([&] {
    while (!stop) {
      double x = 0, y = 0, z = 0, a = 0;
      expect(pub::ZVX_GetPos(kX, &x, &y, &z, &a), {0, kZvErrNotConnected, kZvErrAborted});
    }
  });
  hosts.emplace_back([&] {
    // The windows: every call goes to the GUI thread.
    while (!stop) {
      expect(pub::ZVX_SetShowProt(kX, 1), {0, kZvErrNotConnected});
      uint64_t handle = 0;
      expect(pub::ZVX_GetProtWnd(kX, &handle), {0, kZvErrUnexpected});
      expect(pub::ZVX_EnableGuiLogging(kX, 0), {0});
    }
  });
  hosts.emplace_back([&] {
    // Connects, so that the frees have a command thread to stop.
    while (!stop) {
      pub::TZV_ControlInitPar par{};
      par.Size = sizeof(par);
      par.InterfaceType = 1;
      par.DemoMode = 1;
      expect(pub::ZVX_ConnectEx(kX, &par), {0});
      int32_t mask = 0;
      expect(pub::ZVX_GetDigitalInputs(kX, &mask), {0, kZvErrNotConnected, kZvErrAborted});
    }
  });

  for (int round = 0; round < kRounds; ++round) {
    // Some calls between two frees, whatever the scheduling.
    const uint64_t before = calls.load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (calls.load() < before + 3 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    if (calls.load() < before + 3) {
      ADD_FAILURE() << "the host threads made no progress";
      break;
    }
    EXPECT_EQ(pub::ZVX_FreeZVID(kX), 0);
  }
  stop = true;
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(unexpected.load(), 0) << "the first was " << firstUnexpected.load();
}

}  // namespace
