/*
 * Exercises how the platform layer names, finds, renames, replaces, copies and reads files, mostly
 * on real files in temporary folders. Failures are provoked in two ways: something that is no
 * regular file is planted at the name in use, or a faulty file system stands in for the real one
 * while a block runs. Afterwards the checks look at errno, at the old content and at the number of
 * folder entries, so that a damaged file and a forgotten temporary both show up.
 */
#include "platform/Paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/FileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/Planted.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FaultyFileSystem;
using testsupport::PlantKind;
using testsupport::Planted;
using testsupport::PlantName;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Follows links, as stat does. The mask keeps the set-id and sticky bits besides the permissions,
// so a comparison with 0700 also fails when one of those is set. If stat fails, the test is marked
// as failed and the zeroed struct gives mode 0.
mode_t ModeOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(Paths, ExeFolderHoldsTheRunningProgram) {
  const std::string folder = platform::ExeFolder();
  // Has to stop the test here, because back() and front() on an empty string are undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.front(), '/');
  // The final slash lets a file name be appended directly. This ties the test to a program file
  // called test_platform.
  EXPECT_TRUE(fs::exists(folder + "test_platform"));
}

TEST(Paths, AbsolutePathJoinsARelativeNameToTheCurrentFolder) {
  const std::string cwd = fs::current_path().string();
  // In the root folder the expected text would start with two slashes, "//tables/corr.ini", so the
  // comparisons below need another current folder.
  ASSERT_NE(cwd, "/");
  EXPECT_EQ(platform::AbsolutePath("tables/corr.ini"), cwd + "/tables/corr.ini");
  EXPECT_EQ(platform::AbsolutePath("./corr.ini"), cwd + "/./corr.ini");  // no dots resolved
  EXPECT_EQ(platform::AbsolutePath("/etc/../corr.ini"), "/etc/../corr.ini");
  EXPECT_EQ(platform::AbsolutePath(""), "");  // callers keep the name as given
}

// The override wins and is taken as it is, with exactly one final slash. Next comes XDG_DATA_HOME
// if it is an absolute path, then .local/share under HOME, and both of these get Vesk/Zelvo4/
// appended. A relative XDG_DATA_HOME is passed over, so "relative/share" with home "/home/op" ends
// at "/home/op/.local/share/Vesk/Zelvo4/".
TEST(Paths, CommonDataFolderRule) {
  struct Case {
    const char* override_;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/opt/zv/data", "/x", "/h", "/opt/zv/data/"},
      {"/opt/zv/data/", nullptr, "/h", "/opt/zv/data/"},
      {"", "/xdg/share", "/h", "/xdg/share/Vesk/Zelvo4/"},  // empty counts as unset
      {nullptr, "/xdg/share/", "/h", "/xdg/share/Vesk/Zelvo4/"},
      {nullptr, nullptr, "/home/op", "/home/op/.local/share/Vesk/Zelvo4/"},
      {nullptr, "relative/share", "/home/op", "/home/op/.local/share/Vesk/Zelvo4/"},
      {nullptr, "", "/home/op/", "/home/op/.local/share/Vesk/Zelvo4/"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.Set("ZELVO4_COMMON_DATA", c.override_);
    env.Set("XDG_DATA_HOME", c.xdg);
    env.Set("HOME", c.home);
    // With false the name is worked out without the folder having to exist; the next test passes
    // true to have it created.
    EXPECT_EQ(platform::CommonDataFolder(false), c.expected)
        << (c.override_ ? c.override_ : "-") << " " << (c.xdg ? c.xdg : "-");
  }
}

TEST(Paths, CommonDataFolderIsCreatedPrivateWithParents) {
  TempDir tmp;
  ScopedEnv env;
  // An override inherited from the caller's environment would beat XDG_DATA_HOME and move the
  // folder out of the temporary one.
  env.Set("ZELVO4_COMMON_DATA", nullptr);
  env.Set("XDG_DATA_HOME", (tmp.path() / "share").c_str());
  const std::string folder = platform::CommonDataFolder(true);
  EXPECT_EQ(folder, (tmp.path() / "share/Vesk/Zelvo4/").string());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ModeOf(folder), 0700u);
  // The parent made on the way must be as private as the last folder, not just whatever the umask
  // leaves.
  EXPECT_EQ(ModeOf(tmp.path() / "share/Vesk"), 0700u);
  // A second call finds it and changes nothing.
  EXPECT_EQ(platform::CommonDataFolder(true), folder);

  env.Set("ZELVO4_COMMON_DATA", (tmp.path() / "own/data").c_str());
  // An override gets no Vesk/Zelvo4 below it, but its missing parents are created too.
  EXPECT_EQ(platform::CommonDataFolder(true), (tmp.path() / "own/data/").string());
  EXPECT_TRUE(fs::is_directory(tmp.path() / "own/data"));
}

