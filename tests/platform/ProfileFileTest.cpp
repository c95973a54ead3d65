/*
 * Checks reading and writing of ini-style profile files, through the free functions as well as
 * through a ProfileFile object that keeps the content it has read. Tables of cases compare whole
 * files byte for byte, because a write has to leave comments, other sections, line ends, encoding
 * and permissions as they were. Other tests plant links or folders at the name or make the file
 * system fail, and expect defaults from reads and untouched files after writes. A counting file
 * system shows how often the disk is really used.
 */
#include "platform/ProfileFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/FaultyFileSystem.h"
#include "support/Planted.h"
#include "support/TempDir.h"

namespace profile_file_test {

using platform::ProfileFile;
using testsupport::FaultyFileSystem;
using testsupport::PlantKind;
using testsupport::Planted;
using testsupport::PlantName;
using testsupport::TempDir;

// One small file and one lookup in it. The content is a C string, so a case cannot contain a zero
// byte.
struct ReadCase {
  const char* name;
  const char* content;
  const char* section;
  const char* key;
  const char* expected;  // default is "<def>"
};

class ProfileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValueOrTheDefault) {
  const auto& c = GetParam();
  TempDir dir;
  const auto file = dir.Write("s.ini", c.content).string();
  // The default is a text that no case stores, which separates a missing key ("<def>") from a key
  // with an empty value ("").
  EXPECT_EQ(platform::ReadProfileString(file, c.section, c.key, "<def>"), c.expected);
}

// Without a byte order mark the bytes are taken as code page text: 0xF6 and 0xDF become ö and ß,
// and 0x80 becomes the euro sign. The literal is split after \xDF because the following 'e' would
// otherwise be read as another hex digit. A value is cut at the first equals sign, so "k=a=b"
// gives "a=b".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    testing::Values(
        ReadCase{"plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
        ReadCase{"case_blind_names", "[Zelvo4Prot]\nWindowX=12\n", "zelvo4prot", "windowx", "12"},
        ReadCase{"trimmed", "  [ A ]  \n  k  =  v w  \r\n", "A", "k", "v w"},
        ReadCase{"quotes_removed", "[A]\nk=\"x y\"\n", "A", "k", "x y"},
        ReadCase{"first_equals_splits", "[A]\nk=a=b\n", "A", "k", "a=b"},
        ReadCase{"other_section", "[B]\nk=v\n[A]\nj=w\n", "A", "k", "<def>"},
        ReadCase{"key_before_any_section", "k=v\n[A]\n", "A", "k", "<def>"},
        ReadCase{"missing_section", "[B]\nk=v\n", "A", "k", "<def>"},
        ReadCase{"empty_value", "[A]\nk=\n", "A", "k", ""},
        ReadCase{"utf8_bom", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
        ReadCase{"code_page_to_utf8", "[A]\nk=Gr\xF6\xDF" "e \x80\n", "A", "k", "Größe €"},
        ReadCase{"last_line_without_end", "[A]\nk=v", "A", "k", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileFile, SectionLinesOfTheFirstSectionOfTheName) {
  const auto text = platform::ProfileText::FromBytes(
      "[B]\r\nx=1\r\n[ a ]\r\n  0 0 = 1 2  \r\n\r\n; note\r\nno equals\r\n[C]\r\ny=2\r\n[A]\r\nz=3\r\n");
  // Filled beforehand to show that the call replaces the list instead of adding to it, and that a
  // section not found leaves it empty.
  std::vector<std::string> lines{"stale"};
  ASSERT_TRUE(text.SectionLines("A", lines));
  // "[ a ]" matches "A" because case and the spaces inside the brackets do not count. Lines are
  // trimmed at both ends but keep their inner spaces, blank lines and ';' comments are dropped,
  // and a line without an equals sign stays. The later [A] is not merged in, so z=3 is missing.
  EXPECT_EQ(lines, (std::vector<std::string>{"0 0 = 1 2", "no equals"}));
  EXPECT_FALSE(text.SectionLines("D", lines));
  EXPECT_TRUE(lines.empty());
}

TEST(ProfileFile, MissingFileGivesDefaults) {
  TempDir dir;
  ProfileFile ini((dir / "none.ini").string());
  EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7);
  EXPECT_TRUE(ini.ReadBool("S", "K", true));
  EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));  // reading creates nothing
}

