/*
 * Checks number formatting and parsing by comparing exact text, so a change of a digit, sign or
 * exponent width shows up. Most tests walk a table of literal inputs and expected results, with a
 * trace naming the row, since a failed EXPECT lets the loop go on. One test instead builds its
 * expected text from std::to_chars, corrects it for ties, and also sends the value through the
 * formatter and back through the parser. The last test swaps the process locale and has to put it
 * back before it checks anything.
 */
#include "common/NumberText.h"

#include <gtest/gtest.h>

#include <bit>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <random>

#include "common/Exceptions.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row per value: the protocol's general text, the controller texts with
// four and three decimals, ExtToStrF with one decimal, fixed with 4 decimals.
struct TextCase {
  double v;
  const char* general;
  const char* ext44;
  const char* ext43;
  const char* extF1;
  const char* fixed4;
};

// In these rows a controller text keeps its digits while the plain fixed form has at most seven
// characters, the minus sign included: 1.23456 stays whole, but -1.23456 has eight and is rounded
// to -1.2346. Whole numbers follow the same pattern, so 12345678 gains decimals where 1000 does
// not.
const TextCase kTexts[] = {
    {0.5, "0.5", "0.5", "0.5", "0.5", "0.5000"},
    {1000, "1000", "1000", "1000", "1000", "1000.0000"},
    {1.23456, "1.23456", "1.23456", "1.23456", "1.2", "1.2346"},
    {1.234567, "1.234567", "1.2346", "1.235", "1.2", "1.2346"},
    {-1.23456, "-1.23456", "-1.2346", "-1.235", "-1.2", "-1.2346"},
    {12345678, "12345678", "12345678.0000", "12345678.000", "12345678", "12345678.0000"},
    // Fixed notation reaches down to 0.0001 in the protocol, to 0.00001 in
    // controller lines.
    {0.00005, "5E-5", "0.00005", "0.00005", "0.0", "0.0001"},
    {0.0001, "0.0001", "0.0001", "0.0001", "0.0", "0.0001"},
    {0.00001, "1E-5", "0.00001", "0.00001", "0.0", "0.0000"},
    {1e-6, "1E-6", "1E-0006", "1E-0006", "0.0", "0.0000"},
    {0.0000009, "9E-7", "9E-0007", "9E-0007", "0.0", "0.0000"},
    {0.000012345, "1.2345E-5", "0.0000", "0.000", "0.0", "0.0000"},
    {-0.0, "0", "0", "0", "0", "0.0000"},
    {0.0, "0", "0", "0", "0", "0.0000"},
    // Exact ties round away from zero.
    {0.03125, "0.03125", "0.03125", "0.03125", "0.0", "0.0313"},
    {12.25, "12.25", "12.25", "12.25", "12.3", "12.2500"},
    {-12.25, "-12.25", "-12.25", "-12.25", "-12.3", "-12.2500"},
    {2.5, "2.5", "2.5", "2.5", "2.5", "2.5000"},
    {-0.00001, "-1E-5", "0.0000", "0.000", "0.0", "0.0000"},  // never "-0"
    {100, "100", "100", "100", "100", "100.0000"},
    {12.5, "12.5", "12.5", "12.5", "12.5", "12.5000"},
    {-3, "-3", "-3", "-3", "-3", "-3.0000"},
    {0.1 + 0.2, "0.3", "0.3", "0.3", "0.3", "0.3000"},
    {1.25e20, "1.25E20", "1.25E0020", "1.25E020", "125000000000000000000", "1.25E0020"},
    {1e15, "1E15", "1E0015", "1E0015", "1000000000000000", "1E0015"},
    {999999999999999.0, "999999999999999", "999999999999999.0000", "999999999999999.000", "999999999999999",
     "999999999999999.0000"},
    {123456.123456789, "123456.123456789", "123456.1235", "123456.123", "123456.1", "123456.1235"},
    {kInf, "INF", "INF", "INF", "INF", "INF"},
    {-kInf, "-INF", "-INF", "-INF", "-INF", "-INF"},
    {kNaN, "NAN", "NAN", "NAN", "NAN", "NAN"},
};

