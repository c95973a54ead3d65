/*
 * Checks how texts are split into arrays of fixed size and converted to words, floats, padded
 * numbers and dates. The splitters report the number of parts through an argument, and the date
 * conversion is fed matching value and format texts whose results are also decoded back into
 * calendar fields. Conversions that fail either raise EConvertError or give 0, depending on the
 * function. The decimal separator is state shared by the tests, so the test that changes it leaves
 * it as a point.
 */
#include "common/ConvRoutines.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "common/StrRoutines.h"

namespace {

// Entries past count are left out, so comparing the result checks the number of parts together
// with their text. The count must lie between 0 and 8.
std::vector<std::string> Counted(const std::array<std::string, 8>& parts, int count) {
  return std::vector<std::string>(parts.begin(), parts.begin() + count);
}

TEST(SplitString, OnePartPerSeparatorAndTheRestWhenInside) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  };
  // The text after the last separator becomes a part only if that separator is neither the first
  // nor the last character. So ",a,b" ends with "b", while ",abc" loses "abc" and "a,b," gets no
  // empty third part. Without a separator there are no parts at all, not one whole part.
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a,b,", {"a", "b"}},
      {",a,b", {"", "a", "b"}},
      {",abc", {""}},  // the only separator is the first character
      {"a,,b", {"a", "", "b"}},
      {"abc", {}},
      {",", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<std::string, 8> parts;
    int count = -1;
    SplitString(parts, c.text, count, ',');
    EXPECT_EQ(Counted(parts, count), c.parts);
  }
}

TEST(SplitString, EmptyTextAndFullArray) {
  std::array<std::string, 8> parts;
  parts[0] = "old";
  int count = -1;
  // Empty text gives no parts but still clears the first entry, so callers that read it without
  // looking at the count do not see an old value.
  SplitString(parts, "", count, ',');
  EXPECT_EQ(count, 0);
  EXPECT_EQ(parts[0], "");

  std::array<std::string, 3> small;
  // When the array is full, the surplus parts are dropped and the last entry holds just "3".
  SplitString(small, "1\t2\t3\t4\t5\t6", count, '\t');
  EXPECT_EQ(count, 3);
  EXPECT_EQ(small[2], "3");
  SplitString(std::span<std::string>{}, "a,b", count, ',');
  EXPECT_EQ(count, 0);
}

TEST(SplitStringBySet, SplitsAtAnyCharacterOfTheSet) {
  const TCharSet set = MakeCharSet(" ,.:");
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"12:30:", {"12", "30:"}},  // the last character never separates
      {"12:34:56.789", {"12", "34", "56", "789"}},
      {"15.12.2026", {"15", "12", "2026"}},
      {"a  b", {"a", "", "b"}},
      {"1234", {}},
      {":5", {"", "5"}},  // a first-character separator still yields the rest
      {":", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<std::string, 8> parts;
    int count = -1;
    SplitStringBySet(parts, c.text, count, set);
    EXPECT_EQ(Counted(parts, count), c.parts);
  }
  // Unlike SplitString, the last entry of a full array takes the whole unsplit rest.
  std::array<std::string, 2> two;
  int count = 0;
  SplitStringBySet(two, "1:2:3:4", count, set);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(two[0], "1");
  EXPECT_EQ(two[1], "2:3:4");
}

TEST(StrRoutines, ReplaceCharReplacesEveryOccurrence) {
  EXPECT_EQ(ReplaceChar("1,5 2,5", ',', ' '), "1 5 2 5");
  EXPECT_EQ(ReplaceChar("", ',', ' '), "");
  // The explicit length is needed because a plain literal would end at the zero byte.
  EXPECT_EQ(ReplaceChar(std::string("a\0b", 3), '\0', '0'), "a0b");
}

TEST(Conversions, StrToWordDef0KeepsTheLow16Bits) {
  // 70000 - 65536 = 4464, and -1 has all 16 low bits set. The eleven-digit number counts as
  // unreadable and gives 0, not its low bits, which would be 59391.
  const std::pair<const char*, int> cases[] = {{"70000", 4464}, {"-1", 65535}, {"abc", 0}, {"", 0},
                                               {"65535", 65535}, {"12", 12},   {"99999999999", 0}};
  for (const auto& [text, v] : cases) EXPECT_EQ(StrToWordDef0(text), v) << text;
}

TEST(Conversions, StrToFloatAnySepTakesEitherSeparatorOnce) {
  EXPECT_EQ(StrToFloatAnySep("1,5"), 1.5);
  EXPECT_EQ(StrToFloatAnySep("1.5"), 1.5);
  EXPECT_EQ(StrToFloatAnySep(",5"), 0.5);
  EXPECT_EQ(StrToFloatAnySep("-3"), -3);
  // Two separators are refused even when they differ, so a thousands separator is never accepted.
  // The last text is a well-formed number too large for a double.
  for (const char* bad : {"1,234.5", "", "abc", "1,2,3", "1e999"}) {
    EXPECT_THROW(StrToFloatAnySep(bad), EConvertError) << bad;
  }
}

TEST(Conversions, DecimalSeparatorIsPointUnlessSetToComma) {
  EXPECT_EQ(DecimalSeparator(), '.');
  SetDecimalSeparator(',');
  EXPECT_EQ(DecimalSeparator(), ',');
  EXPECT_EQ(StrToFloatAnySep("1.5"), 1.5);
  EXPECT_EQ(StrToFloatAnySep("2,5"), 2.5);
  // Controller and file texts of FloatToStrWidth keep the point.
  EXPECT_EQ(FloatToStrWidth(1.5, 0, 1), "1.5");
  // Anything but a comma here falls back to the point, which also restores the default for the
  // tests that run later.
  SetDecimalSeparator(';');
  EXPECT_EQ(DecimalSeparator(), '.');
}

