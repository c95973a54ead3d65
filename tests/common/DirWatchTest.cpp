/*
 * Runs directory and file watches against real temporary folders. A watch thread notices a change
 * and posts kWatchChangeMessage, and the callback runs once the creating thread pumps its
 * messages, so most tests change a file and then wait in PumpUntil. TFileWatch also compares the
 * state of its one file, which is tested without a thread by calling Change directly.
 */
#include "common/DirWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "common/Exceptions.h"
#include "common/SysHelpers.h"
#include "platform/MessageQueue.h"
#include "platform/ThreadId.h"
#include "support/TempDir.h"

namespace dir_watch_test {

using testsupport::TempDir;

// Gives the text of a thrown Exception, or a marker that matches no expected message if f returns
// normally. Other exception types pass through and fail the test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

// Pumps the calling thread's messages until done() or a generous bound.
template <typename Done>
bool PumpUntil(Done done) {
  // Bounded by rounds, so a report that stays away fails the test instead of hanging it. done() is
  // asked several times a round, also between pumping and waiting, so a predicate with side
  // effects must bear being repeated.
  for (int i = 0; i < 2000 && !done(); ++i) {
    PumpMessages(100);
    if (done()) break;
    platform::MessageArrivedEvent().Wait(10);
  }
  return done();
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

TEST(DirWatch, FilterSetsMapToTheSystemsFlags) {
  // The flags add up bit by bit: 0x1 for file names, 0x2 for folder names and 0x10 for the last
  // write make 0x13.
  EXPECT_EQ(NotifyFilterFlags(NotifySet(nfFilename) | NotifySet(nfDirname) | NotifySet(nfLastWrite)), 0x13u);
  EXPECT_EQ(NotifyFilterFlags(NotifySet(nfAttrib) | NotifySet(nfSize) | NotifySet(nfSecurity)), 0x10Cu);
  EXPECT_EQ(NotifyFilterFlags(0), 0u);
}

TEST(DirWatch, DirectoryGetsItsSlashAndMustExist) {
  TempDir dir;
  TDirectoryWatch watch;
  EXPECT_EQ(watch.Directory(), "/");
  EXPECT_FALSE(watch.Active());
  watch.SetDirectory(dir.path().string());
  EXPECT_EQ(watch.Directory(), dir.path().string() + "/");
  const std::string missing = (dir / "gone").string();
  // The slash is added before the folder is checked, so the message shows it. A refused folder
  // leaves the former one in place.
  EXPECT_EQ(MessageOf([&] { watch.SetDirectory(missing); }), "Invalid Directory: " + missing + "/");
  EXPECT_EQ(watch.Directory(), dir.path().string() + "/");
  watch.SetDirectory("");
  EXPECT_EQ(watch.Directory(), "");
  // An empty name can be set, but it is refused when the watch is switched on, and the watch then
  // stays inactive.
  EXPECT_EQ(MessageOf([&] { watch.SetActive(true); }), "Invalid Directory: ");
  EXPECT_FALSE(watch.Active());
}

TEST(DirWatch, AChangeInTheFolderReachesTheCreatingThread) {
  TempDir dir;
  TDirectoryWatch watch;
  std::atomic<int> changes{0};
  int calledOn = 0;
  watch.SetOnChange([&](TDirectoryWatch&) {
    calledOn = platform::CurrentThreadId();
    ++changes;
  });
  watch.SetDirectory(dir.path().string());
  watch.SetActive(true);
  EXPECT_TRUE(watch.Active());
  for (int i = 0; i < 10; ++i) WriteFile(dir / "f.txt", std::to_string(i));
  ASSERT_TRUE(PumpUntil([&] { return changes > 0; }));
  EXPECT_EQ(calledOn, platform::CurrentThreadId());
  // Nothing is pumped during the ten writes, so reports may merge: one is enough, and more than
  // one per write is too many.
  EXPECT_LE(changes, 10);
  watch.SetActive(false);
  EXPECT_FALSE(watch.Active());
}

TEST(DirWatch, ANewFolderTakesEffectWhileActive) {
  TempDir first, second;
  TDirectoryWatch watch;
  std::atomic<int> changes{0};
  watch.SetOnChange([&](TDirectoryWatch&) { ++changes; });
  watch.SetDirectory(first.path().string());
  watch.SetActive(true);
  watch.SetDirectory(second.path().string());
  // The thread re-arms when it is woken; a file made in the new folder
  // until a report comes shows it did.
  int n = 0;
  ASSERT_TRUE(PumpUntil([&] {
    // Each call writes again, cycling through f0 to f4, because a single write could fall before
    // the thread has turned to the new folder and would then go unreported.
    WriteFile(second / ("f" + std::to_string(n++ % 5)), "x");
    return changes > 0;
  }));
}

TEST(DirWatch, WatchThreadEndsWhenToldEvenAfterItsFolderWent) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  std::atomic<int> posts{0};
  const platform::MessageTarget target = platform::RegisterMessageTarget([&](const platform::Message& m) {
    if (m.message == kWatchChangeMessage) ++posts;
  });
  {
    TWatchThread thread(target, (dir / "sub").string(), false, NotifyFilterFlags(NotifySet(nfFilename)));
    EXPECT_FALSE(thread.Finished());
    // The folder is watched before the thread starts, and the post waits in
    // this thread's queue: one write is reported.
    WriteFile(dir / "sub/a", "1");
    ASSERT_TRUE(PumpUntil([&] { return posts > 0; }));
    std::filesystem::remove_all(dir / "sub");
    thread.Terminate();
    // There is no waiting between the two calls, so Terminate may return only after the thread has
    // ended, even with its folder deleted.
    EXPECT_TRUE(thread.Finished());
  }
  {
    // Told to end at once, before it ever waited.
    TWatchThread thread(target, (dir / "none").string(), true, NotifyFilterFlags(NotifySet(nfFilename)));
    thread.Terminate();
    EXPECT_TRUE(thread.Finished());
  }
  // Comes after both threads are gone, so neither can post to a target that no longer exists.
  platform::UnregisterMessageTarget(target);
}

TEST(DirWatch, WatchingSubFoldersSeesChangesBelow) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a/b");
  TDirectoryWatch watch;
  std::atomic<int> changes{0};
  watch.SetOnChange([&](TDirectoryWatch&) { ++changes; });
  watch.SetDirectory(dir.path().string());
  watch.SetWatchSubDirs(true);
  watch.SetActive(true);
  WriteFile(dir / "a/b/deep.txt", "x");
  ASSERT_TRUE(PumpUntil([&] { return changes > 0; }));
}

