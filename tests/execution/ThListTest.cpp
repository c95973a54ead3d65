// The thread registry as a unit (its registration calls belong to the 32-bit
// build): what KillEntries ends and what it passes over, that an entry never
// reaches a thread other than its own, registration into the library-wide
// and a controller's registry from several threads, and the file I/O error
// notice.
#include "build32/ThList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Event.h"
#include "platform/Notice.h"

namespace th_list_test {

using platform::Event;
using platform::kInfinite;

constexpr uint32_t kBound = 10000;

// Stands for a controller object: the registry only uses its address.
const TZelvoGer* FakeControl(int n) { return reinterpret_cast<const TZelvoGer*>(static_cast<uintptr_t>(0x1000 * n)); }

// A thread that runs until it is asked to stop.
void StartStoppable(platform::Thread& t) {
  ASSERT_TRUE(t.Start([](const std::atomic<bool>& stop) {
    while (!stop) std::this_thread::yield();
  }));
}

void Register(TThList& list, const platform::Thread& t) {
  list.AddThread(t.Handle(), static_cast<uintptr_t>(t.Tid()));
}

// ---------------------------------------------------------------------------
// KillEntries

TEST(ThListKillEntries, AnEmptyRegistryStaysEmpty) {
  TThList list;
  list.KillEntries();
  EXPECT_EQ(list.Count(), 0u);
}

TEST(ThListKillEntries, EndedThreadsArePassedOverAndTheListEmptied) {
  TThList list;
  platform::Thread a, b;
  a.Start([](const std::atomic<bool>&) {});
  b.Start([](const std::atomic<bool>&) {});
  Register(list, a);
  Register(list, b);
  ASSERT_TRUE(a.Join(kBound));
  ASSERT_TRUE(b.Join(kBound));
  ASSERT_EQ(list.Count(), 2u);
  list.KillEntries();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_FALSE(a.StopRequested()) << "an ended thread is not touched";
}

TEST(ThListKillEntries, AThreadStillRunningIsEnded) {
  TThList list;
  platform::Thread t;
  StartStoppable(t);
  Register(list, t);
  list.KillEntries();
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(list.Count(), 0u);
}

// The entry's own hold keeps the thread's state: the owner may free its
// Thread object long before the registry is emptied.
TEST(ThListKillEntries, AnEntryOutlivesItsOwnersThreadObject) {
  TThList list;
  {
    platform::Thread t;
    StartStoppable(t);
    Register(list, t);
    t.RequestStop();
    ASSERT_TRUE(t.Join(kBound));
  }
  const auto entries = list.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].fThHandle.Running());
  list.KillEntries();
  EXPECT_EQ(list.Count(), 0u);
}

// The owner's Thread object starts another thread after the registered one
// ended (as a second Init does): the entry names the old thread only, so
// KillEntries leaves the new one alone.
TEST(ThListKillEntries, AStaleEntryNeverReachesTheThreadThatFollowedIt) {
  TThList list;
  platform::Thread t;
  t.Start([](const std::atomic<bool>&) {});
  Register(list, t);
  ASSERT_TRUE(t.Join(kBound));
  Event release(Event::Mode::ManualReset);
  ASSERT_TRUE(t.Start([&](const std::atomic<bool>&) { release.Wait(kInfinite); }));
  list.KillEntries();
  EXPECT_FALSE(t.StopRequested()) << "the new thread was asked to stop through a stale entry";
  EXPECT_TRUE(t.Running());
  release.Set();
  ASSERT_TRUE(t.Join(kBound));
}

// Disconnect and unload run KillEntries in host threads; a registered thread
// that empties a registry itself is passed over, not waited for.
TEST(ThListKillEntries, TheCallingThreadIsPassedOver) {
  TThList list;
  platform::Thread t;
  Event registered(Event::Mode::ManualReset);
  std::atomic<bool> stillRunning{false};
  ASSERT_TRUE(t.Start([&](const std::atomic<bool>& stop) {
    registered.Wait(kInfinite);
    list.KillEntries();
    stillRunning = !stop;
  }));
  Register(list, t);
  registered.Set();
  ASSERT_TRUE(t.Join(kBound));
  EXPECT_TRUE(stillRunning);
  EXPECT_EQ(list.Count(), 0u);
}

// ---------------------------------------------------------------------------
// Registration

