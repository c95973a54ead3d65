#include "platform/Event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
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

// Many waiters on overlapping sets of auto-reset events, fed by several
// setters.  Each event carries at most one signal at a time (its setter sets
// it again only once the last one was taken), so every Set either releases
// exactly one waiter or leaves the event set for the next: a signal lost
// between a release and a time-out, or delivered twice, shows in the counts.
// The stop event comes last in every set, so it never overtakes a signal.
TEST(Event, StressEverySignalIsTakenExactlyOnce) {
  constexpr int kEvents = 12;
  constexpr int kWaiters = 8;
  constexpr int kSetters = 4;
  constexpr int kSignalsPerSetter = 1500;
  struct Case {
    const char* name;
    uint32_t waitMs;  // per wait; short ones race their time-out against releases
  };
  for (const Case& c : {Case{"unbounded waits", kInfinite}, Case{"1 ms waits", 1}}) {
    SCOPED_TRACE(c.name);
    std::array<Event, kEvents> events;
    Event stop(Event::Mode::ManualReset);
    std::array<std::atomic<int>, kEvents> posted{};
    std::array<std::atomic<int>, kEvents> taken{};
    std::atomic<int> takenTotal{0};
    std::atomic<bool> giveUp{false};

    // Waiter w waits on three events, in an order of its own; the sets overlap.
    auto eventOf = [](int w, int k) {
      const int at[3] = {w, w + 5, w * 7 + 3};
      return at[k] % kEvents;
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < kWaiters; ++w)
      threads.emplace_back([&, w] {
        const int mine[3] = {eventOf(w, 0), eventOf(w, 1), eventOf(w, 2)};
        Event* set[4] = {&events[mine[0]], &events[mine[1]], &events[mine[2]], &stop};
        for (;;) {
          const int r = platform::WaitAny(std::span<Event* const>(set, 4), c.waitMs);
          if (r == 3 || giveUp) return;
          if (r == kWaitTimeout) continue;
          ++taken[mine[r]];
          ++takenTotal;
        }
      });
    // Events that no waiter's set holds would never be taken.
    std::array<bool, kEvents> covered{};
    for (int w = 0; w < kWaiters; ++w)
      for (int k = 0; k < 3; ++k) covered[eventOf(w, k)] = true;
    for (int s = 0; s < kSetters; ++s)
      threads.emplace_back([&, s] {
        int sent = 0;
        for (int e = s; sent < kSignalsPerSetter && !giveUp; e = e + kSetters < kEvents ? e + kSetters : s) {
          if (!covered[e] || taken[e].load() != posted[e].load()) {
            std::this_thread::yield();
            continue;
          }
          ++posted[e];
          events[e].Set();
          ++sent;
        }
      });

    const uint32_t start = platform::TickCount();
    WaitUntil([&] { return takenTotal.load() == kSetters * kSignalsPerSetter; });
    const bool allTaken = takenTotal.load() == kSetters * kSignalsPerSetter;
    giveUp = true;
    stop.Set();
    for (auto& t : threads) t.join();
    EXPECT_TRUE(allTaken) << "after " << platform::TicksSince(start) << " ms";
    for (int e = 0; e < kEvents; ++e) {
      EXPECT_EQ(taken[e].load(), posted[e].load()) << "event " << e;
      EXPECT_FALSE(events[e].IsSet()) << "event " << e;
    }
  }
}

// A waiter may free its event as soon as its wait returns, while the thread
// that set it may still be on its way out of Set: nothing of the event may be
// touched after the release (the sanitizer builds see it when it is).
TEST(Event, WaiterMayFreeTheEventAsSoonAsItIsReleased) {
  std::atomic<Event*> handed{nullptr};
  std::atomic<bool> done{false};
  std::thread setter([&] {
    while (!done) {
      if (Event* ev = handed.exchange(nullptr))
        ev->Set();
      else
        std::this_thread::yield();
    }
  });
  for (int round = 0; round < 5000; ++round) {
    auto ev = std::make_unique<Event>(round % 2 ? Event::Mode::ManualReset : Event::Mode::AutoReset);
    Event other;
    handed = ev.get();
    // Alone or with another event in the set.
    const int r = round % 4 < 2 ? (ev->Wait(10000) ? 0 : kWaitTimeout) : platform::WaitAny({ev.get(), &other}, 10000);
    ev.reset();
    if (r != 0) {
      ADD_FAILURE() << "round " << round << " returned " << r;
      break;
    }
  }
  done = true;
  setter.join();
}

}  // namespace
