#include "common/SysHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "common/VDef.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/ThreadId.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::Event;
using platform::kInfinite;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Posts count messages to the calling thread whose handling bumps handled.
void PostCounted(int count, std::atomic<int>& handled) {
  for (int i = 0; i < count; ++i) {
    platform::Message m;
    m.message = 1024;
    m.callback = [&handled](const platform::Message&) { ++handled; };
    ASSERT_TRUE(platform::PostToThread(platform::CurrentThreadId(), std::move(m)));
  }
}

void DropAll() {
  platform::Message m;
  while (platform::FetchMessage(m, true)) {
  }
}

// A message whose handling posts itself again, so the queue never runs dry.
void PostSelfRenewing(std::atomic<int>& handled) {
  platform::Message m;
  m.message = 1025;
  m.callback = [&handled](const platform::Message&) {
    ++handled;
    PostSelfRenewing(handled);
  };
  platform::PostToThread(platform::CurrentThreadId(), std::move(m));
}

TEST(PumpMessages, HandlesAtMostNPlusOne) {
  struct Case {
    uint32_t n;
    int waiting;
    int handled;
  };
  const Case cases[] = {{0, 3, 1}, {1, 3, 2}, {10, 3, 3}, {10, 0, 0}, {10000, 20, 20}};
  for (const auto& c : cases) {
    std::atomic<int> handled{0};
    PostCounted(c.waiting, handled);
    PumpMessages(c.n);
    EXPECT_EQ(handled.load(), c.handled) << c.n << " " << c.waiting;
    DropAll();
  }
  std::atomic<int> renewed{0};
  PostSelfRenewing(renewed);
  PumpMessages(10);
  EXPECT_EQ(renewed.load(), 11);
  DropAll();
}

TEST(PumpMessages, QuitIsLeftWaitingForTheThreadsOwnLoop) {
  std::atomic<int> handled{0};
  platform::PostQuit(3);
  PostCounted(2, handled);
  PumpMessages(10);  // 2 messages, then the quit re-posted until the count runs out
  EXPECT_EQ(handled.load(), 2);
  platform::Message m;
  ASSERT_TRUE(platform::FetchMessage(m, true));
  EXPECT_EQ(m.message, platform::kWmQuit);
  EXPECT_FALSE(platform::FetchMessage(m, true));
}

TEST(PumpMessages, PendingMessagesIsTheSamePump) {
  std::atomic<int> handled{0};
  PostCounted(3, handled);
  PumpPendingMessages(1);
  EXPECT_EQ(handled.load(), 2);
  DropAll();
}

TEST(ProcessMessagesThrottled, SecondCallWithin500MsDoesNothing) {
  // Move the tick far from any earlier pass so the first call is due.
  platform::SetTickOffsetForTest(0x40000000);
  std::atomic<int> handled{0};
  PostCounted(2, handled);
  ProcessMessagesThrottled(10000);
  EXPECT_EQ(handled.load(), 2);
  PostCounted(1, handled);
  ProcessMessagesThrottled(10000);
  EXPECT_EQ(handled.load(), 2);
  // A pass is due again once more than 500 ms have gone by.
  platform::SetTickOffsetForTest(0x40000000 + 100000);
  ProcessMessagesThrottled(10000);
  EXPECT_EQ(handled.load(), 3);
  platform::SetTickOffsetForTest(0);
}

TEST(DelayProcessMessages, WaitsOutTheTimeWhileHandlingMessages) {
  for (uint32_t ms : {0u, 30u}) {
    std::atomic<int> handled{0};
    PostCounted(2, handled);
    const uint32_t start = platform::TickCount();
    DelayProcessMessages(ms);
    EXPECT_GT(platform::TicksSince(start), ms);
    EXPECT_EQ(handled.load(), 2);
  }
}

TEST(DelayProcessMessages, MessageFromAnotherThreadIsHandledDuringTheDelay) {
  std::atomic<int> handled{0};
  Event posted(Event::Mode::ManualReset);
  const int self = platform::CurrentThreadId();
  platform::MessageArrivedEvent();  // the queue must exist before the post
  platform::Thread poster;
  poster.Start([&](const std::atomic<bool>&) {
    platform::Message m;
    m.callback = [&](const platform::Message&) { ++handled; };
    platform::PostToThread(self, std::move(m));
    posted.Set();
  });
  ASSERT_TRUE(posted.Wait(10000));
  DelayProcessMessages(1);
  EXPECT_EQ(handled.load(), 1);
  ASSERT_TRUE(poster.Join(10000));
}

TEST(KillThread, EndedOrOwnThreadIsLeftAlone) {
  platform::Thread ended;
  ended.Start([](const std::atomic<bool>&) {});
  ASSERT_TRUE(ended.Join(10000));
  KillThread(ended);
  EXPECT_FALSE(ended.Running());

  // A thread asked to kill itself carries on.
  auto self = std::make_shared<platform::Thread>();
  Event asked(Event::Mode::ManualReset);
  std::atomic<bool> stillRunning{false};
  self->Start([&, self = self.get()](const std::atomic<bool>&) {
    KillThread(*self);
    stillRunning = self->Running() && !self->StopRequested();
    asked.Set();
  });
  ASSERT_TRUE(asked.Wait(10000));
  ASSERT_TRUE(self->Join(10000));
  EXPECT_TRUE(stillRunning);
}