TEST(ProfileFile, IntegerTexts) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Hexadecimal may start with $ or 0x, so $1F is 1 * 16 + 15 = 31. The whole text must be a
  // number, apart from spaces around it. 2147483648 is one more than INT32_MAX and is refused
  // rather than wrapped to a negative value.
  for (const Case& c : {Case{"12", true, 12}, Case{"-50", true, -50}, Case{"+3", true, 3},
                        Case{"$1F", true, 31}, Case{"0x10", true, 16}, Case{" 5 ", true, 5},
                        Case{"2147483647", true, INT32_MAX}, Case{"-2147483648", true, INT32_MIN},
                        Case{"2147483648", false, 0}, Case{"12a", false, 0}, Case{"", false, 0},
                        Case{"-", false, 0}, Case{"1.5", false, 0}}) {
    int32_t v = 0;
    EXPECT_EQ(platform::ParseProfileInteger(c.text, v), c.ok) << c.text;
    // After a refusal the output value is not looked at, so callers must go by the returned bool.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

struct WriteCase {
  const char* name;
  // A null pointer and an empty string are different cases: the first leaves the file out
  // altogether.
  const char* before;  // nullptr: no file
  const char* after;
};

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyItsKey) {
  const auto& c = GetParam();
  TempDir dir;
  const auto file = dir / "s.ini";
  if (c.before) dir.Write("s.ini", c.before);
  ASSERT_TRUE(platform::WriteProfileString(file.string(), "A", "k", "new"));
  EXPECT_EQ(TempDir::Read(file), c.after);
}

// A replaced line takes the caller's spelling and loses its spaces, so "K = old" becomes "k=new"
// in the same place. A new key goes after the last entry of its section, ahead of the blank line
// before the next header. A last line without an end gets one first, or the new text would run on
// from it. Added lines end in CR LF, while the file with plain LF keeps its own line ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    testing::Values(
        WriteCase{"new_file", nullptr, "[A]\r\nk=new\r\n"},
        WriteCase{"replace_in_place", "[A]\r\nj=1\r\nK = old\r\nl=2\r\n", "[A]\r\nj=1\r\nk=new\r\nl=2\r\n"},
        WriteCase{"append_to_section", "[A]\r\nj=1\r\n\r\n[B]\r\nk=2\r\n",
                  "[A]\r\nj=1\r\nk=new\r\n\r\n[B]\r\nk=2\r\n"},
        WriteCase{"append_section", "[B]\r\nk=2\r\n", "[B]\r\nk=2\r\n[A]\r\nk=new\r\n"},
        WriteCase{"no_final_line_end", "[B]\r\nk=2", "[B]\r\nk=2\r\n[A]\r\nk=new\r\n"},
        WriteCase{"empty_section_last", "[A]", "[A]\r\nk=new\r\n"},
        WriteCase{"keeps_bom_and_lf_lines", "\xEF\xBB\xBF; note\n[A]\nk=1\n",
                  "\xEF\xBB\xBF; note\n[A]\nk=new\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileFile, TypedWritesReadBack) {
  TempDir dir;
  ProfileFile ini((dir / "t.ini").string());
  ASSERT_TRUE(ini.WriteBool("S", "On", true));
  ASSERT_TRUE(ini.WriteBool("S", "Off", false));
  ASSERT_TRUE(ini.WriteInteger("S", "N", -50));
  EXPECT_EQ(TempDir::Read(dir / "t.ini"), "[S]\r\nOn=1\r\nOff=0\r\nN=-50\r\n");
  EXPECT_TRUE(ini.ReadBool("S", "On", false));
  // Each default is the opposite of the stored value, so a read that fell back to the default
  // could not pass.
  EXPECT_FALSE(ini.ReadBool("S", "Off", true));
  EXPECT_EQ(ini.ReadInteger("S", "N", 0), -50);
}

