#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/ThreadId.h"

namespace {

using platform::Event;
using platform::kInfinite;

TEST(Thread, JoinWithinBoundAfterStopRequest) {
  platform::Thread t;
  ASSERT_TRUE(t.Start([](const std::atomic<bool>& stop) {
    while (!stop) std::this_thread::yield();
  }));
  EXPECT_TRUE(t.Running());
  EXPECT_EQ(t.ExitCode(), platform::kStillActive);
  EXPECT_FALSE(t.Join(20));
  t.RequestStop();
  EXPECT_TRUE(t.Join(10000));
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.ExitCode(), 0u);
}

TEST(Thread, ReportsItsKernelId) {
  platform::Thread t;
  std::atomic<int> seen{0};
  t.Start([&](const std::atomic<bool>&) { seen = platform::CurrentThreadId(); });
  ASSERT_TRUE(t.Join(10000));
  EXPECT_EQ(t.Tid(), seen.load());
  EXPECT_NE(t.Tid(), platform::CurrentThreadId());
  EXPECT_FALSE(t.IsCurrent());
}

TEST(Thread, ExceptionInBodyEndsThreadQuietly) {
  platform::Thread t;
  t.Start([](const std::atomic<bool>&) { throw std::runtime_error("boom"); });
  EXPECT_TRUE(t.Join(10000));
}

// A thread that will not stop is abandoned; what it touches is co-owned, so
// it keeps working on live memory after its owner has gone.
TEST(Thread, AbandonedThreadTouchesOnlyWhatItCoOwns) {
  auto release = std::make_shared<Event>(Event::Mode::ManualReset);
  auto finished = std::make_shared<Event>(Event::Mode::ManualReset);
  auto counter = std::make_shared<int>(0);
  {
    auto t = std::make_unique<platform::Thread>();
    t->Start([release, finished, counter](const std::atomic<bool>&) {
      release->Wait(kInfinite);  // ignores stop requests
      ++*counter;
      finished->Set();
    });
    t->RequestStop();
    EXPECT_FALSE(t->Join(30));
    t->Abandon();
  }  // the Thread object is gone
  release->Set();
  ASSERT_TRUE(finished->Wait(10000));
  EXPECT_EQ(*counter, 1);
}

TEST(Thread, AnUnloadWaitsForTheThreadsGivenUpOn) {
  // A thread that is still in someone's code when it is abandoned: the
  // unload must not return while it runs.
  platform::Event release(platform::Event::Mode::ManualReset);
  std::atomic<bool> ended{false};
  {
    platform::Thread t;
    t.Start([&](const std::atomic<bool>&) {
      release.Wait(platform::kInfinite);
      ended = true;
    });
    t.Abandon();
  }
  EXPECT_GE(platform::AbandonedThreadCount(), 1u);
  std::thread releaser([&] { release.Set(); });
  platform::JoinAbandonedThreads(platform::kInfinite);
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(platform::AbandonedThreadCount(), 0u);
  releaser.join();
}

TEST(Thread, PriorityLevelsBecomeNiceValuesOfThatThreadOnly) {
  // Lowering needs no privilege, so these hold for any user; each case runs
  // on a fresh thread because a lowered nice value cannot be raised again.
  struct Case {
    int level, nice;
  } cases[] = {{-1, 5}, {-2, 10}, {-9, 10}, {-15, 19}};
  const int ownBefore = ::getpriority(PRIO_PROCESS, static_cast<id_t>(platform::CurrentThreadId()));
  for (const Case& c : cases) {
    platform::Event set(platform::Event::Mode::ManualReset), done(platform::Event::Mode::ManualReset);
    int nice = 99;
    platform::Thread t;
    ASSERT_TRUE(t.Start([&](const std::atomic<bool>&) {
      set.Wait(20000);
      nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(platform::CurrentThreadId()));
      done.Set();
    }));
    EXPECT_TRUE(platform::SetThreadPriority(t.Tid(), c.level)) << c.level;
    set.Set();
    ASSERT_TRUE(done.Wait(20000));
    ASSERT_TRUE(t.Join(20000));
    EXPECT_EQ(nice, c.nice) << c.level;
  }
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(platform::CurrentThreadId())), ownBefore);
  EXPECT_FALSE(platform::SetThreadPriority(0, 1));
}

TEST(ThreadId, LoaderThreadIsTheOneThatStartedTheProgram) {
  EXPECT_NE(platform::LoaderThreadId(), 0);
  EXPECT_TRUE(platform::IsLoaderThread());
  std::atomic<bool> other{true};
  std::thread([&] { other = platform::IsLoaderThread(); }).join();
  EXPECT_FALSE(other);
}

}  // namespace