TEST(KillThread, ThreadThatStopsOnRequestIsJoined) {
  platform::Thread t;
  t.Start([](const std::atomic<bool>& stop) {
    while (!stop) std::this_thread::yield();
  });
  KillThread(t, 10000);
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.ExitCode(), 0u);
}

// A thread that ignores the stop is abandoned after the bound; it goes on
// with memory it co-owns, so nothing it touches has been freed.
TEST(KillThread, ResistingThreadIsAbandonedSafely) {
  auto release = std::make_shared<Event>(Event::Mode::ManualReset);
  auto finished = std::make_shared<Event>(Event::Mode::ManualReset);
  auto work = std::make_shared<std::vector<int>>(100, 0);
  {
    platform::Thread t;
    t.Start([release, finished, work](const std::atomic<bool>&) {
      release->Wait(kInfinite);
      for (int& v : *work) ++v;
      finished->Set();
    });
    KillThread(t, 20);
    EXPECT_TRUE(t.Running());  // abandoned, not killed
  }
  release->Set();
  ASSERT_TRUE(finished->Wait(10000));
  EXPECT_EQ((*work)[99], 1);
}

// Through a handle the thread is asked to stop and waited for; one that
// resists stays its owner's to abandon, and one that has ended, or a handle
// of the calling thread, is left alone.
TEST(KillThread, ThroughAHandleOnlyAsksAndWaits) {
  platform::Thread stops, resists;
  Event release(Event::Mode::ManualReset);
  stops.Start([](const std::atomic<bool>& stop) {
    while (!stop) std::this_thread::yield();
  });
  resists.Start([&](const std::atomic<bool>&) { release.Wait(kInfinite); });
  KillThread(stops.Handle(), 10000);
  EXPECT_FALSE(stops.Running());
  KillThread(resists.Handle(), 20);
  EXPECT_TRUE(resists.Running());
  EXPECT_TRUE(resists.StopRequested());
  release.Set();
  ASSERT_TRUE(resists.Join(10000));

  platform::Thread self;
  Event asked(Event::Mode::ManualReset);
  std::atomic<bool> stopAsked{true};
  self.Start([&](const std::atomic<bool>& stop) {
    asked.Wait(kInfinite);
    KillThread(self.Handle(), 10000);
    stopAsked = stop.load();
  });
  asked.Set();
  ASSERT_TRUE(self.Join(10000));
  EXPECT_FALSE(stopAsked);
  KillThread(self.Handle());  // ended: nothing
  KillThread(platform::ThreadHandle());
}

TEST(FileExistsByFindFirst, FindsOnlyVisibleRegularFiles) {
  TempDir tmp;
  tmp.Write("Kontu5.ini", "x");
  tmp.Write(".hidden.ini", "x");
  tmp.Write(".cfg/inside.ini", "x");
  fs::create_directory(tmp / "folder.ini");
  fs::create_symlink(tmp / "Kontu5.ini", tmp / "link.ini");
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {"Kontu5.ini", true},       {"kontu5.ini", false},  // exact name only
      {".hidden.ini", false},     {"folder.ini", false},    {"missing.ini", false},
      {".cfg/inside.ini", true},  // a hidden folder hides the folder, not its files
      {"link.ini", true},         {"", false},
  };
  for (const auto& c : cases) {
    const std::string path = c.name.empty() ? "" : (tmp / c.name).string();
    EXPECT_EQ(FileExistsByFindFirst(path), c.exists) << c.name;
  }
  EXPECT_FALSE(FileExistsByFindFirst(tmp.path().string() + "/"));
}

TEST(Folders, ExePathHasTrailingSlash) {
  const std::string p = GetExePath();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.back(), '/');
  EXPECT_TRUE(fs::exists(p + "test_common"));
}

TEST(Folders, CommonAppDataFollowsTheDataFolderRule) {
  TempDir tmp;
  ScopedEnv env;
  env.Set("ZELVO4_COMMON_DATA", nullptr);
  const std::string share = (tmp / "share").string();
  env.Set("XDG_DATA_HOME", share.c_str());

  EXPECT_EQ(GetSpecialFolder(0x1A, true), "");  // only the common data folder is known
  EXPECT_EQ(GetCommonAppDataFolder(false), share);
  EXPECT_FALSE(fs::exists(share));
  EXPECT_EQ(GetCommonAppDataFolder(true), share);
  EXPECT_TRUE(fs::is_directory(share));

  const std::string dir = GetCommonAppDataDir();
  EXPECT_EQ(dir, share + "/Vesk/Zelvo4/");
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(GetCommonAppDataDir(), dir);

  const std::string own = (tmp / "own").string();
  env.Set("ZELVO4_COMMON_DATA", own.c_str());
  EXPECT_EQ(GetCommonAppDataDir(), own + "/");
  struct stat st{};
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