TEST(NumberText, GeneralControllerAndFixedFormsOfEachValue) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.general);
    EXPECT_EQ(numtext::General(c.v), c.general);
    EXPECT_EQ(ExtToStr44(c.v), c.ext44);
    EXPECT_EQ(ExtToStr43(c.v), c.ext43);
    EXPECT_EQ(ExtToStrF(c.v, 1), c.extF1);
    EXPECT_EQ(numtext::Fixed(c.v, 4), c.fixed4);
  }
}

// The decimals are padded only when there is a fraction: 0.5 with six gives 0.500000, 3.0 with six
// just 3. As 2.25 is an exact binary tie, its row tells rounding away from zero (2.3) from
// rounding to even (2.2).
TEST(NumberText, ExtToStrFWritesWholeValuesWithoutDecimals) {
  EXPECT_EQ(ExtToStrF(2.0, 4), "2");
  EXPECT_EQ(ExtToStrF(100.0, 8), "100");
  EXPECT_EQ(ExtToStrF(2.25, 1), "2.3");
  EXPECT_EQ(ExtToStrF(0.5, 6), "0.500000");
  EXPECT_EQ(ExtToStrF(0.125, 8), "0.12500000");
  EXPECT_EQ(ExtToStrF(3.0, 6), "3");
}

TEST(NumberText, FixedFormsRoundToPrecisionAndDecimals) {
  struct Case {
    double v;
    int decimals, precision;
    const char* text;
  };
  // Precision limits the significant digits before the decimals are applied, and zero lifts the
  // limit. For 0.1 with 20 decimals, precision 15 first rounds to 0.100000000000000 and zeros fill
  // the rest, while precision 0 shows the stored binary value.
  const Case cases[] = {
      {4.0, 4, 8, "4.0000"},
      {1.5, 4, 8, "1.5000"},
      {123456789.5, 4, 8, "1.2345679E0008"},  // more integer digits than the precision
      {1234.56789, 4, 8, "1234.5679"},
      {9.99995, 4, 15, "10.0000"},         // the double lies above the tie
      {0.125, 2, 15, "0.13"},
      {0.375, 2, 0, "0.38"},
      {-0.004, 2, 15, "0.00"},
      {0.1, 20, 0, "0.10000000000000000555"},  // no cap: the exact binary value
      {0.1, 20, 15, "0.10000000000000000000"},
      {3.14159, 0, 15, "3"},
      {2.5, 0, 15, "3"},
      {-2.5, 0, 15, "-3"},
      {1180591620717411303424.0, 2, 0, "1180591620717411303424.00"},  // 2^70
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numtext::Fixed(c.v, c.decimals, c.precision), c.text);
  }
  EXPECT_EQ(numtext::Fixed(1.5, 2, 15, ','), "1,50");
}

// Fifteen significant digits are kept and trailing zeros dropped: the smallest normal double,
// 2.2250738585072014E-308, rounds to 2.22507385850720 and loses its last zero. The double nearest
// to 1e23 lies just below it and has to round back up.
TEST(NumberText, SmallestAndLargestDoublesKeepTheirDigits) {
  EXPECT_EQ(numtext::General(5e-324), "4.94065645841247E-324");
  EXPECT_EQ(numtext::General(std::numeric_limits<double>::max()), "1.79769313486232E308");
  EXPECT_EQ(numtext::General(std::numeric_limits<double>::min()), "2.2250738585072E-308");
  EXPECT_EQ(numtext::General(1e23), "1E23");
}

