/*
 * Checks the INI reader from the bottom up: bytes become UTF-8 text, text is cut into lines, and
 * each line is classed as header, key or free. Classification runs under two syntaxes, one for
 * configuration files and one for the profile functions. The last tests go through real files,
 * where reading, inserting a key and refusing unusable names have to agree with those same rules.
 */
#include "platform/IniText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ProfileFile.h"
#include "platform/TextCodec.h"
#include "support/TempDir.h"

namespace {

using platform::IniLineKind;

TEST(IniText, BytesDecodeByTheirByteOrderMark) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // Bytes without a mark go through a code page in which E4 is ä and 80 is the euro sign. A cut
  // UTF-8 sequence, an odd last byte and a lone surrogate each become U+FFFD (EF BF BD). Literals
  // with embedded zeros carry a length, since std::string would otherwise stop at the first one.
  const Case cases[] = {
      {"code_page", "a\xE4\x80", "a\xC3\xA4\xE2\x82\xAC"},
      {"utf8", "\xEF\xBB\xBF" "a\xC3\xA4", "a\xC3\xA4"},
      {"utf8_ill_formed", "\xEF\xBB\xBF" "a\xC3", "a\xEF\xBF\xBD"},
      {"utf16le", std::string("\xFF\xFE" "a\0\xE4\0", 6), "a\xC3\xA4"},
      {"utf16be", std::string("\xFE\xFF\0a\0\xE4", 6), "a\xC3\xA4"},
      {"utf16le_odd", std::string("\xFF\xFE" "a\0b", 5), "a\xEF\xBF\xBD"},
      {"utf16be_odd", std::string("\xFE\xFF\0a\0", 5), "a\xEF\xBF\xBD"},
      {"utf16_lone_surrogate", std::string("\xFF\xFE\x00\xD8" "a\0", 6), "\xEF\xBF\xBD" "a"},
      {"empty", "", ""},
      {"bom_only", "\xFF\xFE", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::DecodeIniText(c.bytes), c.text) << c.name;
}

TEST(IniText, LinesEndAtCrLfCrOrLf) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // CR LF counts as one end but LF CR as two, hence the empty line in the middle of "a\n\rb". An
  // end closes its line without opening another, so "a\r\n" gives one line and not two.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\rb\n\n", {"a", "", "b", ""}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IniTextLines(c.text), c.lines) << c.text;
  const std::string text = "k=1\r\nj\n";
  const auto spans = platform::SplitIniLines(text);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].In(text), "k=1");
  // "k=1" fills offsets 0 to 2 and CR LF 3 and 4, so the next line starts at 5; "j" sits there and
  // ends at 6.
  EXPECT_EQ(spans[0].next, 5u);
  EXPECT_EQ(spans[1].end, 6u);
}

TEST(IniText, LinesAreHeadersKeysOrFreeByTheSyntax) {
  struct Case {
    const char* line;
    IniLineKind config;
    const char* configName;
    IniLineKind profile;
    const char* profileName;
  };
  // The configuration syntax wants the bracket in the first column and keeps blanks in names; the
  // profile syntax skips leading blanks and trims. So "\t[Axis]=1" is a key in one and a header in
  // the other. A header wins over an equals sign, as "[a]=1" shows.
  const Case cases[] = {
      {"[Axis]", IniLineKind::Header, "Axis", IniLineKind::Header, "Axis"},
      {"[ Axis ] ; c", IniLineKind::Header, " Axis ", IniLineKind::Header, "Axis"},
      {"  [Axis]", IniLineKind::Free, "", IniLineKind::Header, "Axis"},
      {"\t[Axis]=1", IniLineKind::Key, "\t[Axis]", IniLineKind::Header, "Axis"},
      {"[Axis", IniLineKind::Free, "", IniLineKind::Free, ""},
      {"[]", IniLineKind::Header, "", IniLineKind::Header, ""},
      {"[a]=1", IniLineKind::Header, "a", IniLineKind::Header, "a"},
      {"Pitch = 2", IniLineKind::Key, "Pitch ", IniLineKind::Key, "Pitch"},
      {"=v", IniLineKind::Key, "", IniLineKind::Key, ""},
      {"k=a=b", IniLineKind::Key, "k", IniLineKind::Key, "k"},
      {";k=1", IniLineKind::Free, "", IniLineKind::Free, ""},
      {"  ;k=1", IniLineKind::Free, "", IniLineKind::Free, ""},
      {"!cmd 1", IniLineKind::Free, "", IniLineKind::Free, ""},
      {"", IniLineKind::Free, "", IniLineKind::Free, ""},
  };
  for (const Case& c : cases) {
    std::string_view name;
    EXPECT_EQ(platform::ClassifyIniLine(c.line, platform::kConfigFileSyntax, name), c.config) << c.line;
    EXPECT_EQ(name, c.configName) << c.line;
    EXPECT_EQ(platform::ClassifyIniLine(c.line, platform::kProfileSyntax, name), c.profile) << c.line;
    EXPECT_EQ(name, c.profileName) << c.line;
  }
  // Only the first equals sign separates; later ones belong to the value.
  EXPECT_EQ(platform::IniLineValue("k=a=b"), "a=b");
  EXPECT_EQ(platform::IniLineValue("k"), "");
}

// The profile functions read through the same reader, with their own
// syntax: indented headers, trimmed names.
TEST(IniText, ProfileFilesReadEveryEncodingAndLineEnd) {
  testsupport::TempDir dir;
  const std::string be("\xFE\xFF\0[\0A\0]\0\n\0k\0=\0\xE4", 16);
  const auto file = dir.Write("be.ini", be).string();
  EXPECT_EQ(platform::ReadProfileString(file, "A", "k", ""), "\xC3\xA4");
  // Written back in the little-endian form the library writes.
  ASSERT_TRUE(platform::WriteProfileString(file, "A", "j", "1"));
  // The old LF stays, but the last line had no end and gets CR LF first, or "j=1" would run on
  // into the value of k.
  EXPECT_EQ(testsupport::TempDir::Read(file), platform::Utf8ToUtf16LeBytes("[A]\nk=\xC3\xA4\r\nj=1\r\n"));

  const auto cr = dir.Write("cr.ini", "[A]\rk=1\r[B]\r").string();
  EXPECT_EQ(platform::ReadProfileString(cr, "A", "k", ""), "1");
  ASSERT_TRUE(platform::WriteProfileString(cr, "A", "j", "2"));
  // The new key goes in at the end of its own section, before [B], and only the inserted line ends
  // in CR LF.
  EXPECT_EQ(testsupport::TempDir::Read(cr), "[A]\rk=1\rj=2\r\n[B]\r");
}

TEST(IniText, ProfileKeysThatWouldNotReadBackAreRefused) {
  testsupport::TempDir dir;
  const auto file = (dir / "s.ini").string();
  // Written out, these would read back as a comment, a header, key "k" with value "1=v", and a key
  // whose name trims to nothing.
  for (const char* key : {";k", "[k]", "k=1", " "}) {
    EXPECT_FALSE(platform::WriteProfileString(file, "A", key, "v")) << key;
  }
  EXPECT_FALSE(platform::WriteProfileString(file, "A]", "k", "v"));
  EXPECT_TRUE(platform::WriteProfileString(file, " A ", " k ", "v"));
  EXPECT_EQ(platform::ReadProfileString(file, "A", "k", ""), "v");
}

}  // namespace
