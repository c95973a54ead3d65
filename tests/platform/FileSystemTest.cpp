/*
 * Checks opening for writing, and writing itself, against real files in a temporary folder. The
 * first tests establish which names may be opened: a regular or absent file works, while planted
 * objects and another user's file are refused with a particular errno and left unchanged. The last
 * two put a faulty file system in place for the length of a scope, so that a full disk or a
 * failing write occurs at a known call.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/FaultyFileSystem.h"
#include "support/Planted.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FaultyFileSystem;
using testsupport::PlantKind;
using testsupport::Planted;
using testsupport::PlantName;
using testsupport::TempDir;

TEST(FileSystem, WritingOpensOnlyARegularFileAndEmptiesItOnlyWhenAsked) {
  TempDir tmp;
  const auto file = tmp.Write("a.log", "old lines");
  // The order matters: without truncation "new" overwrites the first three bytes of "old lines",
  // giving "new lines"; only then does the truncating pass have a tail to remove.
  for (bool truncate : {false, true}) {
    const int fd = platform::OpenForWritingNoFollow(file.string(), truncate);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::WriteAll(fd, "new"));
    platform::CloseQuietly(fd);
    EXPECT_EQ(TempDir::Read(file), truncate ? "new" : "new lines");
  }
  const int fd = platform::OpenForWritingNoFollow((tmp / "fresh.log").string(), true);
  ASSERT_GE(fd, 0);
  platform::CloseQuietly(fd);
  EXPECT_TRUE(fs::is_regular_file(tmp / "fresh.log"));
}

TEST(FileSystem, WritingNeverOpensOrChangesAnythingPlantedAtTheName) {
  for (PlantKind kind : testsupport::kAllPlantKinds) {
    TempDir tmp;
    Planted planted(kind, tmp / "a.log");
    // Cleared so that a value left by an earlier call cannot pass for the refusal's own.
    errno = 0;
    // Returns at once: a FIFO without a reader must not stall the open.
    EXPECT_EQ(platform::OpenForWritingNoFollow((tmp / "a.log").string(), true), -1) << PlantName(kind);
    // The first three are what open reports by itself: ENXIO for a non-blocking write-only open of
    // a FIFO without a reader, ELOOP for a link under O_NOFOLLOW, EISDIR for a folder. Whatever
    // else is planted is expected to give EINVAL.
    const int expected = kind == PlantKind::Fifo                                                 ? ENXIO
                         : (kind == PlantKind::LinkToFile || kind == PlantKind::DanglingLink) ? ELOOP
                         : kind == PlantKind::Folder                                          ? EISDIR
                                                                                              : EINVAL;
    EXPECT_EQ(errno, expected) << PlantName(kind);
    EXPECT_TRUE(planted.Untouched()) << PlantName(kind);
  }
}

// A file another user planted in a folder both may write to: written into,
// it would hand that user whatever the library writes.
TEST(FileSystem, WritingRefusesAFileOfAnotherUserAndLeavesItAsItIs) {
  TempDir tmp;
  const auto file = tmp / "a.log";
  std::string why;
  if (!testsupport::PlantAsOtherUser(file, "theirs", why)) GTEST_SKIP() << why;
  for (bool truncate : {false, true}) {
    errno = 0;
    EXPECT_EQ(platform::OpenForWritingNoFollow(file.string(), truncate), -1) << truncate;
    EXPECT_EQ(errno, EPERM) << truncate;
  }
  // The refusal covers read-write access too, even with no request to truncate.
  EXPECT_EQ(platform::OpenRegularFile(file.string(), O_RDWR, false), -1);
  EXPECT_EQ(TempDir::Read(file), "theirs");
  struct stat st{};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, testsupport::kOtherUser);
  // Reading it is another matter.
  const int fd = platform::OpenRegularFile(file.string(), O_RDONLY, false);
  EXPECT_GE(fd, 0);
  platform::CloseQuietly(fd);
}

TEST(FileSystem, WriteAllGoesOnAfterShortWritesAndReportsAFullDisk) {
  TempDir tmp;
  const auto file = tmp.Write("a.log", "");
  FaultyFileSystem faulty;
  // Of these five bytes "abc" uses three, so "de" still fits from "defgh" before ENOSPC.
  faulty.SetSpaceLeft(5);
  platform::ScopedFileSystem use(faulty);
  const int fd = platform::OpenForWritingNoFollow(file.string(), true);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform::WriteAll(fd, "abc"));
  errno = 0;
  EXPECT_FALSE(platform::WriteAll(fd, "defgh"));
  EXPECT_EQ(errno, ENOSPC);
  platform::CloseQuietly(fd);
  EXPECT_EQ(TempDir::Read(file), "abcde");  // what fitted stays, as on a real disk
}

TEST(FileSystem, AFaultHitsTheChosenCallOnlyUnlessItSticks) {
  TempDir tmp;
  const auto file = tmp.Write("a.log", "");
  for (bool sticky : {false, true}) {
    FaultyFileSystem faulty;
    // Each one-byte WriteAll makes one Write call, so the fault meets "2". "3" then succeeds
    // unless the fault sticks, and the count of 3 shows that EIO is not retried.
    faulty.FailAt(FaultyFileSystem::Op::Write, 2, EIO, sticky);
    platform::ScopedFileSystem use(faulty);
    const int fd = platform::OpenForWritingNoFollow(file.string(), true);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(platform::WriteAll(fd, "1"));
    EXPECT_FALSE(platform::WriteAll(fd, "2"));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(platform::WriteAll(fd, "3"), !sticky);
    EXPECT_EQ(faulty.Calls(FaultyFileSystem::Op::Write), 3);
    platform::CloseQuietly(fd);
  }
}

}  // namespace