// The rounding agrees with the standard library's correctly rounded
// conversions, except that exact ties go away from zero; a fixed seed keeps
// the run repeatable.
TEST(NumberText, AgreesWithCorrectlyRoundedConversionsOnRandomValues) {
  std::mt19937_64 rng(20261216);
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_int_distribution<int> decimals(0, 12);
  char buf[512];
  int checked = 0;
  while (checked < 20000) {
    double v = std::bit_cast<double>(bits(rng));
    // The upper bound keeps the text to 31 integer digits and at most 13 decimals, well inside
    // buf. The lower bound also shuts out zero, for which the halving loop below would not end.
    if (!std::isfinite(v) || std::fabs(v) > 1e30 || std::fabs(v) < 1e-30) continue;
    ++checked;
    int d = decimals(rng);
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
    std::string expected(buf, r.ptr);
    // An exact tie (exactly d+1 binary-exact decimals, the last a 5) goes
    // away from zero: cut the exact text and carry one into the last digit.
    int exp2 = 0;
    // The 53-bit fraction scaled by 2^53 is a whole number, so v equals m * 2^e without loss. Once
    // halving leaves m odd, a negative e means exactly -e decimals: 0.125 ends as m = 1, e = -3.
    auto m = static_cast<std::int64_t>(std::ldexp(std::frexp(v, &exp2), 53));
    int e = exp2 - 53;
    for (; m % 2 == 0; m /= 2) ++e;
    // to_chars sends ties to the even digit, so only these values need correcting; 0.125 is a tie
    // for d = 2 alone.
    if (e < 0 && -e == d + 1) {
      r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d + 1);
      // Cutting the final 5 truncates toward zero, 0.125 becoming 0.12. With d == 0 the decimal
      // point goes too, so 2.5 leaves 2.
      expected.assign(buf, r.ptr - (d == 0 ? 2 : 1));
      std::size_t i = expected.size();
      // Adds one to the last digit, working leftwards: 0.12 becomes 0.13, and a 9 turns to 0 and
      // passes the carry on. If the digits run out, a 1 goes in front but behind any sign, so 9
      // becomes 10 and -9 becomes -10.
      while (i > 0) {
        char& c = expected[--i];
        if (c == '.') continue;
        if (c == '-') {
          expected.insert(i + 1, 1, '1');
          break;
        }
        if (c != '9') {
          ++c;
          break;
        }
        c = '0';
        if (i == 0) expected.insert(0, 1, '1');
      }
    }
    std::string got = numtext::Fixed(v, d, 0);
    // to_chars keeps the sign of a negative value that rounds to zero, as in -0.00, while Fixed
    // drops it. The comparison yields 0 or 1, used as the number of characters to erase.
    if (expected.find_first_not_of("-0.") == std::string::npos) expected.erase(0, expected[0] == '-');
    ASSERT_EQ(got, expected) << v << " decimals " << d;
    double back = 0;
    // Seventeen significant digits identify every double, so the value read back must be equal,
    // not merely close.
    ASSERT_TRUE(numtext::TryParseFloat(numtext::General(v, {17, 0, -4, '.'}), back));
    ASSERT_EQ(back, v);
  }
}

TEST(NumberText, IntegerAndHexadecimalTexts) {
  EXPECT_EQ(numtext::Int(-42), "-42");
  // The magnitude of this value does not fit in int64, so simply negating it before writing the
  // digits would overflow.
  EXPECT_EQ(numtext::Int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(numtext::UInt(4294967295u), "4294967295");
  EXPECT_EQ(numtext::Hex(0x1A2B, 4), "1A2B");
  EXPECT_EQ(numtext::Hex(0xAB, 4), "00AB");
  EXPECT_EQ(numtext::Hex(0xFFFFF, 5), "FFFFF");
  EXPECT_EQ(numtext::Hex(0, 1), "0");
}

TEST(NumberText, RoundHalfToEvenGoesToTheEvenNeighbour) {
  const double cases[][2] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4}, {42.5, 42}, {2.4, 2}, {2.6, 3}};
  for (const auto& c : cases) EXPECT_EQ(numtext::RoundHalfToEven(c[0]), c[1]) << c[0];
}

TEST(NumberText, FloatParserAcceptsCompleteNumbersOnly) {
  struct Case {
    const char* text;
    char sep;
    bool ok;
    double v;
  };
  // Only the given separator counts as the decimal mark, so 1.5 fails when that is a comma. Spaces
  // around the number are skipped but a carriage return is not, and overflow fails where underflow
  // yields zero.
  const Case cases[] = {
      {"1.5", '.', true, 1.5},
      {"  -1.5  ", '.', true, -1.5},
      {"+2", '.', true, 2},
      {".5", '.', true, 0.5},
      {"5.", '.', true, 5},
      {"1e3", '.', true, 1000},
      {"1.25E-2", '.', true, 0.0125},
      {"1,5", ',', true, 1.5},
      {"1e-400", '.', true, 0},  // below the smallest double: zero
      {"", '.', false, 0},
      {"   ", '.', false, 0},
      {"abc", '.', false, 0},
      {"1,5", '.', false, 0},
      {"1.5", ',', false, 0},
      {"1.2.3", '.', false, 0},
      {"1,234.5", '.', false, 0},
      {"1e", '.', false, 0},
      {"e5", '.', false, 0},
      {".", '.', false, 0},
      {"-", '.', false, 0},
      {"1e400", '.', false, 0},  // overflow
      {"INF", '.', false, 0},
      {"NAN", '.', false, 0},
      {"0x10", '.', false, 0},
      {"1.5\r", '.', false, 0},
      {"1 5", '.', false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -99;
    EXPECT_EQ(numtext::TryParseFloat(c.text, v, c.sep), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.v);
    }
    if (!c.ok) {
      EXPECT_THROW(numtext::ParseFloat(c.text, c.sep), EConvertError);
    }
  }
}