// Each text would read back as something else: the line break would open a section [Other], "k=1"
// would be cut at its equals sign into key "k", "S]" would close the header early, and a blank key
// is empty once trimmed. They are refused before the file is touched, so it is not even created.
TEST(ProfileFile, RefusesTextsThatWouldMakeLinesOfTheirOwn) {
  TempDir dir;
  const auto file = (dir / "x.ini").string();
  EXPECT_FALSE(platform::WriteProfileString(file, "S", "k", "a\r\n[Other]"));
  EXPECT_FALSE(platform::WriteProfileString(file, "S", "k=1", "v"));
  EXPECT_FALSE(platform::WriteProfileString(file, "S]", "k", "v"));
  EXPECT_FALSE(platform::WriteProfileString(file, "S", " ", "v"));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ProfileFile, NeverFollowsALink) {
  TempDir dir;
  const auto real = dir.Write("real.ini", "[A]\r\nk=secret\r\n");
  const auto link = dir / "link.ini";
  std::filesystem::create_symlink(real, link);
  EXPECT_EQ(platform::ReadProfileString(link.string(), "A", "k", "def"), "def");
  // A replacement by rename would not write through the link but would put a regular file in its
  // place, so both the target's content and the link itself are checked.
  EXPECT_FALSE(platform::WriteProfileString(link.string(), "A", "k", "changed"));
  EXPECT_EQ(TempDir::Read(real), "[A]\r\nk=secret\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(ProfileFile, SomethingThatIsNoFileIsNotReplaced) {
  TempDir dir;
  std::filesystem::create_directories(dir / "s.ini");
  EXPECT_EQ(platform::ReadProfileString((dir / "s.ini").string(), "A", "k", "def"), "def");
  EXPECT_FALSE(platform::WriteProfileString((dir / "s.ini").string(), "A", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "s.ini"));
}

// Hidden names count as well, so a leftover temporary is noticed whatever it is called.
int Entries(const std::filesystem::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// A write that the system refuses, whoever runs the test (root included).
TEST(ProfileFile, RefusedWriteFailsAndLeavesTheOldFileWholeWithoutTemporary) {
  // The failing read matters as much as the failing writes. If an unreadable old file passed for a
  // missing one, the write would replace it with a file that holds nothing but the new key.
  for (auto [op, error] : {std::pair{FaultyFileSystem::Op::Open, EACCES}, std::pair{FaultyFileSystem::Op::Write, ENOSPC},
                           std::pair{FaultyFileSystem::Op::Rename, EACCES}, std::pair{FaultyFileSystem::Op::Read, EIO}}) {
    TempDir dir;
    const auto file = dir.Write("s.ini", "[A]\r\nk=1\r\n");
    FaultyFileSystem faulty;
    // The first open is the read of the old file; a refused open means the
    // temporary file.
    faulty.FailAt(op, op == FaultyFileSystem::Op::Open ? 2 : 1, error);
    {
      platform::ScopedFileSystem use(faulty);
      errno = 0;
      EXPECT_FALSE(platform::WriteProfileString(file.string(), "A", "k", "2"));
      EXPECT_EQ(errno, error);
    }
    EXPECT_EQ(TempDir::Read(file), "[A]\r\nk=1\r\n");
    EXPECT_EQ(Entries(dir.path()), 1);
  }
}

TEST(ProfileFile, SeveralKeysGoInOneReplacementAndNoneWhenNothingChanged) {
  TempDir dir;
  const auto file = dir.Write("s.ini", "; kept\r\n[A]\r\nx=1\r\n").string();
  // No fault is set, so calls go through to the real files and are merely counted.
  FaultyFileSystem counting;
  platform::ScopedFileSystem use(counting);
  ASSERT_TRUE(platform::WriteProfileStrings(file, "A", {{"x", "2"}, {"y", "3"}, {"z", ""}}));
  // The empty value for z is stored as "z=" and does not remove or skip the key.
  EXPECT_EQ(TempDir::Read(file), "; kept\r\n[A]\r\nx=2\r\ny=3\r\nz=\r\n");
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Rename), 1);

  // Section and key names are compared without case, so "a" and "X" find the existing entries.
  // Their values already match, and the file's spelling is not changed just to suit the caller.
  ASSERT_TRUE(platform::WriteProfileStrings(file, "a", {{"X", "2"}, {"y", "3"}}));
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Rename), 1);  // already so: not written
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Write), 1);

  // A refused value refuses the whole batch before anything is written.
  EXPECT_FALSE(platform::WriteProfileStrings(file, "A", {{"x", "9"}, {"y", "a\nb"}}));
  EXPECT_EQ(errno, EINVAL);
  // x comes first in the batch and its value is fine, yet it keeps 2: the values are checked
  // together before any of them is applied.
  EXPECT_EQ(TempDir::Read(file), "; kept\r\n[A]\r\nx=2\r\ny=3\r\nz=\r\n");
}