// Change runs on the message; here it is called as the message would.
class TestFileWatch : public TFileWatch {
 public:
  using TFileWatch::Change;
  using TFileWatch::TFileWatch;
};

TEST(FileWatch, OnlyANewWriteOfTheFileCounts) {
  TempDir dir;
  const auto file = dir.Write("w.ini", "1");
  TestFileWatch watch(file.string());
  EXPECT_EQ(watch.NotifyFilters(), NotifySet(nfLastWrite));
  int changes = 0;
  watch.SetOnChange([&](TDirectoryWatch&) { ++changes; });
  WriteFile(dir / "other.ini", "x");
  watch.Change();
  EXPECT_EQ(changes, 0);
  // A replacement by rename is a new file even within the same tick.
  dir.Write("new.ini", "2");
  std::filesystem::rename(dir / "new.ini", file);
  watch.Change();
  EXPECT_EQ(changes, 1);
  // The first call took over the new state of the file, so a second call without another write
  // finds no difference. Removing the file below is a difference again and counts.
  watch.Change();
  EXPECT_EQ(changes, 1);
  std::filesystem::remove(file);
  watch.Change();
  EXPECT_EQ(changes, 2);
}

TEST(FileWatch, AWriteOfTheFileIsReported) {
  TempDir dir;
  const auto file = dir.Write("w.ini", "1");
  TFileWatch watch(file.string());
  std::atomic<int> changes{0};
  watch.SetOnChange([&](TDirectoryWatch&) { ++changes; });
  watch.SetDirectory(dir.path().string());
  watch.SetActive(true);
  WriteFile(file, "22");
  ASSERT_TRUE(PumpUntil([&] { return changes > 0; }));
}

TEST(DirWatch, AWatchFreedWithAChangeQueuedCallsNothing) {
  TempDir dir;
  // Declared outside the block, so a callback that came after the watch was destroyed would still
  // have a living counter to raise and would be seen.
  std::atomic<int> changes{0};
  {
    TDirectoryWatch watch;
    watch.SetOnChange([&](TDirectoryWatch&) { ++changes; });
    watch.SetDirectory(dir.path().string());
    watch.SetActive(true);
    WriteFile(dir / "f", "x");
    // The thread's report is queued or on its way; nobody pumps yet.
  }
  PumpMessages(10000);
  EXPECT_EQ(changes, 0);
}

}  // namespace dir_watch_test