TEST(NumberText, TextsReadBackToTheSameValue) {
  for (double v : {0.1, 1.0 / 3, 123456.789, -2.5e-7, 6.02214076e23}) {
    EXPECT_EQ(numtext::ParseFloat(numtext::General(v, {17, 0, -4, '.'})), v);
  }
}

TEST(NumberText, IntegerParserTakesDecimalAndDollarHexadecimal) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t v;
  };
  // Spaces may lead but not trail. A dollar text may fill all 32 bits, so $FFFFFFFF reads as -1
  // although decimal 2147483648 is out of range; $100000000 needs a 33rd bit and fails.
  const Case cases[] = {
      {"42", true, 42},
      {"-42", true, -42},
      {"+7", true, 7},
      {"  12", true, 12},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"$FFFFF", true, 0xFFFFF},
      {"$FFFFFFFF", true, -1},
      {"-$10", true, -16},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"12 ", false, 0},
      {"1.5", false, 0},
      {"abc", false, 0},
      {"0x10", false, 0},
      {"$G1", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t v = -99;
    EXPECT_EQ(numtext::TryParseInt(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.v);
    }
    if (!c.ok) {
      EXPECT_THROW(numtext::ParseInt(c.text), EConvertError);
    }
    EXPECT_EQ(numtext::ParseIntDef(c.text, 7), c.ok ? c.v : 7);
  }
  // The type of the target sets the range, and a negative text for an unsigned target is refused,
  // not wrapped.
  std::int64_t big = 0;
  EXPECT_TRUE(numtext::TryParseInt("-9223372036854775808", big));
  EXPECT_EQ(big, std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(numtext::TryParseInt("9223372036854775808", big));
  std::uint32_t u = 0;
  EXPECT_TRUE(numtext::TryParseInt("4294967295", u));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_FALSE(numtext::TryParseInt("4294967296", u));
  EXPECT_FALSE(numtext::TryParseInt("-1", u));
}

TEST(NumberText, BooleanTextsAreNumbersOrTheWords) {
  struct Case {
    const char* text;
    bool ok, v;
  };
  const Case cases[] = {{"0", true, false}, {"1", true, true},      {"-1", true, true},
                        {"2", true, true},  {"True", true, true},   {"FALSE", true, false},
                        {"yes", false, false}, {"", false, false}, {"tru", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from the opposite value exposes a success that leaves v unwritten.
    bool v = !c.v;
    EXPECT_EQ(numtext::TryParseBool(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.v);
    }
  }
}

// A locale whose decimal point is "," and which groups thousands, as a German
// host would have.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character has the value 3, a group size; it is not the digit.
  std::string do_grouping() const override { return "\3"; }
};

TEST(NumberText, TheProcessLocaleNeverReachesTheTexts) {
  // The new locale owns the facet and deletes it with the last reference, so no delete appears
  // here.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  std::string general = numtext::General(1234.5);
  std::string ext = ExtToStr44(1.234567);
  std::string fixed = numtext::Fixed(12345678.25, 2);
  double parsed = 0;
  bool parsedOk = numtext::TryParseFloat("1234.5", parsed);
  bool commaOk = numtext::TryParseFloat("1234,5", parsed);
  // Restored before the checks, so that failure output and later tests run under the earlier
  // locale.
  std::locale::global(previous);
  EXPECT_EQ(general, "1234.5");
  EXPECT_EQ(ext, "1.2346");
  EXPECT_EQ(fixed, "12345678.25");
  EXPECT_TRUE(parsedOk);
  EXPECT_FALSE(commaOk);
}

}  // namespace