TEST(ProfileFile, ReadsTheFileOnceAndKeepsUpWithItsOwnWrites) {
  TempDir dir;
  const auto file = dir.Write("s.ini", "[A]\r\nx=1\r\ny=2\r\n").string();
  FaultyFileSystem counting;
  platform::ScopedFileSystem use(counting);
  ProfileFile ini(file);
  EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
  EXPECT_EQ(ini.ReadInteger("A", "y", 0), 2);
  EXPECT_EQ(ini.ReadString("A", "z", "def"), "def");
  // Three lookups, one of them for a key that does not exist, cost a single open, because the
  // object answers from the content it has read.
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Open), 1);
  ASSERT_TRUE(ini.WriteValues("A", {{"x", "5"}, {"z", "6"}}));
  // The kept content has to follow the object's own write; otherwise this would still give 1.
  EXPECT_EQ(ini.ReadInteger("A", "x", 0), 5);
  EXPECT_EQ(ini.ReadInteger("A", "z", 0), 6);
}

TEST(ProfileFile, NothingPlantedAtTheNameIsReadWrittenOrWaitedFor) {
  for (PlantKind kind : testsupport::kAllPlantKinds) {
    TempDir dir;
    Planted planted(kind, dir / "s.ini");
    ProfileFile ini((dir / "s.ini").string());
    // The default comes back even for a link that leads to a readable file. For a pipe the read
    // must also return at once, as waiting for a writer would hang the test.
    EXPECT_EQ(ini.ReadInteger("A", "k", 7), 7) << PlantName(kind);
    EXPECT_FALSE(ini.WriteValues("A", {{"k", "1"}})) << PlantName(kind);
    EXPECT_TRUE(planted.Untouched()) << PlantName(kind);
  }
}

TEST(ProfileFile, FileKeepsItsEncoding) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Every row makes the same change in another encoding. In the code page ä is the byte 0xE4 and ö
  // is 0xF6, so a file rewritten as UTF-8 would differ from the expected bytes.
  const Case cases[] = {
      {"utf16", platform::Utf8ToUtf16LeBytes("[A]\r\nk=ä\r\n"), platform::Utf8ToUtf16LeBytes("[A]\r\nk=ö\r\nl=ä\r\n")},
      {"utf8", "\xEF\xBB\xBF[A]\r\nk=ä\r\n", "\xEF\xBB\xBF[A]\r\nk=ö\r\nl=ä\r\n"},
      {"code_page", "[A]\r\nk=\xE4\r\n", "[A]\r\nk=\xF6\r\nl=\xE4\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto file = dir.Write("e.ini", c.before).string();
    // Callers get UTF-8 whatever the file uses, so one expected text serves all rows.
    EXPECT_EQ(platform::ReadProfileString(file, "A", "k", ""), "ä") << c.name;
    ASSERT_TRUE(platform::WriteProfileString(file, "A", "k", "ö")) << c.name;
    // This second write starts from the file the first one produced, so the encoding has to be
    // recognised again from that output.
    ASSERT_TRUE(platform::WriteProfileString(file, "A", "l", "ä")) << c.name;
    EXPECT_EQ(TempDir::Read(file), c.after) << c.name;
  }
}

TEST(ProfileFile, ReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const auto file = dir.Write("p.ini", "[A]\r\n");
  ::chmod(file.c_str(), 0640);
  // The write puts a new file in place of the old one, so 0640 survives only if it is copied to
  // the new file.
  ASSERT_TRUE(platform::WriteProfileString(file.string(), "A", "k", "v"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace profile_file_test