struct LibraryRegistry : ::testing::Test {
  void SetUp() override { CreateLibThList(); }
  void TearDown() override { FreeLibThList(); }
};

TEST_F(LibraryRegistry, RegistersLibraryWideThenWithTheController) {
  TControlThList own(FakeControl(1));
  platform::Thread t;
  StartStoppable(t);
  RegisterThread(FakeControl(1), t);
  ASSERT_EQ(LibThList()->Count(), 1u);
  ASSERT_EQ(own->Count(), 1u);
  const auto entry = own->Entries()[0];
  EXPECT_EQ(entry.fTID, static_cast<uintptr_t>(t.Tid()));
  EXPECT_EQ(LibThList()->Entries()[0].fTID, entry.fTID);

  // The controller's registry is emptied at its disconnect; the library's
  // keeps the entry until the unload.
  own->KillEntries();
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(own->Count(), 0u);
  EXPECT_EQ(LibThList()->Count(), 1u);
}

TEST_F(LibraryRegistry, AThreadOfAControllerThatHasGoneIsRegisteredLibraryWideOnly) {
  auto own = std::make_unique<TControlThList>(FakeControl(2));
  EXPECT_NE(ControlThList(FakeControl(2)), nullptr);
  own.reset();
  EXPECT_EQ(ControlThList(FakeControl(2)), nullptr);
  platform::Thread t;
  t.Start([](const std::atomic<bool>&) {});
  RegisterThread(FakeControl(2), t);
  RegisterThread(nullptr, t);
  EXPECT_EQ(LibThList()->Count(), 2u);
}

TEST_F(LibraryRegistry, TheUnloadEndsWhatStillRuns) {
  platform::Thread t;
  StartStoppable(t);
  RegisterThread(nullptr, t);
  FreeLibThList();
  EXPECT_EQ(LibThList(), nullptr);
  EXPECT_FALSE(t.Running());
}

// Connects of different controllers from different host threads register at
// the same time (the ThreadSanitizer pass runs this).
TEST_F(LibraryRegistry, ConcurrentRegistrationsAreAllKept) {
  constexpr int kHosts = 8;
  constexpr int kEach = 50;
  std::vector<std::unique_ptr<TControlThList>> owns;
  for (int h = 0; h < kHosts; ++h) owns.push_back(std::make_unique<TControlThList>(FakeControl(10 + h)));
  platform::Thread worker;
  worker.Start([](const std::atomic<bool>&) {});
  ASSERT_TRUE(worker.Join(kBound));
  Event go(Event::Mode::ManualReset);
  std::vector<std::thread> hosts;
  for (int h = 0; h < kHosts; ++h) {
    hosts.emplace_back([&, h] {
      go.Wait(kInfinite);
      for (int i = 0; i < kEach; ++i) RegisterThread(FakeControl(10 + h), worker);
    });
  }
  go.Set();
  for (auto& h : hosts) h.join();
  EXPECT_EQ(LibThList()->Count(), static_cast<size_t>(kHosts * kEach));
  for (const auto& own : owns) EXPECT_EQ((*own)->Count(), static_cast<size_t>(kEach));
}

// ---------------------------------------------------------------------------
// The file I/O error notice

struct FileIOError : ::testing::Test {
  void SetUp() override {
    previous_ = platform::SetNoticeSink([this](const std::string& caption, const std::string& text) {
      shown.emplace_back(caption, text);
    });
  }
  void TearDown() override { platform::SetNoticeSink(previous_); }
  std::vector<std::pair<std::string, std::string>> shown;

 private:
  platform::NoticeSink previous_;
};

TEST_F(FileIOError, ShowsTheCodeAndTheSystemsText) {
  struct Case {
    int code;
    int lastError;
    std::string text;
  } cases[] = {
      {5, 0, "5: " + std::string(std::strerror(5))},
      {0, ETIMEDOUT, std::to_string(ETIMEDOUT) + ": " + std::strerror(ETIMEDOUT)},
      {0, EACCES, std::to_string(EACCES) + ": " + std::strerror(EACCES)},
      {-7, 0, "-7: Unknown error -7"},
  };
  for (const Case& c : cases) {
    shown.clear();
    errno = c.lastError;
    ShowFileIOError(c.code);
    ASSERT_TRUE(platform::FlushNotices(10000));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Error File I/O");
    EXPECT_EQ(shown[0].second, c.text);
  }
}

}  // namespace th_list_test
