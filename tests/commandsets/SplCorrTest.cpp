// The cubic splines and the per-axis spline correction tables: values on
// knots, between knots and outside the table, polynomials reproduced, and
// tables that cannot be used.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "commandsets/PolySpl.h"
#include "commandsets/SplCorr.h"
#include "common/NumberText.h"
#include "platform/ProfileFile.h"

namespace spl_corr_test {

// The points keep the order of xs, unsorted and unchecked, since the refusal test passes falling
// and NaN values through here.
TArr2D Sampled(double (*f)(double), const std::vector<double>& xs) {
  TArr2D pts;
  for (double x : xs) {
    TDV2 p{};
    p.x = x;
    p.y = f(x);
    pts.push_back(p);
  }
  return pts;
}

// Degree 3 is the highest that a cubic spline can reproduce exactly; the two lower degrees must
// come back as well.
double Cubic(double x) { return 0.5 * x * x * x - 2 * x * x + 3 * x + 1; }
double Parabola(double x) { return x * x - 3 * x; }
double Line(double x) { return 2 * x + 1; }

std::optional<double> ValueAt(const T_PolySpline& s, double x0) {
  double y = -12345;
  if (!s.GetSplVal(x0, y)) {
    EXPECT_EQ(y, -12345) << "a position without value leaves y0 alone";
    return std::nullopt;
  }
  return y;
}

// ---- splines ------------------------------------------------------------------

struct PolyCase {
  const char* name;
  double (*f)(double);
  // In strictly ascending order and at least three of them, as the spline gives no values for
  // fewer.
  std::vector<double> knots;
  std::vector<double> at;  // positions inside, where the curve must be f itself
};

class PolySplineReproduces : public testing::TestWithParam<PolyCase> {};

TEST_P(PolySplineReproduces, ThePolynomialThroughItsPoints) {
  const PolyCase& c = GetParam();
  const T_PolySpline s(Sampled(c.f, c.knots), static_cast<int>(c.knots.size()));
  // n counts the intervals, one fewer than the points.
  EXPECT_EQ(s.n, static_cast<int>(c.knots.size()) - 1);
  // A missing value turns into NaN, which fails either comparison, so no separate check for it is
  // needed.
  for (double k : c.knots) EXPECT_DOUBLE_EQ(ValueAt(s, k).value_or(NAN), c.f(k)) << "knot " << k;
  for (double x : c.at) EXPECT_NEAR(ValueAt(s, x).value_or(NAN), c.f(x), 1e-12) << "at " << x;
}

// The not-a-knot condition makes the first two intervals share one cubic, and likewise the last
// two. With four points that leaves a single cubic, with three the parabola through them.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolySplineReproduces,
    testing::Values(
        // Not-a-knot ends make a cubic come back exactly, uneven spacing or not.
        PolyCase{"cubic_five_uneven_points", Cubic, {0, 1, 2.5, 4, 6}, {0.3, 1.7, 3.9, 5.99}},
        PolyCase{"cubic_four_points", Cubic, {-1, 0.5, 2, 3}, {-0.9, 0, 1.25, 2.75}},
        PolyCase{"cubic_many_points", Cubic, {-3, -2, -1.5, 0, 0.1, 1, 2, 4, 7, 8}, {-2.2, 0.05, 3.3, 7.9}},
        PolyCase{"parabola_three_points", Parabola, {0, 1, 3}, {0.5, 2, 2.9}},
        PolyCase{"straight_line", Line, {0, 10, 20, 30}, {1.25, 15, 29.5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PolySpline, ValueOnlyBetweenTheFirstAndTheLastPoint) {
  const T_PolySpline s(Sampled(Line, {0, 10, 20, 30}), 4);
  EXPECT_TRUE(ValueAt(s, 0).has_value());
  EXPECT_TRUE(ValueAt(s, 30).has_value());
  EXPECT_FALSE(ValueAt(s, -1e-9).has_value());
  EXPECT_FALSE(ValueAt(s, 30.000001).has_value());
  EXPECT_FALSE(ValueAt(s, NAN).has_value());
  EXPECT_FALSE(ValueAt(s, INFINITY).has_value());

  // Two points would fix a straight line, yet the spline gives no value even at 5, between them.
  // Constructing it is no error, nor is it with no points at all.
  const T_PolySpline two(Sampled(Line, {0, 10}), 2);
  EXPECT_FALSE(ValueAt(two, 5).has_value());
  const T_PolySpline none({}, 0);
  EXPECT_FALSE(ValueAt(none, 0).has_value());
  // A count beyond the points given takes the points there are.
  const T_PolySpline clamped(Sampled(Line, {0, 10, 20}), 99);
  // Three points make two intervals, whatever the count of 99 says.
  EXPECT_EQ(clamped.n, 2);
}

TEST(PolySpline, RefusesPointsItCannotInterpolate) {
  const std::vector<std::vector<double>> bad = {
      {0, 10, 10, 20},                     // equal neighbours: an interval of width 0
      {0, 20, 10, 30},                     // falling
      {0, 10, NAN, 30},                    // no number
      {-1.5e308, -1e308, 1e308, 1.5e308},  // an interval wider than a double holds
  };
  for (const auto& xs : bad) {
    EXPECT_THROW(T_PolySpline(Sampled(Line, xs), 4), Exception) << xs[1] << " " << xs[2];
  }
}

// ---- correction tables -----------------------------------------------------------

platform::ProfileText Ini(const std::string& text) { return platform::ProfileText::FromBytes(text); }

// The worked table: the first number is the position to command, the second
// the nominal one.
const char* const kWorked = "[CorrTblX]\r\nCount=4\r\n1=0 0\r\n2=10 10.01\r\n3=20 20.02\r\n4=30 30.03\r\n";

// Corr turns a nominal position into the one to command, Soll the other way round.
enum class Dir { Corr, Soll };
struct PosCase {
  const char* name;
  Dir dir;
  int32_t axis;
  double pos;
  double expected;
};

class SplCorrWorked : public testing::TestWithParam<PosCase> {};

TEST_P(SplCorrWorked, GivesThePositionOfTheTable) {
  const PosCase& c = GetParam();
  const TSplCorr t(Ini(kWorked));
  const double got = c.dir == Dir::Corr ? t.GetCorrPos(c.axis, c.pos) : t.GetSollPos(c.axis, c.pos);
  EXPECT_NEAR(got, c.expected, 1e-9);
}

// Each nominal position is 1.001 times the one to command, so 15.015 / 1.001 = 15. Both ends of
// the table belong to it. Just outside, the position comes back unchanged: -0.001 stays, where
// extending the curve would give about -0.000999. Axis 2, which has no table, also passes the
// position through, but the axis numbers 0 and 5 give 0.
INSTANTIATE_TEST_SUITE_P(Cases, SplCorrWorked,
                         testing::Values(PosCase{"between_knots_to_command", Dir::Corr, 1, 15.015, 15},
                                         PosCase{"between_knots_nominal", Dir::Soll, 1, 15, 15.015},
                                         PosCase{"on_a_knot", Dir::Corr, 1, 20.02, 20},
                                         PosCase{"first_entry", Dir::Corr, 1, 0, 0},
                                         PosCase{"last_entry", Dir::Corr, 1, 30.03, 30},
                                         PosCase{"last_entry_nominal", Dir::Soll, 1, 30, 30.03},
                                         PosCase{"just_below_the_table", Dir::Corr, 1, -0.001, -0.001},
                                         PosCase{"just_above_the_table", Dir::Corr, 1, 30.031, 30.031},
                                         PosCase{"axis_without_table", Dir::Corr, 2, 15.015, 15.015},
                                         PosCase{"axis_0", Dir::Corr, 0, 15, 0},
                                         PosCase{"axis_5", Dir::Soll, 5, 15, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplCorr, OnlyTheAxesWithASectionAreCorrected) {
  // Names without regard to case; the entries may lie around the "=".
  const TSplCorr t(Ini("[corrtblz]\r\nCOUNT = 4\r\n1 = 0 0\r\n2 = 1 2\r\n3 = 2 4\r\n4 = 3 6\r\n"));
  // Nominal is twice the position to command, so 3 becomes 1.5, and the next line goes back.
  EXPECT_NEAR(t.GetCorrPos(3, 3), 1.5, 1e-12);
  EXPECT_NEAR(t.GetSollPos(3, 1.5), 3, 1e-12);
  for (int32_t axis : {1, 2, 4}) EXPECT_EQ(t.GetCorrPos(axis, 3), 3);
  // The arrays start at 0, so the axis number less one is the index: Z is axis 3 and slot 2.
  EXPECT_EQ(t.CorrPosSpl[0], nullptr);
  EXPECT_NE(t.CorrPosSpl[2], nullptr);
}

TEST(SplCorr, CubicTableIsFollowedBetweenItsEntries) {
  // Nominal positions 0..5, positions to command on a rising cubic.
  std::string text = "[CorrTblA]\r\nCount=6\r\n";
  for (int k = 1; k <= 6; ++k) {
    const double q = k - 1;
    text += numtext::Int(k) + "=" + numtext::General(q + 0.001 * q * q * q) + " " + numtext::General(q) + "\r\n";
  }
  const TSplCorr t(Ini(text));
  // The position to command is a cubic in q, which a not-a-knot spline follows exactly; at 2.25 it
  // is 2.25 + 0.001 * 11.390625 = 2.261390625. The inverse curve is no polynomial, so GetSollPos
  // is not held to this tolerance.
  for (double q : {0.5, 2.25, 4.9}) EXPECT_NEAR(t.GetCorrPos(4, q), q + 0.001 * q * q * q, 1e-12) << q;
}

struct BadTable {
  const char* name;
  // The last line needs its line break, because the header of [CorrTblY] is appended straight
  // after it.
  const char* section;  // the body of [CorrTblX]
  const char* error;    // a part of ESplCorrInit's message, or null: the axis stays uncorrected
};

class SplCorrBad : public testing::TestWithParam<BadTable> {};

TEST_P(SplCorrBad, IsRefusedOrLeftUncorrected) {
  const BadTable& c = GetParam();
  const std::string text =
      std::string("[CorrTblX]\r\n") + c.section + "[CorrTblY]\r\nCount=4\r\n1=0 0\r\n2=1 1\r\n3=2 2\r\n4=3 3\r\n";
  // An ESplCorrInit ends the whole construction, even though the Y table is good; an entry that
  // cannot be read costs only its own axis.
  if (c.error) {
    try {
      TSplCorr t(Ini(text));
      FAIL() << "no error";
    } catch (const ESplCorrInit& e) {
      EXPECT_NE(e.Message().find(c.error), std::string::npos) << e.Message();
      EXPECT_STREQ(e.ClassName(), "ESplCorrInit");
    }
    return;
  }
  const TSplCorr t(Ini(text));
  EXPECT_EQ(t.CorrPosSpl[0], nullptr);
  EXPECT_EQ(t.SollPosSpl[0], nullptr);
  // Neither direction may keep a part of the table, even where the entries before the bad one were
  // good.
  EXPECT_TRUE(t.CorrPosTbl[0].empty() && t.SollPosTbl[0].empty());
  EXPECT_EQ(t.GetCorrPos(1, 1.5), 1.5);
  EXPECT_NE(t.CorrPosSpl[1], nullptr) << "the other axis still loads";
}

// A count that is missing or no integer is treated like one that is too small. Both columns must
// rise, because a spline is built in each direction: 0 2 1 3 is refused in either column. A
// missing entry, a comma, a lone number or 1e999 leaves the axis uncorrected without an error;
// with a count of two billion the missing entry 5 does the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplCorrBad,
    testing::Values(
        BadTable{"count_missing", "1=0 0\r\n2=1 1\r\n3=2 2\r\n4=3 3\r\n", "TblCount <= 3"},
        BadTable{"count_no_integer", "Count=four\r\n1=0 0\r\n2=1 1\r\n3=2 2\r\n4=3 3\r\n", "TblCount <= 3"},
        BadTable{"count_3", "Count=3\r\n1=0 0\r\n2=1 1\r\n3=2 2\r\n", "TblCount <= 3"},
        BadTable{"one_point", "Count=1\r\n1=0 0\r\n", "TblCount <= 3"},
        BadTable{"unsorted_nominal", "Count=4\r\n1=0 0\r\n2=1 2\r\n3=2 1\r\n4=3 3\r\n", "not strictly ascending"},
        BadTable{"unsorted_to_command", "Count=4\r\n1=0 0\r\n2=2 1\r\n3=1 2\r\n4=3 3\r\n", "not strictly ascending"},
        BadTable{"equal_neighbours", "Count=4\r\n1=0 0\r\n2=1 1\r\n3=1 1\r\n4=3 3\r\n", "not strictly ascending"},
        BadTable{"too_wide_for_a_double",
                 "Count=4\r\n1=-1.5e308 -1.5e308\r\n2=-1e308 -1e308\r\n3=1e308 1e308\r\n4=1.5e308 1.5e308\r\n",
                 "CorrTblX"},
        BadTable{"entry_missing", "Count=4\r\n1=0 0\r\n2=1 1\r\n4=3 3\r\n", nullptr},
        BadTable{"comma_separator", "Count=4\r\n1=0 0\r\n2=1,5 1,5\r\n3=2 2\r\n4=3 3\r\n", nullptr},
        BadTable{"one_number", "Count=4\r\n1=0 0\r\n2=1\r\n3=2 2\r\n4=3 3\r\n", nullptr},
        BadTable{"number_too_large", "Count=4\r\n1=0 0\r\n2=1e999 1\r\n3=2 2\r\n4=3 3\r\n", nullptr},
        // Read entry by entry: nothing is set aside for two billion entries.
        BadTable{"count_far_beyond_the_entries", "Count=2000000000\r\n1=0 0\r\n2=1 1\r\n3=2 2\r\n4=3 3\r\n", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplCorr, EntriesBeyondTheCountAreNotRead) {
  // Entry 5 would break the ascending order, 2 after 3, so reading it would end the construction
  // with an error.
  const TSplCorr t(Ini("[CorrTblX]\r\nCount=4\r\n1=0 0\r\n2=1 1\r\n3=2 2\r\n4=3 3\r\n5=2 9\r\n"));
  EXPECT_EQ(t.CorrPosTbl[0].size(), 4u);
  EXPECT_NEAR(t.GetCorrPos(1, 2.5), 2.5, 1e-12);
}

}  // namespace spl_corr_test