TEST(Conversions, FloatToStrWidthPadsFixedText) {
  struct Case {
    double v;
    int width, decimals;
    const char* text;
  };
  // Width is a minimum: 3.14 needs four places and is not cut to two. Both -2.5 and 0.125 are
  // exact in binary, so they are true ties, and they must round away from zero to -3 and 0.13.
  const Case cases[] = {
      {3.14159, 8, 2, "    3.14"}, {3.14159, 2, 2, "3.14"},     {-2.5, 6, 0, "    -3"},
      {0.125, 0, 2, "0.13"},       {1234.5, 10, 3, "  1234.500"}, {0, 3, 0, "  0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToStrWidth(c.v, static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.decimals)),
              c.text);
  }
}

TEST(Conversions, StrToDateTimeByFormatBuildsDateAndTime) {
  // The time of day is a fraction of a day, so 12 of 24 hours is 0.5.
  TDateTime noon = 0.5;
  struct Case {
    const char* value;
    const char* format;
    TDateTime expected;
  };
  TDateTime dec15 = 0, clock = 0;
  ASSERT_TRUE(datetime::TryEncodeDate(2026, 12, 15, dec15));
  ASSERT_TRUE(datetime::TryEncodeTime(12, 34, 56, 789, clock));
  // Every refusal gives 0, which is also the value of 30 December 1899 at midnight, so the result
  // alone does not tell the two apart.
  const Case cases[] = {
      {"12:34:56.789", "hh:nn:ss.zzz", clock},
      {"12:00:00.000", "hh:nn:ss.zzz", noon},
      {"15.12.2026", "dd.mm.yyyy", dec15},
      {"31.02.2026", "dd.mm.yyyy", 0},            // no such date
      {"15.12.2026 12:34:56.789", "dd.mm.yyyy hh:nn:ss.zzz", dec15 + clock},
      {"12:34", "hh:nn:ss.zzz", 0},               // part counts differ
      {"25:00:00.000", "hh:nn:ss.zzz", 0},        // no such time
      {"ab:cd:ef.ghi", "hh:nn:ss.zzz", 0},        // bad numbers read as 0
      {"12:34:56.789", "HH:NN:SS.ZZZ", 0},        // only lower-case letters count
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(StrToDateTimeByFormat(c.value, c.format), c.expected);
  }
  // More parts than the arrays hold: no overrun, and the result is defined.
  std::string longText(5000, ':');
  longText.insert(0, "1");
  EXPECT_EQ(StrToDateTimeByFormat(longText, longText), 0);
}

// Before 30 December 1899 the day number counts backwards while the time of
// day still counts forwards: 28 December 1899, 06:00 is -2.25, not -1.75
// (which is 29 December, 18:00).  Read back, each gives its own instant.
TEST(Conversions, DatesBefore1899KeepTheirTimeOfDay) {
  struct Case {
    const char* value;
    TDateTime expected;
    datetime::Parts parts;
  };
  // On negative days the time's fraction is subtracted: 29 December is day -1 and 18:00 is 0.75,
  // which gives -1.75. In the last row, half a second past noon therefore makes the value smaller
  // still.
  const Case cases[] = {
      {"28.12.1899 06:00:00.000", -2.25, {1899, 12, 28, 6, 0, 0, 0}},
      {"29.12.1899 18:00:00.000", -1.75, {1899, 12, 29, 18, 0, 0, 0}},
      {"29.12.1899 00:00:00.000", -1.0, {1899, 12, 29, 0, 0, 0, 0}},
      {"30.12.1899 06:00:00.000", 0.25, {1899, 12, 30, 6, 0, 0, 0}},
      {"01.01.1800 12:00:00.500", -36522.5 - 500.0 / 86400000, {1800, 1, 1, 12, 0, 0, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TDateTime dt = StrToDateTimeByFormat(c.value, "dd.mm.yyyy hh:nn:ss.zzz");
    EXPECT_DOUBLE_EQ(dt, c.expected);
    const datetime::Parts p = datetime::Decode(dt);
    // Comparing vectors lets a failure print all seven fields at once.
    EXPECT_EQ(std::vector<int>({p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec}),
              std::vector<int>({c.parts.year, c.parts.month, c.parts.day, c.parts.hour, c.parts.minute,
                                c.parts.second, c.parts.msec}));
  }
}

// A time that rounds up to the next midnight moves to the next calendar day,
// also where day numbers count backwards.
TEST(Conversions, DecodeCarriesARoundedMidnightForward) {
  struct Case {
    TDateTime dt;
    int year, month, day;
  };
  // Each value is 1e-10 of a day, about 9 microseconds, short of midnight, which rounds up at
  // millisecond precision. In the first row the day must go from -1 to 0, not to -2. The third row
  // has day 0 despite its sign, so it lands on the same date as the fourth.
  const Case cases[] = {
      {-1.9999999999, 1899, 12, 30},  // 29 December, a hair before midnight
      {-2.9999999999, 1899, 12, 29},
      {-0.9999999999, 1899, 12, 31},  // 30 December (day -0), a hair before midnight
      {0.9999999999, 1899, 12, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    const datetime::Parts p = datetime::Decode(c.dt);
    // After the carry the time fields must all be zero, with no hour 24 left behind.
    EXPECT_EQ(std::vector<int>({p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec}),
              std::vector<int>({c.year, c.month, c.day, 0, 0, 0, 0}));
  }
}

}  // namespace
