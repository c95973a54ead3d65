/*
 * Pins down how text converts between UTF-8, UTF-16, Windows-1252 and the raw bytes of a file,
 * including what becomes of input that is broken or has no counterpart. Expected values are
 * spelled out as bytes, mostly in tables that a loop walks, so a new case is usually one more row.
 * Bad input is expected to yield U+FFFD, or a question mark on the way to Windows-1252, while the
 * text around it survives. The tests share no state and can run in any order.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// --- UTF-8 <-> UTF-16 ---------------------------------------------------

TEST(TextCodecUtf16, RoundTripsEveryPlane) {
  // The split literal keeps the hex escape from swallowing the "e", and the s suffix keeps the
  // text after the NUL. The last sample joins U+FFFF, the last single-unit character, to U+10FFFF,
  // the last one of all.
  const std::string samples[] = {
      "", "plain ASCII", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 12,50",
      "\xF0\x9F\x98\x80 outside the BMP", "nul\0inside"s, "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
  };
  for (const auto& s : samples) {
    EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(s)), s) << s;
  }
  // A round trip alone would miss two errors that cancel out, so the UTF-16 side is checked too:
  // 0x1F600 - 0x10000 = 0xF600, which gives the pair D83D DE00.
  EXPECT_EQ(platform::Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(platform::Utf8ToUtf16("\xE2\x82\xAC"), u"\u20AC");
}

TEST(TextCodecUtf16, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string_view in;
    std::u16string_view out;
  };
  // The number of replacements matters: a cut-off but so far valid start such as E2 82 counts as
  // one, whereas in E0 80 AF the 80 may not follow E0, so each byte is replaced by itself.
  const Case cases[] = {
      {"a\x80" "b", u"a\uFFFDb"},                      // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                   // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},         // overlong, three bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},         // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", u"\uFFFD"},                         // cut off at the end
      {"\xE2\x82x", u"\uFFFDx"},                       // cut off, one replacement
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xFF\xFE", u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToUtf16(c.in), c.out) << testing::PrintToString(std::string(c.in));
  }
}

TEST(TextCodecUtf16, LoneSurrogatesBecomeReplacementCharacters) {
  const char16_t high[] = {u'a', 0xD83D, u'b', 0};
  const char16_t low[] = {0xDE00, 0};
  const char16_t highAtEnd[] = {u'x', 0xD83D, 0};
  EXPECT_EQ(platform::Utf16ToUtf8(high), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(platform::Utf16ToUtf8(low), "\xEF\xBF\xBD");
  EXPECT_EQ(platform::Utf16ToUtf8(highAtEnd), "x\xEF\xBF\xBD");
}

// --- Windows-1252 -----------------------------------------------------------

TEST(TextCodecCp1252, EveryByteRoundTrips) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = platform::Cp1252ToUtf8(all);
  EXPECT_EQ(platform::Utf8ToCp1252(utf8), all);
}

TEST(TextCodecCp1252, HighControlRangeMapsToItsCharacters) {
  struct Case {
    unsigned char byte;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0x80, "\xE2\x82\xAC"},  // euro sign
      {0x81, "\xC2\x81"},      // undefined: the C1 control of the same number
      {0x82, "\xE2\x80\x9A"}, {0x83, "\xC6\x92"},     {0x84, "\xE2\x80\x9E"},
      {0x85, "\xE2\x80\xA6"}, {0x86, "\xE2\x80\xA0"}, {0x87, "\xE2\x80\xA1"},
      {0x88, "\xCB\x86"},     {0x89, "\xE2\x80\xB0"}, {0x8A, "\xC5\xA0"},
      {0x8B, "\xE2\x80\xB9"}, {0x8C, "\xC5\x92"},     {0x8D, "\xC2\x8D"},
      {0x8E, "\xC5\xBD"},     {0x8F, "\xC2\x8F"},     {0x90, "\xC2\x90"},
      {0x91, "\xE2\x80\x98"}, {0x92, "\xE2\x80\x99"}, {0x93, "\xE2\x80\x9C"},
      {0x94, "\xE2\x80\x9D"}, {0x95, "\xE2\x80\xA2"}, {0x96, "\xE2\x80\x93"},
      {0x97, "\xE2\x80\x94"}, {0x98, "\xCB\x9C"},     {0x99, "\xE2\x84\xA2"},
      {0x9A, "\xC5\xA1"},     {0x9B, "\xE2\x80\xBA"}, {0x9C, "\xC5\x93"},
      {0x9D, "\xC2\x9D"},     {0x9E, "\xC5\xBE"},     {0x9F, "\xC5\xB8"},
      {0xA0, "\xC2\xA0"},     {0xE4, "\xC3\xA4"},     {0xFF, "\xC3\xBF"},
  };
  for (const auto& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    // The cast to int makes a failure show the byte's number instead of an unprintable character.
    EXPECT_EQ(platform::Cp1252ToUtf8(byte), c.utf8) << int(c.byte);
    EXPECT_EQ(platform::Utf8ToCp1252(c.utf8), byte) << int(c.byte);
  }
}

TEST(TextCodecCp1252, UnmappableAndInvalidBecomeQuestionMarks) {
  struct Case {
    std::string_view utf8;
    std::string_view bytes;
  };
  // Question marks count characters, not bytes: the two bytes of omega give one. U+0080 has no
  // byte because 0x80 is already the euro sign, unlike U+0081, which does map to 0x81.
  const Case cases[] = {
      {"\xE2\x82\xAC 5", "\x80 5"},
      {"\xCE\xA9", "?"},               // Greek omega: not in the code page
      {"\xF0\x9F\x98\x80!", "?!"},     // outside the BMP
      {"\xC2\x80", "?"},               // a C1 control the code page has no byte for
      {"a\xFF" "b", "a?b"},            // invalid UTF-8
      {"\xE2\x82", "?"},               // cut-off sequence: one character
      {"\xEF\xBF\xBD", "?"},           // a real replacement character
      {"ctl\r\n\0end"sv, "ctl\r\n\0end"sv},  // controls and NUL kept as they are
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToCp1252(c.utf8), c.bytes) << testing::PrintToString(std::string(c.utf8));
  }
}

// --- file bytes -------------------------------------------------------------

TEST(TextCodecFile, Utf16LeBytesWithAndWithoutMark) {
  // The literal is split so that the A is not read as a further hex digit of \xFE. U+20AC is
  // stored low byte first, as AC 20.
  EXPECT_EQ(platform::Utf8ToUtf16LeBytes("A\xE2\x82\xAC"), "\xFF\xFE" "A\0\xAC\x20"s);
  EXPECT_EQ(platform::Utf8ToUtf16LeBytes("A\xE2\x82\xAC", false), "A\0\xAC\x20"s);
  EXPECT_EQ(platform::Utf8ToUtf16LeBytes(""), "\xFF\xFE"s);
  EXPECT_EQ(platform::Utf16LeBytesToUtf8("A\0\xAC\x20"s), "A\xE2\x82\xAC");
  // An odd trailing byte is a broken unit, not a crash or a lost line.
  EXPECT_EQ(platform::Utf16LeBytesToUtf8("A\0B"s), "A\xEF\xBF\xBD");
}

TEST(TextCodecFile, DecodeChoosesByByteOrderMark) {
  struct Case {
    std::string bytes;
    platform::FileTextKind kind;
    std::string text;
  };
  const std::string line = "[Sec]\r\nKey=\xC3\xA4\xE2\x82\xAC\r\n";
  // Only a complete mark decides the kind. After a UTF-8 mark the stray FF becomes U+FFFD, with no
  // fallback to the code page, where the same byte would be U+00FF.
  const Case cases[] = {
      {platform::Utf8ToUtf16LeBytes(line), platform::FileTextKind::Utf16Le, line},
      {"\xEF\xBB\xBF" + line, platform::FileTextKind::Utf8, line},
      {"\xEF\xBB\xBFk=\xFF", platform::FileTextKind::Utf8, "k=\xEF\xBF\xBD"},
      {"[Sec]\r\nKey=\xE4\x80\r\n", platform::FileTextKind::CodePage, line},
      {"", platform::FileTextKind::CodePage, ""},
      {"\xFF", platform::FileTextKind::CodePage, "\xC3\xBF"},  // half a mark
      {"\xFF\xFE", platform::FileTextKind::Utf16Le, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SniffFileTextKind(c.bytes), c.kind) << testing::PrintToString(c.bytes);
    EXPECT_EQ(platform::DecodeFileText(c.bytes), c.text) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
