#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

using platform::Event;
using platform::kInfinite;
using platform::kWaitTimeout;

// Starts n threads that each wait once on the event and counts the releases.
struct Waiters {
  std::vector<std::thread> threads;
  std::atomic<int> waiting{0};
  std::atomic<int> released{0};
  Waiters(Event& ev, int n, uint32_t timeoutMs) {
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, timeoutMs] {
        ++waiting;
        if (ev.Wait(timeoutMs)) ++released;
      });
  }
  ~Waiters() {
    for (auto& t : threads) t.join();
  }
};

// Waiting threads register with the event under its lock only once they are
// inside Wait; "waiting" counts threads about to enter, so give them a moment
// through a bounded spin on a condition we can observe instead of a sleep.
void WaitUntil(const std::function<bool()>& cond) {
  uint32_t start = platform::TickCount();
  while (!cond() && platform::TicksSince(start) < 10000) std::this_thread::yield();
}

TEST(Event, ManualResetReleasesAllAndStaysSet) {
  Event ev(Event::Mode::ManualReset);
  {
    Waiters w(ev, 4, kInfinite);
    WaitUntil([&] { return w.waiting == 4; });
    ev.Set();
  }
  EXPECT_TRUE(ev.IsSet());
  EXPECT_TRUE(ev.Wait(0));
  ev.Reset();
  EXPECT_FALSE(ev.Wait(0));
}

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet) {
  Event ev(Event::Mode::AutoReset);
  std::atomic<int> released{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&] {
      if (ev.Wait(kInfinite)) ++released;
    });
  // An event is not a counter: a Set while it is already set is lost, so
  // each Set waits for the release of the one before.
  for (int n = 1; n <= 3; ++n) {
    ev.Set();
    WaitUntil([&] { return released >= n; });
    EXPECT_EQ(released.load(), n);
  }
  for (auto& t : ts) t.join();
  EXPECT_FALSE(ev.IsSet());
}

TEST(Event, AutoResetWithoutWaiterStaysSetForTheNextWait) {
  Event ev;
  ev.Set();
  EXPECT_TRUE(ev.IsSet());
  EXPECT_TRUE(ev.Wait(0));
  EXPECT_FALSE(ev.Wait(0));
}

TEST(Event, PulseWithoutWaitersLeavesNothingBehind) {
  for (auto mode : {Event::Mode::AutoReset, Event::Mode::ManualReset}) {
    Event ev(mode);
    ev.Pulse();
    EXPECT_FALSE(ev.IsSet());
    EXPECT_FALSE(ev.Wait(0));
  }
}

TEST(Event, PulseReleasesCurrentWaitersOnly) {
  Event ev(Event::Mode::ManualReset);
  std::atomic<bool> released{false};
  Event entered(Event::Mode::ManualReset);
  std::thread t([&] {
    entered.Set();
    released = ev.Wait(kInfinite);
  });
  entered.Wait(kInfinite);
  // Pulse until the waiter has registered and been released.
  uint32_t start = platform::TickCount();
  while (!released && platform::TicksSince(start) < 10000) {
    ev.Pulse();
    std::this_thread::yield();
  }
  t.join();
  EXPECT_TRUE(released);
  EXPECT_FALSE(ev.IsSet());
}

TEST(Event, WaitHonoursTimeout) {
  Event ev;
  uint32_t start = platform::TickCount();
  EXPECT_FALSE(ev.Wait(50));
  uint32_t took = platform::TicksSince(start);
  EXPECT_GE(took, 45u);
  EXPECT_LT(took, 5000u);
}

TEST(Event, WaitAnyReturnsIndexOfTheSignalledEvent) {
  Event a, b, c(Event::Mode::ManualReset);
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0), kWaitTimeout);
  b.Set();
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 1000), 1);
  EXPECT_FALSE(b.IsSet());  // auto reset consumed
  c.Set();
  a.Set();
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 1000), 0);  // lowest index wins
  EXPECT_TRUE(c.IsSet());                               // the other is left alone
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 1000), 2);
}

TEST(Event, WaitAnyIsWokenFromAnotherThread) {
  Event a, b;
  std::thread t([&] { b.Set(); });
  EXPECT_EQ(platform::WaitAny({&a, &b}, 10000), 1);
  t.join();
  EXPECT_EQ(platform::WaitAny({&a, &b}, 0), kWaitTimeout);
}

TEST(Event, AutoResetSetIsDeliveredToOneOfTwoWaitAnys) {
  Event shared;
  Event own1, own2;
  std::atomic<int> gotShared{0};
  auto waiter = [&](Event& own) {
    if (platform::WaitAny({&own, &shared}, kInfinite) == 1) ++gotShared;
  };
  std::thread t1(waiter, std::ref(own1)), t2(waiter, std::ref(own2));
  shared.Set();
  // Exactly one of them takes the shared event; release the other one.
  WaitUntil([&] { return gotShared == 1; });
  EXPECT_EQ(gotShared.load(), 1);
  own1.Set();
  own2.Set();
  t1.join();
  t2.join();
  EXPECT_EQ(gotShared.load(), 1);
}

}  // namespace
