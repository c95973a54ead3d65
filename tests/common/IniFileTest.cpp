/*
 * Exercises TMyIniFile from reading to saving and reloading. File bytes are decoded and split into
 * sections and lines, typed reads and writes work on those lines, and a save writes them back as
 * UTF-16 through a temporary file and a rename. The tests therefore compare whole files byte for
 * byte, and swap in FaultyFileSystem to count or fail single steps. A write marks the object as
 * changed; Save and the destructor act on that mark, and AutoSave saves at once. The reload tests
 * add a file watch, whose reports arrive through the message queue.
 */
#include "common/IniFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/ConvRoutines.h"
#include "common/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/IniText.h"
#include "platform/MessageQueue.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"
#include "common/SysHelpers.h"
#include "support/FaultyFileSystem.h"
#include "support/Planted.h"
#include "support/TempDir.h"

namespace ini_file_test {

using testsupport::FaultyFileSystem;
using testsupport::TempDir;
using Lines = std::vector<std::string>;

const std::string kLeading(kLeadingCommentsSection);

// The bytes of a file as this class saves it.
std::string Utf16(std::string_view utf8) { return platform::Utf8ToUtf16LeBytes(utf8); }

// An object over the given file bytes, never saved by its destructor.
std::unique_ptr<TMyIniFile> Loaded(const TempDir& dir, const std::string& bytes, const char* name = "a.ini") {
  // Callers declare the TempDir before the object, so the object is destroyed first and its folder
  // still exists at that moment.
  return std::make_unique<TMyIniFile>(dir.Write(name, bytes).string(), 0);
}

Lines Sections(TMyIniFile& ini) {
  Lines s;
  ini.ReadSections(s);
  return s;
}

Lines SectionLines(TMyIniFile& ini, std::string_view section) {
  Lines s;
  // ReadSectionValues appends to the list it is given, hence the fresh list for each call.
  ini.ReadSectionValues(section, s);
  return s;
}

// Counts the direct entries of a folder; the save tests use it to show that no temporary file
// stayed behind.
int FolderEntries(const std::filesystem::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// ------------------------------------------------------------ reading lines

struct ParseCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::string bytes;
  Lines sections;
  std::string section;  // whose lines are checked
  Lines lines;
};

class IniParse : public testing::TestWithParam<ParseCase> {};

TEST_P(IniParse, SectionsAndLinesAsInTheFile) {
  const ParseCase& c = GetParam();
  TempDir dir;
  auto ini = Loaded(dir, c.bytes);
  EXPECT_EQ(Sections(*ini), c.sections);
  // Asks by name, so of two sections with the same name the first one's lines are compared.
  EXPECT_EQ(SectionLines(*ini, c.section), c.lines);
}

// Two cases need a closer look. In the mixed line ends, "\r\n" counts as one end and the "\n"
// after it gives the single empty line. In the last case FF FE is not at the start and so is no
// byte order mark: both bytes are read as code page characters and grow to two bytes each in
// UTF-8, which turns six bytes into eight. The explicit lengths keep the zero bytes in the
// strings.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniParse,
    testing::Values(
        ParseCase{"leading_comments_form_their_own_section",
                  "; one\r\n; two\r\n\r\n[Axis]\r\nX=1\r\n", {kLeading, "Axis"}, kLeading, {"; one", "; two", ""}},
        ParseCase{"empty_lines_before_the_first_text_are_dropped", "\r\n\r\n;c\r\n[A]\r\n", {kLeading, "A"}, kLeading,
                  {";c"}},
        ParseCase{"indented_header_is_an_ordinary_line", "[A]\r\n  [Axis]\r\nk=1\r\n", {"A"}, "A", {"  [Axis]", "k=1"}},
        ParseCase{"text_after_the_bracket_still_opens", "[Axis] ; first axis\r\nk=1\r\n", {"Axis"}, "Axis", {"k=1"}},
        ParseCase{"unclosed_bracket_is_an_ordinary_line", "[A]\r\n[Axis\r\n", {"A"}, "A", {"[Axis"}},
        ParseCase{"duplicate_sections_stay_two", "[A]\r\nk=1\r\n[B]\r\n[A]\r\nk=2\r\n", {"A", "B", "A"}, "A",
                  {"k=1"}},
        ParseCase{"empty_lines_inside_are_kept", "[A]\r\n\r\nk=1\r\n\r\n", {"A"}, "A", {"", "k=1", ""}},
        ParseCase{"lf_cr_and_crlf_all_end_lines", "[A]\nk=1\rj=2\r\n\n", {"A"}, "A", {"k=1", "j=2", ""}},
        ParseCase{"last_line_without_end", "[A]\r\nk=1", {"A"}, "A", {"k=1"}},
        ParseCase{"no_ini_at_all", std::string("\x00\x01\xFF\xFEz\x00", 6), {kLeading}, kLeading,
                  {std::string("\0\x01\xC3\xBF\xC3\xBEz\0", 8)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, EveryEncodingOfTheByteOrderMarkReadsTheSameText) {
  const std::string text = "[S]\r\nk=Größe €\r\n";
  std::string be;
  // Puts the high byte first, so the euro sign U+20AC becomes 20 AC; the mark FE FF is added in
  // the table below.
  for (char16_t u : platform::Utf8ToUtf16(text)) {
    be += static_cast<char>(u >> 8);
    be += static_cast<char>(u & 0xFF);
  }
  const std::pair<const char*, std::string> files[] = {
      {"code page", platform::Utf8ToCp1252(text)},
      {"utf-8", std::string(platform::kUtf8Bom) + text},
      {"utf-16le", Utf16(text)},
      {"utf-16be", "\xFE\xFF" + be},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    TempDir dir;
    auto ini = Loaded(dir, bytes);
    EXPECT_EQ(ini->ReadString("S", "k"), "Größe €");
    EXPECT_EQ(ini->Unicodetype(), UNC_Ansi);  // reading records no text kind
  }
}

TEST(IniFile, BrokenFilesGiveWhatTheyHoldAndDefaultsForTheRest) {
  TempDir dir;
  // UTF-16 with an odd byte count: the odd byte becomes one replacement.
  auto odd = Loaded(dir, Utf16("[S]\r\nk=ab") + "c", "odd.ini");
  EXPECT_EQ(odd->ReadString("S", "k"), "ab\xEF\xBF\xBD");
  // Cut in the middle of a key line.
  auto cut = Loaded(dir, Utf16("[S]\r\nn=12\r\nm=3").substr(0, 23), "cut.ini");
  // The bytes kept hold the text of the n line whole but no complete m, so n is read and m falls
  // back to its default.
  EXPECT_EQ(cut->ReadIniI("S", "n", 7, false), 12);
  EXPECT_EQ(cut->ReadIniI("S", "m", 7, false), 7);
  // A line of a megabyte.
  const std::string big(1u << 20, 'x');
  auto wide = Loaded(dir, "[S]\r\nk=" + big + "\r\nj=1\r\n", "big.ini");
  EXPECT_EQ(wide->ReadString("S", "k"), big);
  EXPECT_EQ(wide->ReadIniI("S", "j", 0, false), 1);
  // Larger than any ini file: refused, never held line by line.
  auto huge = Loaded(dir, std::string(platform::kMaxIniFileBytes + 1, '\n'), "huge.ini");
  // The file consists of line ends alone, so reading it would have produced millions of empty
  // lines. The object comes up empty instead.
  EXPECT_TRUE(Sections(*huge).empty());
  EXPECT_TRUE(huge->Empty());
}

// ------------------------------------------------------------ typed reads

TEST(IniFile, KeyNamesAreTheTextBeforeTheFirstEqualsUntrimmed) {
  TempDir dir;
  auto ini = Loaded(dir, "[S]\r\nPitch = 2\r\nv=a=b\r\n;c=1\r\nK=1\r\nk=2\r\nempty=\r\n");
  EXPECT_EQ(ini->ReadString("S", "Pitch"), "???");
  EXPECT_EQ(ini->ReadString("S", "Pitch "), " 2");
  // Section and key names are matched without regard to case, and just the first equals sign
  // splits, so the value keeps its own.
  EXPECT_EQ(ini->ReadString("s", "V"), "a=b");
  EXPECT_EQ(ini->ReadString("S", ";c"), "???");  // a comment has no name
  EXPECT_EQ(ini->ReadString("S", "k"), "1");      // the first of a repeated key
  EXPECT_EQ(ini->ReadString("S", "empty"), "");
  EXPECT_EQ(ini->ReadString("S", "missing"), "???");
  EXPECT_EQ(ini->ReadString("T", "k"), "???");
  EXPECT_EQ(ini->ReadIni("S", "empty", "d", false), "");
  EXPECT_EQ(ini->ReadIni("S", "missing", "d", false), "d");
  Lines names;
  ini->ReadSection("S", names);
  EXPECT_EQ(names, (Lines{"Pitch ", "v", "K", "k", "empty"}));
  // A missing section leaves the caller's list as it was; it is not cleared.
  Lines kept{"x"};
  ini->ReadSection("T", kept);
  EXPECT_EQ(kept, Lines{"x"});
  Lines values;
  ini->ReadSectionWerte("S", values);
  // Five names give four values: "K" and "k" both look up the first of the two lines, and the
  // empty value is left out.
  EXPECT_EQ(values, (Lines{" 2", "a=b", "1", "1"}));  // a repeated key gives its first value
  EXPECT_TRUE(ini->ValueExists("S", "EMPTY"));
  EXPECT_FALSE(ini->ValueExists("S", ";c"));
}

TEST(IniFile, OfTwoSectionsOfOneNameTheFirstIsMeantWhateverWasReadBefore) {
  TempDir dir;
  auto ini = Loaded(dir, "[A]\r\nk=1\r\n[B]\r\nk=2\r\n[A]\r\nk=3\r\n");
  EXPECT_EQ(ini->ReadString("B", "k"), "2");
  // B was read just before, and the search must still start at the top and not go on from there,
  // or it would find the second A with 3.
  EXPECT_EQ(ini->ReadString("A", "k"), "1");
  ini->WriteIni("A", "k", "9");
  EXPECT_EQ(ini->ReadString("B", "k"), "2");
  // The lower-case name finds the same first section, so the new key is added there and no third A
  // appears.
  ini->WriteIni("a", "j", "8");
  Lines all;
  for (const char* s : {"A", "B"}) ini->ReadSectionValues(s, all);
  EXPECT_EQ(all, (Lines{"k=9", "j=8", "k=2"}));
}

TEST(IniFile, NumbersAndWordsConvertOrGiveTheirDefault) {
  TempDir dir;
  // Inputs sit at the edges of each conversion: a hex prefix without digits, digits followed by
  // letters, one more than 32 bits can hold, both separators in one number, and spaces around a
  // value.
  auto ini = Loaded(dir,
                    "[S]\r\nhex=0x1F\r\nup=0X10\r\nx=0x\r\ndollar=$1F\r\nneg=-5\r\njunk=12abc\r\nbig=4294967296\r\n"
                    "comma=1,5\r\nboth=1,234.5\r\nfloat= 2.25 \r\nyes=Yes\r\ntwo=2\r\naus= aus \r\nshort=40000\r\n"
                    "byte=256\r\n");
  struct IntCase {
    const char* key;
    int32_t expected;
  };
  for (const IntCase& c : {IntCase{"hex", 31}, IntCase{"up", 16}, IntCase{"x", 7}, IntCase{"dollar", 31},
                           IntCase{"neg", -5}, IntCase{"junk", 7}, IntCase{"big", 7}, IntCase{"missing", 7}}) {
    EXPECT_EQ(ini->ReadIniI("S", c.key, int32_t{7}, false), c.expected) << c.key;
  }
  // 4294967296 is 2 to the power of 32: too large for the 32-bit read above, which gave its
  // default 7, but fine for 64 bits.
  EXPECT_EQ(ini->ReadIniI("S", "big", int64_t{7}, false), int64_t{4294967296});
  EXPECT_DOUBLE_EQ(ini->ReadIniX("S", "comma", 9, false), 1.5);
  // A lone comma is taken as the decimal separator, but a comma together with a point is ambiguous
  // and gives the default.
  EXPECT_DOUBLE_EQ(ini->ReadIniX("S", "both", 9, false), 9);
  EXPECT_DOUBLE_EQ(ini->ReadIniX("S", "float", 9, false), 2.25);
  EXPECT_DOUBLE_EQ(ini->ReadIniX("S", "yes", 9, false), 9);
  EXPECT_TRUE(ini->ReadIni("S", "yes", false, false));
  // "2" is no boolean word, so the result follows the default both ways: true here, false in the
  // next line.
  EXPECT_TRUE(ini->ReadIni("S", "two", true, false));
  EXPECT_FALSE(ini->ReadIni("S", "two", false, false));
  EXPECT_FALSE(ini->ReadIni("S", "aus", true, false));
  EXPECT_TRUE(ini->ReadIni("S", "missing", true, false));
  // With a word list the result tells whether the stored text is one of the words, again without
  // regard to case, so "Yes" matches "YES".
  EXPECT_TRUE(ini->ReadIni("S", "yes", "no", {"ja", "YES"}, false));
  EXPECT_FALSE(ini->ReadIni("S", "two", "no", {"ja", "YES"}, false));

  double d = -1;
  EXPECT_TRUE(ini->ReadFloat("S", "float", d));
  EXPECT_DOUBLE_EQ(d, 2.25);
  EXPECT_FALSE(ini->ReadFloat("S", "comma", d));  // "." only here
  // A failed read sets the output to 0 instead of leaving the former 2.25, so a caller must look
  // at the returned bool to tell it from a stored zero.
  EXPECT_EQ(d, 0);
  EXPECT_FALSE(ini->ReadFloat("S", "missing", d));
  int32_t i = -1;
  EXPECT_TRUE(ini->ReadInt("S", "neg", i));
  EXPECT_EQ(i, -5);
  int16_t s = -1;
  // 40000 exceeds 32767, the largest 16-bit value, and is refused, not wrapped round. The byte
  // reads below do the same with 256 and -5.
  EXPECT_FALSE(ini->ReadInt("S", "short", s));
  EXPECT_EQ(s, 0);
  uint8_t b = 1;
  EXPECT_FALSE(ini->ReadByte("S", "byte", b));
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(ini->ReadByte("S", "neg", b));
  EXPECT_FALSE(ini->Changed());
}

TEST(IniFile, BooleanWordsAreSpelledAsTheTablesSpellThem) {
  struct Case {
    const char* text;
    bool known;
    bool value;
  };
  for (const Case& c : {Case{"HighActiv", true, true}, Case{"highactive", false, false}, Case{"LowActive", true, false},
                        Case{"lowactiv", false, false}, Case{"JA", true, true}, Case{"Ein", true, true},
                        Case{"nein", true, false}, Case{"off", true, false}, Case{"", false, false},
                        Case{"2", false, false}}) {
    // Starts as the opposite of the expected value, which proves that the output is written for
    // unknown words too; they give false.
    bool value = !c.value;
    EXPECT_EQ(TMyIniFile::StrToBool(c.text, value), c.known) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(IniFile, ReadTextExpandsItsEscapes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "~9" and "\T" stand for a tab, "~~" and "\N" for a line end. A backslash with three digits is
  // a decimal character code: 065 gives "A" and 233 gives "é" in UTF-8. What fits no escape stays
  // as written, such as 256, which is above 255, or 0651 with its fourth digit.
  for (const Case& c : {Case{"a~9b\\n\\\\c\\065", "a\tb\r\n\\cA"}, Case{"~~x", "\r\nx"}, Case{"\\T\\N", "\t\r\n"},
                        Case{"\\256", "\\256"}, Case{"\\0651", "\\0651"}, Case{"\\233", "\xC3\xA9"},
                        Case{"end\\", "end\\"}, Case{"~", "~"}, Case{"\\x", "\\x"}}) {
    EXPECT_EQ(ExpandTextEscapes(c.in), c.out) << c.in;
  }
  TempDir dir;
  auto ini = Loaded(dir, "[S]\r\n12=a~9b\r\n");
  EXPECT_EQ(ini->ReadText("S", 12), "a\tb");
  EXPECT_EQ(ini->ReadText("S", 13), "???");
}

TEST(IniFile, ReadsWithWriteIfNotExistsAddTheDefault) {
  TempDir dir;
  auto ini = Loaded(dir, "[S]\r\na=1\r\n\r\n[T]\r\n");
  // The default is returned and also stored. The new line goes behind the section's last line,
  // here an empty one, so "Key=5" follows the blank line.
  EXPECT_EQ(ini->ReadIniI("S", "Key", int32_t{5}, true), 5);
  EXPECT_EQ(SectionLines(*ini, "S"), (Lines{"a=1", "", "Key=5"}));
  EXPECT_DOUBLE_EQ(ini->ReadIniX("New", "x", 2.5, true), 2.5);
  EXPECT_TRUE(ini->ReadIni("New", "b", true, true));
  EXPECT_EQ(ini->ReadIni("New", "t", "text", true), "text");
  EXPECT_EQ(Sections(*ini), (Lines{"S", "T", "New"}));
  // Stored defaults have a fixed form: a floating point number gets four decimals and true becomes
  // 1.
  EXPECT_EQ(SectionLines(*ini, "New"), (Lines{"x=2.5000", "b=1", "t=text"}));
  EXPECT_TRUE(ini->Changed());
  // A key that is present, even empty, is not written again.
  auto other = Loaded(dir, "[S]\r\nk=\r\n", "b.ini");
  EXPECT_EQ(other->ReadIni("S", "k", "d", true), "");
  EXPECT_FALSE(other->Changed());
}

// ------------------------------------------------------------ writes

TEST(IniFile, WriteValueReplacesAppendsAndDeletesTheFirstLineOfAKey) {
  TempDir dir;
  auto ini = Loaded(dir, "[S]\r\n; c\r\nk=1\r\nk=2\r\n\r\n");
  // The first matching line is replaced where it stands and takes the caller's spelling, so "k=1"
  // becomes "K=3" while the second k line stays.
  ini->WriteIni("S", "K", "3");
  ini->WriteIni("S", "n", int32_t{-4});
  ini->WriteIni("S", "big", int64_t{1} << 40);
  ini->WriteIni("S", "on", true);
  // The widths work differently: WriteIni stores the number without padding, and 1234.5679 exceeds
  // its width of 8 without being cut. WriteFloat fills 1.50 up to six characters with leading
  // spaces.
  ini->WriteIni("S", "f", 1234.56789, 8, 4);
  ini->WriteFloat("S", "w", 1.5, 6, 2);
  EXPECT_EQ(SectionLines(*ini, "S"),
            (Lines{"; c", "K=3", "k=2", "", "n=-4", "big=1099511627776", "on=1", "f=1234.5679", "w=  1.50"}));
  ini->DeleteKey("S", "k");
  // Writing an empty text removes the line, so "n" is gone from the list below.
  ini->WriteIni("S", "n", "");
  EXPECT_EQ(SectionLines(*ini, "S"), (Lines{"; c", "k=2", "", "big=1099511627776", "on=1", "f=1234.5679", "w=  1.50"}));
  ini->DeleteKey("Missing", "k");
  // Deleting from a section that does not exist must not create it on the way.
  EXPECT_FALSE(ini->SectionExists("Missing"));
}

TEST(IniFile, FloatsAreWrittenWithTheCurrentSeparatorAndReadWithEither) {
  TempDir dir;
  auto ini = Loaded(dir, "");
  // The separator is static and thus shared by every TMyIniFile of the process.
  TMyIniFile::SetDecimalSeparator(',');
  ini->WriteIni("S", "x", 1.5, 8, 4);
  // A character that is neither point nor comma falls back to the point. This also leaves the
  // shared setting at the point for the tests that follow.
  TMyIniFile::SetDecimalSeparator('#');
  EXPECT_EQ(TMyIniFile::DecimalSeparator(), '.');
  ini->WriteIni("S", "y", 1.5, 8, 4);
  EXPECT_EQ(SectionLines(*ini, "S"), (Lines{"x=1,5000", "y=1.5000"}));
  EXPECT_DOUBLE_EQ(ini->ReadIniX("S", "x", 0, false), 1.5);
}

TEST(IniFile, AValueAlreadyStoredIsNoChangeAndSavesNothing) {
  TempDir dir;
  const auto file = dir.Write("a.ini", Utf16("[S]\r\nk=1\r\n"));
  TMyIniFile ini(file.string(), 0);
  ini.SetAutoSave(true);
  // No fault is set here; it just counts calls. A save ends in a rename, so zero renames show that
  // nothing was written.
  FaultyFileSystem counting;
  platform::ScopedFileSystem use(counting);
  ini.WriteIni("S", "k", "1");
  ini.DeleteKey("S", "none");
  EXPECT_FALSE(ini.Changed());
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Rename), 0);
  ini.WriteIni("S", "k", "2");  // AutoSave: written at once
  EXPECT_FALSE(ini.Changed());
  EXPECT_EQ(TempDir::Read(file), Utf16("[S]\r\nk=2\r\n"));
}

TEST(IniFile, TextsThatWouldBreakTheLinesAreRefused) {
  TempDir dir;
  auto ini = Loaded(dir, "[S]\r\nk=1\r\n");
  // Each of these would be read back as something else: a line break in the value opens another
  // section, an equals sign moves the end of the key, and a leading ";" or "[" turns the line into
  // a comment or a header.
  const std::tuple<const char*, const char*, const char*> bad[] = {
      {"S", "k", "1\r\n[Other]"}, {"S", "k=1", "v"},  {"S]", "k", "v"}, {"S", "a\nb", "v"},
      {"S", ";k", "v"},           {"S", "[k]", "v"}, {"S\r", "k", "v"}};
  for (const auto& [section, key, value] : bad) {
    EXPECT_THROW(ini->WriteIni(section, key, value), Exception) << section << "/" << key << "/" << value;
  }
  // The good line "a" comes before the bad one, yet the section still holds "k=1" afterwards: the
  // lines are checked before the old section is touched.
  EXPECT_THROW(ini->WriteSection("S", {"a", "b\r\nc"}, false, false), Exception);
  EXPECT_EQ(Sections(*ini), Lines{"S"});
  EXPECT_EQ(SectionLines(*ini, "S"), Lines{"k=1"});
  EXPECT_FALSE(ini->Changed());
}

TEST(IniFile, WriteSectionMovesTheSectionToTheEndOrRemovesIt) {
  TempDir dir;
  auto ini = Loaded(dir, "[A]\r\na=1\r\n[B]\r\nb=\r\n[C]\r\n");
  // The old A is dropped and the new one is placed at the end. The empty line between the keys
  // disappears, and one empty line closes the section.
  ini->WriteSection("A", {"x=1", "", "y=2"}, true, false);
  EXPECT_EQ(Sections(*ini), (Lines{"B", "C", "A"}));
  EXPECT_EQ(SectionLines(*ini, "A"), (Lines{"x=1", "y=2", ""}));
  // With false as the third argument the existing section stays, so there are two named A.
  ini->WriteSection("A", {"z=3"}, false, true);
  EXPECT_EQ(Sections(*ini), (Lines{"B", "C", "A", "A"}));
  ini->WriteSection("C", {"", ""}, true, false);  // no non-empty line: removed, none added
  EXPECT_EQ(Sections(*ini), (Lines{"B", "A", "A"}));
  ini->CheckAndDeleteEmptySection("B");  // its only key has no value
  ini->CheckAndDeleteEmptySection("A");
  EXPECT_EQ(Sections(*ini), (Lines{"A", "A"}));
}

TEST(IniFile, FourAxisValuesUnderTheAxisLetters) {
  TempDir dir;
  auto ini = Loaded(dir, "[V]\r\nY=7,5\r\n[W]\r\nX=1\r\nY=abc\r\n");
  WriteDV4ToIni("P", *ini, MakeDV4(1, 2.5, -3, 0));
  EXPECT_EQ(SectionLines(*ini, "P"), (Lines{"X=1.0000", "Y=2.5000", "Z=-3.0000", "A=0.0000"}));
  EXPECT_EQ(ReadDV4FromIni("V", *ini, MakeDV4(1, 2, 3, 4)), MakeDV4(1, 7.5, 3, 4));
  // "abc" is no number, so Y keeps its default 9 just as the missing Z and A do.
  EXPECT_EQ(ReadDV4FromIni("W", *ini, MakeDV4(9, 9, 9, 9)), MakeDV4(1, 9, 9, 9));
  EXPECT_EQ(SectionLines(*ini, "V"), Lines{"Y=7,5"});  // nothing written back
}

// ------------------------------------------------------------ saving

TEST(IniFileSave, ARoundTripKeepsTheFileByteForByte) {
  // The text holds what a tidy rewrite would lose: repeated keys and sections, an indented header,
  // a comment with an equals sign, an empty section and blank lines at the end.
  const std::string text =
      "[\"Leading comments must be written like this\"]\r\n; about\r\n\r\n[Axis]\r\nk=1\r\nk=2\r\n; note=x\r\n"
      "  [indented]\r\n\r\n[Axis]\r\nk=3\r\n[Empty]\r\n[Zelvo\\X]\r\nName=Größe €\r\n\r\n";
  TempDir dir;
  const auto file = dir.Write("a.ini", Utf16(text));
  {
    TMyIniFile ini(file.string(), 0);
    ini.SetMakeBackup(false);
    ini.WriteIni("Axis", "k", "changed");
    // Puts the value back, which leaves the content equal but the object marked as changed.
    // Without the two writes Save would do nothing, and the comparison would pass without testing
    // the writer.
    ini.WriteIni("Axis", "k", "1");
    ASSERT_TRUE(ini.Changed());
    ini.Save();
  }
  EXPECT_EQ(TempDir::Read(file), Utf16(text));
}

TEST(IniFileSave, LeadingLinesAndCodePageFilesComeBackInTheSavedForm) {
  TempDir dir;
  const auto file = dir.Write("a.ini", "; top\n[S]\nk=\xE4\n");
  TMyIniFile ini(file.string(), 0);
  ini.SetMakeBackup(false);
  ini.WriteIni("S", "j", "2");
  ini.Save();
  // Whatever the source looked like, the saved form is UTF-16 with "\r\n" line ends. The byte E4
  // becomes "ä", and the lines before the first section get a header of their own.
  EXPECT_EQ(TempDir::Read(file), Utf16("[" + kLeading + "]\r\n; top\r\n[S]\r\nk=ä\r\nj=2\r\n"));
  TMyIniFile again(file.string(), 0);
  // Read again, the written header stands for the leading lines, so a second round does not add
  // another one.
  EXPECT_EQ(Sections(again), (Lines{kLeading, "S"}));
}

TEST(IniFileSave, OnlyAChangeWritesAndTheFirstBackupIsKept) {
  TempDir dir;
  const std::string original = "[S]\r\nk=0\r\n";
  const auto file = dir.Write("Axes.ini", original);
  const auto backup = dir / "Axes_bak.ini";
  TMyIniFile ini(file.string(), 0);
  ini.Save();
  EXPECT_FALSE(std::filesystem::exists(backup));
  // The file still has its old encoding, which shows that Save without a change does not rewrite
  // it even into the usual form.
  EXPECT_EQ(TempDir::Read(file), original);

  ini.WriteIni("S", "k", "1");
  ini.Save();
  EXPECT_EQ(TempDir::Read(backup), original);
  EXPECT_EQ(TempDir::Read(file), Utf16("[S]\r\nk=1\r\n"));

  ini.WriteIni("S", "k", "2");
  ini.Save();
  // The second save finds a backup and leaves it alone, so it keeps the state from before the
  // first change and not the one between the two saves.
  EXPECT_EQ(TempDir::Read(backup), original);
  EXPECT_EQ(TempDir::Read(file), Utf16("[S]\r\nk=2\r\n"));
  EXPECT_EQ(FolderEntries(dir.path()), 2);
}

TEST(IniFileSave, BackupExtensionMustDifferFromTheFilesOwn) {
  TempDir dir;
  TMyIniFile ini((dir / "a.ini").string(), 0);
  ini.SetBackupExt(".INI");
  // ".INI" differs from the file's own extension in case alone, and an empty one would also give
  // the backup the file's name or none of its own, so the former extension stays.
  EXPECT_EQ(ini.BackupExt(), "_bak.ini");
  ini.SetBackupExt("");
  EXPECT_EQ(ini.BackupExt(), "_bak.ini");
  ini.SetBackupExt(".bak");
  EXPECT_EQ(ini.BackupExt(), ".bak");
  dir.Write("a.ini", "[S]\r\n");
  // A second object is needed because the first one was created before the file existed. The first
  // has no changes, so its destructor leaves the file alone.
  TMyIniFile reread((dir / "a.ini").string(), 0);
  reread.SetBackupExt(".bak");
  reread.WriteIni("S", "k", "1");
  reread.Save();
  EXPECT_EQ(TempDir::Read(dir / "a.bak"), "[S]\r\n");
}

TEST(IniFileSave, ChecksumCoversEveryValueButTheVersionSection) {
  const std::string original =
      "[Axis]\r\nv=1.5\r\nw=ab\r\n[VersionInfo]\r\nInternalVersion=6.50\r\n[B]\r\nb=7\r\n";
  TempDir dir;
  const auto file = dir.Write("a.ini", Utf16(original));
  TMyIniFile ini(file.string(), 0);
  ini.SetMakeBackup(false);
  // In the first section 1.5 gives 49 + 2 * 46 + 3 * 53 = 300 and "ab" gives 97 + 2 * 98 = 293.
  // "7" in B adds 57, which makes 650, stored as "6.50". VersionInfo adds nothing itself but still
  // counts as a section, so B is the third.
  EXPECT_EQ(ini.CalcCheckSum(), 650);
  ini.SetCheckSum(true);
  ini.WriteIni("B", "b", "8");
  ini.WriteIni("B", "b", "7");
  ini.Save();
  EXPECT_EQ(TempDir::Read(file), Utf16(original));  // the stored sum matched

  // B is the third section: "7" adds 2 + 55, "1" adds 2 * 2 + 49.
  ini.WriteIni("B", "c", "1");
  ini.Save();
  TMyIniFile saved(file.string(), 0);
  // The new value adds 53 to the 650, and Save stores the sum anew before writing.
  EXPECT_EQ(saved.ReadString("VersionInfo", "InternalVersion"), "7.03");

  ini.SetCheckSum(false);
  // Switching the checksum off takes the stored entry out as well.
  EXPECT_FALSE(ini.ValueExists("VersionInfo", "InternalVersion"));
}

TEST(IniFileSave, ChecksumTextHasPointsAfterTheFirstThirdAndFifthDigit) {
  struct Case {
    const char* value;
    const char* stored;
  };
  // One value in the first section: the sum is the code of each UTF-16
  // unit times its position.
  for (const Case& c : {Case{"\x07", "7"}, Case{"d\x01", "1.02"}, Case{"Ӓ", "1.23.4"},
                        Case{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                             "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
                             "7.63.4.752"}}) {
    TempDir dir;
    TMyIniFile ini(dir.Write("a.ini", Utf16("[S]\r\nv=" + std::string(c.value) + "\r\n")).string(), 0);
    ini.SetMakeBackup(false);
    ini.UpdateCheckSum();
    EXPECT_EQ(ini.ReadString("VersionInfo", "InternalVersion"), c.stored) << c.value;
  }
}

// A save that fails, whoever runs the test: the old file stays whole, no
// temporary file stays behind, the changes stay pending and a later save
// goes through.
TEST(IniFileSave, AFailedSaveLeavesTheOldFileWhole) {
  // An error of 0 marks the full disk case, which is set up through the space left and does not
  // use op.
  struct Fault {
    const char* name;
    FaultyFileSystem::Op op;
    int error;
  };
  const std::string original = Utf16("[S]\r\nk=1\r\n");
  for (const Fault& f : {Fault{"refused_open", FaultyFileSystem::Op::Open, EACCES},
                         Fault{"write_error", FaultyFileSystem::Op::Write, EIO},
                         Fault{"sync_error", FaultyFileSystem::Op::Sync, EIO},
                         Fault{"rename_fails", FaultyFileSystem::Op::Rename, EIO},
                         Fault{"full_disk", FaultyFileSystem::Op::Write, 0}}) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    const auto file = dir.Write("a.ini", original);
    TMyIniFile ini(file.string(), 0);
    ini.SetMakeBackup(false);
    ini.WriteIni("S", "k", "22222222222222222222");
    FaultyFileSystem faulty;
    if (f.error == 0) {
      // Three bytes are far less than the new content needs, so the write breaks off after it has
      // begun, unlike the other write case, which fails at its first call.
      faulty.SetSpaceLeft(3);
    } else {
      faulty.FailAt(f.op, 1, f.error);
    }
    {
      platform::ScopedFileSystem use(faulty);
      EXPECT_THROW(ini.Save(), Exception);
    }
    EXPECT_EQ(TempDir::Read(file), original);
    // The single entry is the file itself, so the temporary file has been removed.
    EXPECT_EQ(FolderEntries(dir.path()), 1);
    EXPECT_TRUE(ini.Changed());
    // The block above has ended and the real file system is back. The object kept its changes, so
    // the same save now succeeds without writing the value again.
    ini.Save();
    EXPECT_EQ(TempDir::Read(file), Utf16("[S]\r\nk=22222222222222222222\r\n"));
  }
}

TEST(IniFileSave, AFailureAfterTheBackupStillLeavesTheFileAtItsName) {
  TempDir dir;
  const std::string original = "[S]\r\nk=1\r\n";
  const auto file = dir.Write("a.ini", original);
  TMyIniFile ini(file.string(), 0);
  ini.WriteIni("S", "k", "2");
  FaultyFileSystem faulty;
  // The backup is made first (its own rename); the file's rename fails.
  faulty.FailAt(FaultyFileSystem::Op::Rename, 2, EIO);
  {
    platform::ScopedFileSystem use(faulty);
    EXPECT_THROW(ini.Save(), Exception);
  }
  // The backup does not move the file away, so a failure between the two steps leaves the content
  // under both names.
  EXPECT_EQ(TempDir::Read(file), original);
  EXPECT_EQ(TempDir::Read(dir / "a_bak.ini"), original);
}

TEST(IniFileSave, AFileThatCouldNotBeReadIsNeverReplaced) {
  TempDir dir;
  // Too large to be read: an empty object that must not overwrite it.
  const std::string big(platform::kMaxIniFileBytes + 1, 'x');
  const auto file = dir.Write("big.ini", big);
  {
    TMyIniFile ini(file.string(), 0);
    ini.WriteIni("S", "k", "1");
    // The object knows one key and nothing of what the file holds, so saving would replace the
    // large file with a few lines. The refusal must also hold for the destructor, which runs at
    // the end of the block before the size is checked.
    EXPECT_THROW(ini.Save(), Exception);
  }
  EXPECT_EQ(std::filesystem::file_size(file), big.size());
  for (testsupport::PlantKind kind : testsupport::kAllPlantKinds) {
    SCOPED_TRACE(testsupport::PlantName(kind));
    TempDir d;
    testsupport::Planted planted(kind, d / "p.ini");
    {
      TMyIniFile ini((d / "p.ini").string(), 0);
      ini.SetMakeBackup(false);
      ini.WriteIni("S", "k", "1");
      EXPECT_THROW(ini.Save(), Exception);
    }
    // Checked after the object is gone, so an attempt to save from its destructor would show up
    // too.
    EXPECT_TRUE(planted.Untouched());
  }
}

TEST(IniFileSave, TheDestructorSavesWhatChanged) {
  TempDir dir;
  const auto file = dir / "new.ini";
  {
    TMyIniFile ini(file.string(), 0);
    // There is no call to Save; the end of the block does the work. As no file existed before,
    // there was nothing to back up.
    ini.WriteIni("S", "k", "v");
  }
  EXPECT_EQ(TempDir::Read(file), Utf16("[S]\r\nk=v\r\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "new_bak.ini"));
}

TEST(IniFileSave, AnInputStreamEventTakesTheBytes) {
  // The stream goes with the save; it hands its bytes out as it goes.
  struct Capture : platform::MemoryStream {
    // Points to a string that must outlive the stream, because the bytes are copied out in the
    // destructor. The string is declared in the test body and so is still there.
    std::string* out;
    explicit Capture(std::string* o) : out(o) {}
    ~Capture() override { *out = Bytes(); }
  };
  TempDir dir;
  TMyIniFile ini((dir / "a.ini").string(), 0);
  std::string saved;
  ini.SetOnInputStream(
      [&](TMyIniFile&) { return std::unique_ptr<platform::Stream>(std::make_unique<Capture>(&saved)); });
  ini.WriteIni("S", "k", "v");
  ini.Save();
  EXPECT_EQ(saved, Utf16("[S]\r\nk=v\r\n"));
  // The stream takes the place of the file, so nothing may appear under the object's name.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.ini"));
}

TEST(IniFile, AStreamGivesTheLinesFromItsPosition) {
  platform::MemoryStream stream("skip[S]\r\nk=1\r\n");
  // Moves past "skip". From the start, the first line would be "skip[S]", which is no header
  // because the bracket is not in its first column.
  stream.Seek(4, platform::SeekOrigin::Beginning);
  TMyIniFile ini(stream, "s.ini");
  EXPECT_EQ(ini.ReadString("S", "k"), "1");
}

// ------------------------------------------------------------ reload

// Pumps the calling thread's messages until done() or a generous bound.
template <typename Done>
bool PumpUntil(Done done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    PumpMessages(100);
    if (done()) break;
    platform::MessageArrivedEvent().Wait(10);
  }
  return done();
}

TEST(IniFileReload, AnOutsideChangeIsReadAgainAndReported) {
  TempDir dir;
  const auto file = dir.Write("a.ini", "[S]\r\nk=1\r\n");
  TMyIniFile ini(file.string(), 0);
  std::atomic<int> changes{0};
  ini.SetOnChange([&](TMyIniFile&) { ++changes; });
  ini.SetAutoUpdate(true);
  // Watching the file switches AutoSave on as well.
  EXPECT_TRUE(ini.AutoSave());
  ASSERT_TRUE(platform::ReplaceFileAtomically(file.string(), "[S]\r\nk=2\r\n"));
  ASSERT_TRUE(PumpUntil([&] { return changes > 0; }));
  EXPECT_EQ(ini.ReadString("S", "k"), "2");
  // Ends the watch while the counter still exists: it was declared after ini and is therefore
  // destroyed before it, yet the callback refers to it.
  ini.SetAutoUpdate(false);
}

TEST(IniFileReload, TheObjectsOwnSaveIsNoOutsideChange) {
  TempDir dir;
  const auto file = dir.Write("a.ini", "[S]\r\nk=1\r\n");
  TMyIniFile ini(file.string(), 0);
  int changes = 0;
  ini.SetOnChange([&](TMyIniFile&) { ++changes; });
  ini.SetAutoUpdate(true);
  // Several saves whose notifications may come as one: none of them reloads.
  ini.WriteIni("S", "k", "2");
  ini.WriteIni("S", "j", "3");
  // Called directly in place of a report, and twice because two saves may bring two of them. The
  // content on disk is the object's own, so no change is reported.
  ini.UpdateFromFile();
  ini.UpdateFromFile();
  EXPECT_EQ(changes, 0);
  // An outside change after them is read, however the flags stand.
  ASSERT_TRUE(platform::ReplaceFileAtomically(file.string(), "[S]\r\nk=9\r\n"));
  ini.UpdateFromFile();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ini.ReadString("S", "k"), "9");
  // The reload replaces the content and does not merge it: j was in the object's last save but not
  // in the new file.
  EXPECT_EQ(ini.ReadString("S", "j"), "???");
  ini.SetAutoUpdate(false);
}

TEST(IniFileReload, AFileThatStaysUnreadableKeepsTheContent) {
  TempDir dir;
  const auto file = dir.Write("a.ini", "[S]\r\nk=1\r\n");
  TMyIniFile ini(file.string(), 0);
  int changes = 0;
  ini.SetOnChange([&](TMyIniFile&) { ++changes; });
  std::filesystem::remove(file);
  // With the file gone there is nothing to read. The old lines stay in use and no change is
  // reported, so a reader does not suddenly get defaults.
  ini.UpdateFromFile();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(ini.ReadString("S", "k"), "1");
}

TEST(IniFileReload, SwitchesFollowEachOther) {
  TempDir dir;
  TMyIniFile ini((dir / "a.ini").string(), 0);
  // Checksum and AutoUpdate exclude each other, and the one set last wins. Here the watch switches
  // the checksum off, and further down the checksum ends the watch.
  ini.SetCheckSum(true);
  ini.SetAutoUpdate(true);
  EXPECT_FALSE(ini.CheckSum());
  ini.SetAutoSave(false);
  EXPECT_TRUE(ini.AutoSave());  // stays on while the file is watched
  ini.SetCheckSum(true);
  EXPECT_FALSE(ini.AutoUpdate());

  TMyIniFile lost((dir / "missing/a.ini").string(), 0);
  // The folder does not exist and so cannot be watched. The switch must read as off after the
  // exception, not claim a watch that never started.
  EXPECT_THROW(lost.SetAutoUpdate(true), Exception);
  EXPECT_FALSE(lost.AutoUpdate());
}

TEST(IniFile, ThreadsReadAndWriteOneObject) {
  TempDir dir;
  TMyIniFile ini((dir / "a.ini").string(), 0);
  ini.SetMakeBackup(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        ini.WriteIni("S" + std::to_string(t), "k" + std::to_string(i % 7), int32_t{i});
        // Reads the section of the next thread while that one writes it, so the object's own
        // locking is what is tested. The result is ignored, since it depends on timing.
        ini.ReadIniI("S" + std::to_string((t + 1) % 4), "k1", int32_t{0}, false);
        if (i % 50 == 0) ini.Save();
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four sections and no more: two threads adding a section at the same time must not lose or
  // double one.
  EXPECT_EQ(Sections(ini).size(), 4u);
  // Thread 2 alone writes S2, so its last write of k3 must remain. That is the largest i up to 199
  // with i % 7 equal to 3: (199 - 3) % 7 is 0, so the value is 199.
  EXPECT_EQ(ini.ReadIniI("S2", "k3", int32_t{0}, false), 199 - (199 - 3) % 7);
}

}  // namespace ini_file_test