TEST(Paths, FindFileLooksExactlyThenWithoutCase) {
  TempDir tmp;
  tmp.Write("Kontu5.ini", "exact");
  // Differs from the file before in case alone, so the test needs a file system that tells case
  // apart; elsewhere both names would be one file.
  tmp.Write("KONTU5.INI", "upper");
  tmp.Write("ZELVO4eng.TXT", "texts");
  const std::string dir = tmp.path().string();
  struct Case {
    std::string name;
    std::string found;  // name on disk, empty when none
  };
  // An exact match comes first, which is why both spellings of Kontu5 find themselves.
  // "kontu5.ini" matches neither exactly, and since 'O' (0x4F) sorts before 'o' (0x6F), KONTU5.INI
  // is taken. That keeps the choice independent of the order in which the folder lists its
  // entries.
  const Case cases[] = {
      {"Kontu5.ini", "Kontu5.ini"},    {"KONTU5.INI", "KONTU5.INI"},
      {"kontu5.ini", "KONTU5.INI"},    // first in byte order among the matches
      {"Zelvo4ENG.txt", "ZELVO4eng.TXT"}, {"missing.ini", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::FindFileInFolder(dir, c.name), c.found.empty() ? "" : dir + "/" + c.found)
        << c.name;
  }
  // Takes a whole path and corrects the case of its last part. Without a match the path comes back
  // unchanged, so a caller can use it to create a new file.
  EXPECT_EQ(platform::ResolveFileName(dir + "/zelvo4eng.txt"), dir + "/ZELVO4eng.TXT");
  EXPECT_EQ(platform::ResolveFileName(dir + "/new.ini"), dir + "/new.ini");
}

TEST(Paths, RenameNeverReplacesAnExistingTarget) {
  using RenameFn = bool (*)(const std::string&, const std::string&);
  // Both ways of renaming have to meet the same expectations, so one can stand in for the other.
  for (RenameFn rename : {&platform::RenameNoReplace, &platform::RenameNoReplaceByLink}) {
    TempDir tmp;
    const auto from = tmp.Write("cfg.ini", "new").string();
    const auto backup = tmp.Write("cfg_bak.ini", "old backup").string();
    errno = 0;
    EXPECT_FALSE(rename(from, backup));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(TempDir::Read(backup), "old backup");
    EXPECT_EQ(TempDir::Read(from), "new");

    const auto fresh = (tmp / "cfg2_bak.ini").string();
    EXPECT_TRUE(rename(from, fresh));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(TempDir::Read(fresh), "new");

    // A missing source must be told apart from an occupied target: ENOENT here, EEXIST above.
    EXPECT_FALSE(rename((tmp / "none").string(), (tmp / "x").string()));
    EXPECT_EQ(errno, ENOENT);
  }
}

