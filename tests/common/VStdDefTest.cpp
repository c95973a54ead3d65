/*
 * Pins exact results of small value helpers: views onto shared storage, byte flags, word picking
 * from an answer line, unit texts and velocity rounding. The tests share no state; the later ones
 * run tables of inputs. The expected results of ScaleVelocity match rounding first and moving the
 * decimal point afterwards.
 */
#include "common/VStdDef.h"

#include <gtest/gtest.h>

#include "common/ZvTypes.h"

namespace {

TEST(AxisTypes, ArrayViewsShareTheFourValues) {
  TDV4 v = MakeDV4(1, 2, 3, 4);
  EXPECT_EQ(v.a0, (T4D{1, 2, 3, 4}));
  v.a1[3] = 9;
  EXPECT_EQ(v.r, 9);
  TDV2 p{};
  p.a[1] = 5;
  EXPECT_EQ(p.y, 5);
}

TEST(AxisTypes, AByteFlagReadsAnyNonZeroByteAsTrue) {
  TBOV4 f{};
  f[0] = true;
  EXPECT_EQ(f[0].value, 1);
  f[1].value = 0xFF;
  EXPECT_TRUE(f[1]);
  EXPECT_FALSE(f[2]);
}

}  // namespace

namespace {

// A run of blanks between words counts as one separator, so "1.5  2.5 3" has "3" as word 2. A
// negative k acts like 0, and a k past the last word gives an empty text.
TEST(GetAnswerWord, PicksTheKthBlankSeparatedWord) {
  struct Case {
    const char* answer;
    int k;
    const char* word;
  };
  const Case cases[] = {
      {"ERR 27", 0, "ERR"},
      {"ERR 27", 1, "27"},
      {"ERR 27", 2, ""},
      {"1.5  2.5 3", 1, "2.5"},
      {"1.5  2.5 3", 2, "3"},
      {"1.5  2.5 3", 3, ""},
      {"1.5000 2.0000 0.0000 0.0000", 3, "0.0000"},
      {" 12 13", 0, " 12"},  // a leading blank belongs to word 0
      {" 12 13", 1, "12"},
      {" 12 13", 2, "13"},
      {"   12    13   ", 2, "13"},
      {"a\tb c", 0, "a\tb"},  // only the blank separates
      {"word", 0, "word"},
      {"word", -3, "word"},
      {"word ", 1, ""},
      {"", 0, ""},
      {"", 1, ""},
      {"", -1, ""},
      {" ", 0, ""},
      {"    ", 0, ""},
      {"    ", 1, ""},
      {"x", 1000000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.answer << "\" k=" << c.k);
    EXPECT_EQ(GetAnswerWord(c.answer, c.k), c.word);
  }
}

TEST(AxisUnits, NamesAndBracketedUnitTexts) {
  const char* names[] = {"Ink", "\xC2\xB5m", "mm", "\xC2\xB0", "U", "nm"};
  for (int code = 0; code < 6; ++code) {
    EXPECT_EQ(DimensionName(code), names[code]);
    EXPECT_EQ(DimensionUnitStr(code), std::string("[") + names[code] + "]");
  }
  // A code past the table has an empty name, which leaves bare brackets.
  EXPECT_EQ(DimensionName(6), "");
  EXPECT_EQ(DimensionUnitStr(6), "[]");
  EXPECT_EQ(DimensionUnitStr(255), "[]");
  EXPECT_EQ(DimensionUnitStr(suMillimeter), "[mm]");
}

// The sign counts: -1.23456 keeps three decimals where 3.456 keeps two. Halves go to the even
// digit, so 4.25 gives 4.2.
TEST(VelocityScaling, RoundByMagnitudeKeepsThreeTwoOrOneDecimals) {
  const double cases[][2] = {{0.39999, 0.4},  {0.1234, 0.123}, {-5.0, -5.0},  {-1.23456, -1.235},
                             {3.456, 3.46},   {0.4, 0.4},      {4.25, 4.2},   {4.35, 4.4},
                             {12.34, 12.3},   {0.0005, 0.0},   {0.0015, 0.002}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RoundByMagnitude(c[0]), c[1]) << c[0];
}

TEST(VelocityScaling, DecimalsOfFloatCountsTheShortestText) {
  const std::pair<double, int> cases[] = {{0.125, 3}, {3.5, 1},  {12.5, 2}, {-0.12, 3},
                                          {3.0, 0},   {100, 0},  {0.1, 1},  {1e-5, 0}};
  for (const auto& [v, d] : cases) EXPECT_EQ(DecimalsOfFloat(v), d) << v;
}

TEST(VelocityScaling, ScaleVelocitySplitsIntoValueAndFactor) {
  struct Case {
    double in, vel, factor;
  };
  const Case cases[] = {
      {0.1234, 12.3, 0.01}, {0.25, 2.5, 0.1},  {3.456, 34.6, 0.1}, {0.3, 0.3, 1.0},
      {12.34, 12.3, 1.0},   {4.25, 4.2, 1.0},  {1.5, 1.5, 1.0},    {0.05, 0.5, 0.1},
      {0.005, 0.5, 0.01},   {0.0004, 0.0, 1.0}, {40.0, 40.0, 1.0},  {2.0, 2.0, 1.0},
  };
  for (const Case& c : cases) {
    // Starting at -1 makes a factor that was never written fail the comparison.
    double vel = c.in, factor = -1;
    ScaleVelocity(vel, factor);
    EXPECT_DOUBLE_EQ(vel, c.vel) << c.in;
    EXPECT_EQ(factor, c.factor) << c.in;
  }
}

}  // namespace