TEST(Paths, ReplaceWritesWholeFileAndLeavesNoTemporary) {
  TempDir tmp;
  const auto path = (tmp / "Kontu5.ini").string();
  // The length is given because the text holds a zero byte: five letters, the zero and 'x' make 7.
  // Built from the pointer alone, the string would end after "first" and the zero byte would go
  // untested.
  ASSERT_TRUE(platform::ReplaceFileAtomically(path, std::string("first\0x", 7)));
  EXPECT_EQ(TempDir::Read(path), std::string("first\0x", 7));

  // The replacement is a new file renamed over the old one, so the mode has to be carried over
  // explicitly; a changed mode here shows whether it is.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(platform::ReplaceFileAtomically(path, "second"));
  EXPECT_EQ(TempDir::Read(path), "second");
  EXPECT_EQ(ModeOf(path), 0640u);  // a replaced file keeps its mode

  int entries = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(Paths, ReplaceIntoMissingFolderFailsCleanly) {
  TempDir tmp;
  errno = 0;
  EXPECT_FALSE(platform::ReplaceFileAtomically((tmp / "no/such/file.ini").string(), "x"));
  EXPECT_EQ(errno, ENOENT);
}

// Counts hidden names and dangling links too, but does not go into subfolders. A leftover
// temporary therefore raises the count whatever its name is.
int Entries(const fs::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(Paths, ReplaceLeavesAnythingButARegularFileAlone) {
  for (PlantKind kind : testsupport::kAllPlantKinds) {
    TempDir tmp;
    Planted planted(kind, tmp / "Kontu5.ini");
    // Counted after planting, so that whatever the planted item adds to the folder is part of both
    // counts.
    const int before = Entries(tmp.path());
    errno = 0;
    EXPECT_FALSE(platform::ReplaceFileAtomically((tmp / "Kontu5.ini").string(), "settings")) << PlantName(kind);
    // The errno tells the caller what is in the way: EISDIR for a folder, ELOOP for a link whether
    // or not its target exists, EINVAL for the other kinds.
    const int expected = kind == PlantKind::Folder ? EISDIR
                         : (kind == PlantKind::LinkToFile || kind == PlantKind::DanglingLink) ? ELOOP
                                                                                              : EINVAL;
    EXPECT_EQ(errno, expected) << PlantName(kind);
    EXPECT_TRUE(planted.Untouched()) << PlantName(kind);
    EXPECT_EQ(Entries(tmp.path()), before) << PlantName(kind);  // no temporary file left
  }
}

// Each step of a replacement failing as a full disk, a refused right or an
// I/O error would make it, for any user.
struct ReplaceFault {
  // Becomes the last part of the test's name, where googletest accepts letters, digits and
  // underscores but no spaces.
  const char* name;
  FaultyFileSystem::Op op;
  // Injected at the failing step and expected back in errno, so the clean-up after the failure
  // must not overwrite it.
  int error;
};

class ReplaceFaults : public testing::TestWithParam<ReplaceFault> {};

TEST_P(ReplaceFaults, LeaveTheOldFileWholeAndNoTemporary) {
  const auto& c = GetParam();
  TempDir tmp;
  const auto path = tmp.Write("Kontu5.ini", "old settings");
  FaultyFileSystem faulty;
  // The 1 means the first call of that operation. For Open this is the temporary file, since a
  // replacement opens nothing before it.
  faulty.FailAt(c.op, 1, c.error);
  {
    platform::ScopedFileSystem use(faulty);
    errno = 0;
    EXPECT_FALSE(platform::ReplaceFileAtomically(path.string(), "new settings"));
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(TempDir::Read(path), "old settings");
  EXPECT_EQ(Entries(tmp.path()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceFaults,
    testing::Values(ReplaceFault{"OpenRefused", FaultyFileSystem::Op::Open, EACCES},
                    ReplaceFault{"DiskFull", FaultyFileSystem::Op::Write, ENOSPC},
                    ReplaceFault{"SyncFails", FaultyFileSystem::Op::Sync, EIO},
                    ReplaceFault{"CloseFails", FaultyFileSystem::Op::Close, EIO},
                    ReplaceFault{"RenameRefused", FaultyFileSystem::Op::Rename, EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Paths, ReplaceOnAFullDiskAfterAShortWriteLeavesTheOldFileWhole) {
  TempDir tmp;
  const auto path = tmp.Write("Kontu5.ini", "old settings");
  FaultyFileSystem faulty;
  // Room for 3 of the 12 bytes of "new settings". Code that took the short write for a complete
  // one would go on to rename a file holding just "new" over the old settings.
  faulty.SetSpaceLeft(3);
  {
    platform::ScopedFileSystem use(faulty);
    EXPECT_FALSE(platform::ReplaceFileAtomically(path.string(), "new settings"));
    EXPECT_EQ(errno, ENOSPC);
  }
  EXPECT_EQ(TempDir::Read(path), "old settings");
  EXPECT_EQ(Entries(tmp.path()), 1);
}

// The temporary file must fit whatever name the target has: a replace and a
// copy to a name of the longest length a folder entry allows both work, and
// one byte more fails as too long with nothing left behind.
TEST(Paths, ReplaceAndCopyTakeNamesOfAnyLengthAFolderAllows) {
  // 255 bytes is the usual limit for one name on Linux. The lengths just below it matter because a
  // temporary named after its target plus a suffix would break there: 250 bytes and a suffix of 6
  // already make 256.
  struct Case {
    size_t length;
    bool fits;
  } cases[] = {{1, true}, {200, true}, {240, true}, {250, true}, {255, true}, {256, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TempDir tmp;
    const auto target = (tmp / std::string(c.length, 'n')).string();
    // As long as the target's name but different from it. For length 1 the repeated part is empty,
    // and joining an empty path leaves a final slash, so the name becomes "_" inside the folder.
    const auto copy = (tmp / std::string(c.length - 1, 'c')).string() + "_";
    if (c.fits) {
      ASSERT_TRUE(platform::ReplaceFileAtomically(target, "first"));
      // The first call created the file and this one replaces it, so both cases run at every
      // length that fits.
      ASSERT_TRUE(platform::ReplaceFileAtomically(target, "second"));
      EXPECT_EQ(TempDir::Read(target), "second");
      ASSERT_TRUE(platform::CopyFileNoReplace(target, copy));
      EXPECT_EQ(TempDir::Read(copy), "second");
      EXPECT_EQ(Entries(tmp.path()), 2);
    } else {
      // The source has a short name, so that the copy can fail over the length of its target
      // alone.
      const auto source = tmp.Write("source", "x").string();
      errno = 0;
      EXPECT_FALSE(platform::ReplaceFileAtomically(target, "first"));
      EXPECT_EQ(errno, ENAMETOOLONG);
      errno = 0;
      EXPECT_FALSE(platform::CopyFileNoReplace(source, copy));
      EXPECT_EQ(errno, ENAMETOOLONG);
      EXPECT_EQ(Entries(tmp.path()), 1);
    }
  }
}

TEST(Paths, CopyNeverReplacesAndKeepsTheModeOfTheSource) {
  TempDir tmp;
  const auto from = tmp.Write("host.ini", "[A]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
  const auto to = tmp / "data.ini";
  ASSERT_TRUE(platform::CopyFileNoReplace(from.string(), to.string()));
  EXPECT_EQ(TempDir::Read(to), "[A]\r\nk=1\r\n");
  EXPECT_EQ(ModeOf(to), 0640u);
  EXPECT_EQ(TempDir::Read(from), "[A]\r\nk=1\r\n");

  tmp.Write("other.ini", "other");
  EXPECT_FALSE(platform::CopyFileNoReplace(from.string(), (tmp / "other.ini").string()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(TempDir::Read(tmp / "other.ini"), "other");
  // The source, its copy and other.ini; a temporary left by the refused copy would be a fourth.
  EXPECT_EQ(Entries(tmp.path()), 3);
}

TEST(Paths, CopyReadsNoLinkAndWritesOverNothingPlanted) {
  for (PlantKind kind : testsupport::kAllPlantKinds) {
    TempDir tmp;
    {
      // Planted at the source: nothing is read through it, nothing copied.
      Planted planted(kind, tmp / "host.ini");
      EXPECT_FALSE(platform::CopyFileNoReplace((tmp / "host.ini").string(), (tmp / "data.ini").string()))
          << PlantName(kind);
      EXPECT_TRUE(planted.Untouched()) << PlantName(kind);
      // Asks about the entry itself without following it, so even a dangling link left at the
      // target would count as existing.
      EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "data.ini"))) << PlantName(kind);
    }
    TempDir tmp2;
    const auto from = tmp2.Write("host.ini", "x");
    Planted planted(kind, tmp2 / "data.ini");
    EXPECT_FALSE(platform::CopyFileNoReplace(from.string(), (tmp2 / "data.ini").string())) << PlantName(kind);
    // The same errno for every kind, unlike a replacement, because a copy refuses any occupied
    // name, even one taken by a dangling link.
    EXPECT_EQ(errno, EEXIST) << PlantName(kind);
    EXPECT_TRUE(planted.Untouched()) << PlantName(kind);
  }
}

TEST(Paths, FailedCopyLeavesNoTargetAndNoTemporary) {
  for (auto op : {FaultyFileSystem::Op::Write, FaultyFileSystem::Op::Sync, FaultyFileSystem::Op::Rename}) {
    TempDir tmp;
    const auto from = tmp.Write("host.ini", "settings");
    FaultyFileSystem faulty;
    faulty.FailAt(op, 1, EIO, true);
    {
      platform::ScopedFileSystem use(faulty);
      EXPECT_FALSE(platform::CopyFileNoReplace(from.string(), (tmp / "data.ini").string()));
    }
    // What remains is the source; a partly written target or a temporary would make it 2.
    EXPECT_EQ(Entries(tmp.path()), 1);
    EXPECT_EQ(TempDir::Read(from), "settings");
  }
}

TEST(Paths, ReadingRefusesLinksAndSpecialFiles) {
  TempDir tmp;
  const auto file = tmp.Write("plain.ini", "[A]\r\nk=v\r\n");
  std::string bytes;
  ASSERT_TRUE(platform::ReadFileNoFollow(file.string(), bytes));
  EXPECT_EQ(bytes, "[A]\r\nk=v\r\n");

  fs::create_symlink(file, tmp / "link.ini");
  // The buffer still holds the text of the successful read above, so finding it empty afterwards
  // shows that a refused read clears it.
  EXPECT_FALSE(platform::ReadFileNoFollow((tmp / "link.ini").string(), bytes));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(bytes.empty());

  // A FIFO would block an ordinary open for reading until a writer comes.
  const auto fifo = (tmp / "fifo.ini").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(platform::OpenForReadingNoFollow(fifo), -1);
  EXPECT_EQ(errno, EINVAL);

  EXPECT_EQ(platform::OpenForReadingNoFollow(tmp.path().string()), -1);  // a folder

  // The file has 10 bytes and the limit is 4. The read is refused as a whole rather than cut off,
  // so a caller cannot mistake the first part for the full content.
  EXPECT_FALSE(platform::ReadFileNoFollow(file.string(), bytes, 4));
  EXPECT_EQ(errno, EFBIG);

  EXPECT_FALSE(platform::ReadFileNoFollow((tmp / "missing").string(), bytes));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
