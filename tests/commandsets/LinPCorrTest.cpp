// The XY grid correction: positions inside and outside the grid, the
// bilinear interpolation, offsets, spacings without an exact binary form,
// the notice for a position outside, and faulty tables.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "commandsets/LinPCorr.h"
#include "common/NumberText.h"
#include "platform/Notice.h"
#include "platform/ProfileFile.h"

namespace {

using numtext::General;

struct Grid {
  int nx, ny;
  double dist;
  double offX = 0, offY = 0;
};

// The options of g, and every grid point listed with the position f gives.
std::string GridFile(const Grid& g, const std::function<TDV2(double, double)>& f, const std::string& extra = "") {
  std::string s = "[Options]\r\nCorrectionXY=1\r\nXCount=" + numtext::Int(g.nx) + "\r\nYCount=" + numtext::Int(g.ny) +
                  "\r\nXDistance=" + General(g.dist) + "\r\nYDistance=" + General(g.dist) +
                  "\r\nXOffset=" + General(g.offX) + "\r\nYOffset=" + General(g.offY) + "\r\n[CorrTbl]\r\n";
  for (int ix = 0; ix < g.nx; ++ix) {
    for (int iy = 0; iy < g.ny; ++iy) {
      const double x = g.offX + ix * g.dist, y = g.offY + iy * g.dist;
      const TDV2 c = f(x, y);
      s += General(x) + " " + General(y) + "=" + General(c.x) + " " + General(c.y) + "\r\n";
    }
  }
  return s + extra;
}

TDV2 P(double x, double y) {
  TDV2 p{};
  p.x = x;
  p.y = y;
  return p;
}

// A constant shift keeps the expected result simple: between corners that are all shifted alike,
// interpolating and extrapolating both give the position plus the shift. The lambda copies sx and
// sy, so it can outlive the call.
std::function<TDV2(double, double)> Shift(double sx, double sy) {
  return [=](double x, double y) { return P(x + sx, y + sy); };
}

TLinPCorrXY Load(const std::string& text, const std::string& name = "grid.ini") {
  return TLinPCorrXY(platform::ProfileText::FromBytes(text), name);
}

// Records the notices instead of showing them.
class LinPCorr : public testing::Test {
 protected:
  void SetUp() override {
    // The lambda holds this, so the sink may stay installed only as long as the fixture lives; the
    // one before it is kept for TearDown.
    previous_ = platform::SetNoticeSink(
        [this](const std::string& caption, const std::string& text) { notices_.push_back(caption + "|" + text); });
  }
  void TearDown() override { platform::SetNoticeSink(previous_); }
  // Once every notice raised has reached the sink.
  const std::vector<std::string>& Notices() {
    // A notice may reach the sink after the call that raised it has returned, so tests look at
    // notices_ through here; a count taken without the flush could come too early.
    EXPECT_TRUE(platform::FlushNotices(10000));
    return notices_;
  }

 private:
  std::vector<std::string> notices_;
  platform::NoticeSink previous_;
};

// ---- positions ---------------------------------------------------------------------

struct PosCase {
  const char* name;
  Grid grid;
  double sx, sy;  // the table's shift
  TDV2 pos;
  bool inside;
};

class LinPCorrPos : public LinPCorr, public testing::WithParamInterface<PosCase> {};

TEST_P(LinPCorrPos, InsideIsShiftedOutsideStays) {
  const PosCase& c = GetParam();
  TLinPCorrXY t = Load(GridFile(c.grid, Shift(c.sx, c.sy)));
  TDV2 p = c.pos;
  EXPECT_EQ(t.GetCorrPos(p), c.inside);
  if (c.inside) {
    EXPECT_NEAR(p.x, c.pos.x + c.sx, 1e-9);
    EXPECT_NEAR(p.y, c.pos.y + c.sy, 1e-9);
    EXPECT_TRUE(Notices().empty());
  } else {
    // Bytes are compared because NaN is unequal to itself: for the position (NAN, 5) a comparison
    // of values would fail even when nothing was changed.
    EXPECT_EQ(std::memcmp(&p, &c.pos, sizeof p), 0);
    EXPECT_EQ(Notices().size(), 1u);
  }
}

// There is one cell fewer than points: three points at spacing 10 give cells 0 and 1 on an axis.
// For (5, 15) the indices are 0 and 1, both fractions 0.5, and the result is (5.1, 15.2). At 20
// the index is 2 and no further corner exists, so the position is outside. A spacing of -10 puts
// (-15, -5) into cell (1, 0), since -15 / -10 = 1.5. With offset 100, X = 85 gives -1.5, cut to
// -1, which is outside.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinPCorrPos,
    testing::Values(PosCase{"two_by_two_origin", {2, 2, 10}, 0.1, 0.2, P(0, 0), true},
                    PosCase{"two_by_two_below_the_spacing", {2, 2, 10}, 0.1, 0.2, P(9.999, 9.999), true},
                    PosCase{"two_by_two_at_the_spacing", {2, 2, 10}, 0.1, 0.2, P(10, 0), false},
                    PosCase{"three_by_three_worked", {3, 3, 10}, 0.1, 0.2, P(5, 15), true},
                    PosCase{"three_by_three_below_20", {3, 3, 10}, 0.1, 0.2, P(19.99, 19.99), true},
                    PosCase{"last_grid_line_x", {3, 3, 10}, 0.1, 0.2, P(20, 5), false},
                    PosCase{"last_grid_line_y", {3, 3, 10}, 0.1, 0.2, P(5, 20), false},
                    // Truncation toward zero: less than one spacing below is cell 0,
                    // extrapolated with a negative fraction.
                    PosCase{"just_below_the_offset", {3, 3, 10}, 0.1, 0.2, P(-0.5, 5), true},
                    PosCase{"one_spacing_below", {3, 3, 10}, 0.1, 0.2, P(-10, 5), false},
                    PosCase{"with_offsets", {2, 2, 10, 100, 200}, 1, 2, P(105, 205), true},
                    PosCase{"below_the_offsets", {2, 2, 10, 100, 200}, 1, 2, P(85, 205), false},
                    PosCase{"negative_spacing", {3, 3, -10}, 0.5, 0.5, P(-15, -5), true},
                    PosCase{"no_number", {3, 3, 10}, 0.1, 0.2, P(NAN, 5), false},
                    PosCase{"beyond_any_integer", {3, 3, 10}, 0.1, 0.2, P(1e300, 5), false},
                    PosCase{"infinite", {3, 3, 10}, 0.1, 0.2, P(INFINITY, 5), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinPCorr, EachComponentInterpolatesAlongBothAxes) {
  // Left corners command Y 0, right corners Y 1; X as listed, one corner off.
  const std::string text =
      "[Options]\r\nCorrectionXY=1\r\nXCount=2\r\nYCount=2\r\nXDistance=10\r\nYDistance=10\r\n"
      "[CorrTbl]\r\n0 0=0 0\r\n0 10=0 0\r\n10 0=10 1\r\n10 10=12 1\r\n";
  TLinPCorrXY t = Load(text);
  // The fractions are 0.25 along X and 0.5 along Y. The commanded Y does not change along an edge,
  // so only the X fraction counts: 0.25 * 1 = 0.25.
  TDV2 p = P(2.5, 5);
  ASSERT_TRUE(t.GetCorrPos(p));
  EXPECT_DOUBLE_EQ(p.y, 0.25);
  EXPECT_DOUBLE_EQ(p.x, 0.75 * 0 + 0.25 * 11);  // the right edge halfway up commands 11
  p = P(10 - 1e-3, 10 - 1e-3);
  ASSERT_TRUE(t.GetCorrPos(p));
  // Both fractions are 0.9999. The left corners command X 0 and drop out, which leaves the lower
  // right corner with 10 and the upper right one with 12.
  EXPECT_NEAR(p.x, 0.0001 * 0.9999 * 10 + 0.9999 * 0.9999 * 12, 1e-9);
}

// 0.1 has no exact binary form: 0.3 / 0.1 is just below 3.  A table line for
// 0.3 must still fill grid point 3, not overwrite point 2.
TEST_F(LinPCorr, SpacingWithoutExactBinaryFormFillsEveryGridPoint) {
  TLinPCorrXY t = Load(GridFile({5, 5, 0.1, 1000, 0}, Shift(0.01, 0.02)));
  for (int i = 0; i < 5; ++i) {
    // The table holds the listed position plus the offset: for i = 3 the file lists 1000.31 and
    // the entry is 2000.31. The results below carry the offset only once, so GetCorrPos has to
    // take one off again.
    EXPECT_NEAR(t.FCorrTbl[i][i].x, 1000 + 0.1 * i + 0.01 + 1000, 1e-9) << i;
    EXPECT_NEAR(t.FCorrTbl[i][i].y, 0.1 * i + 0.02, 1e-9) << i;
  }
  TDV2 p = P(1000.25, 0.35);
  ASSERT_TRUE(t.GetCorrPos(p));
  EXPECT_NEAR(p.x, 1000.26, 1e-9);
  EXPECT_NEAR(p.y, 0.37, 1e-9);
  // A point on the last grid line is outside, however the spacing rounds.
  p = P(1000.4, 0.1);
  EXPECT_FALSE(t.GetCorrPos(p));
  // A grid point before the last line is inside. Whether rounding puts the X index at 2 with a
  // fraction near 1 or at 3 with one near 0, the result is the same.
  p = P(1000.3, 0.3);
  ASSERT_TRUE(t.GetCorrPos(p));
  EXPECT_NEAR(p.x, 1000.31, 1e-9);
}

TEST_F(LinPCorr, OutsideTellsTheUserWithoutWaiting) {
  TLinPCorrXY t = Load(GridFile({3, 3, 10, 1.5, -2}, Shift(0, 0)));
  std::vector<std::string> routed;
  t.OnNotice = [&](const std::string& s) { routed.push_back(s); };
  TDV2 p = P(21.5, 3);
  EXPECT_FALSE(t.GetCorrPos(p));
  // Offsets, distances from them, and the grid indices.
  EXPECT_EQ(Notices(), std::vector<std::string>{"Zelvo4|1.50 -2.00 20.00 5.00 2 0"});
  EXPECT_EQ(routed, std::vector<std::string>{"1.50 -2.00 20.00 5.00 2 0"});
  p = P(-20, -10);
  EXPECT_FALSE(t.GetCorrPos(p));
  // No flush comes before this line, so the callback must have run by the time GetCorrPos returns.
  // -21.5 / 10 is cut to -2 and -8 / 10 to 0, not rounded down to -3 and -1.
  EXPECT_EQ(routed.back(), "1.50 -2.00 -21.50 -8.00 -2 0");
}

TEST_F(LinPCorr, GridOffInTheFileCorrectsNothing) {
  TLinPCorrXY t =
      Load("[Options]\r\nCorrectionXY=0\r\nXCount=3\r\nYCount=3\r\nXDistance=0\r\n[CorrTbl]\r\nbad line\r\n");
  // With the correction off the count of 3 is dropped, and neither the spacing of 0 nor the
  // unreadable line raises an error.
  EXPECT_EQ(t.FXCount, 0);
  TDV2 p = P(0, 0);
  EXPECT_FALSE(t.GetCorrPos(p));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(Notices().size(), 1u);
}

TEST_F(LinPCorr, LinesMayUseEitherSeparatorAndTheLastLineOfAPointWins) {
  const std::string text =
      "[options]\r\ncorrectionxy=1\r\nxcount=2\r\nycount=2\r\nxdistance=10\r\nydistance=10\r\n"
      "[corrtbl]\r\n; corrected positions\r\n0 0 = 9 9\r\n0,0  0.0 = 0,5 0.25\r\n"
      "10,0 0=10.5 0,25\r\n0 10=0.5 10.25\r\n10 10=10.5 10.25\r\n";
  TLinPCorrXY t = Load(text);
  // Had the first line for the origin, 9 9, won, the centre would come out at X (9 + 10.5 + 0.5 +
  // 10.5) / 4 = 7.625 instead of 5.5.
  TDV2 p = P(5, 5);
  ASSERT_TRUE(t.GetCorrPos(p));
  EXPECT_NEAR(p.x, 5.5, 1e-12);
  EXPECT_NEAR(p.y, 5.25, 1e-12);
}

TEST_F(LinPCorr, PointTheFileDoesNotListHoldsZero) {
  const std::string text =
      "[Options]\r\nCorrectionXY=1\r\nXCount=2\r\nYCount=2\r\nXDistance=10\r\nYDistance=10\r\n"
      "XOffset=100\r\n[CorrTbl]\r\n100 0=100 0\r\n110 0=110 0\r\n100 10=100 10\r\n";
  TLinPCorrXY t = Load(text);
  // The first index is X, so this is the point (110, 10). Its zero has no offset added, or X would
  // be 100.
  EXPECT_EQ(t.FCorrTbl[1][1].x, 0);
  EXPECT_EQ(t.FCorrTbl[1][1].y, 0);
  EXPECT_EQ(t.FCorrTbl[1][0].x, 210);  // listed: the position plus the offsets
}

// ---- faulty tables ---------------------------------------------------------------------

const char* const kOptions3x3 =
    "[Options]\r\nCorrectionXY=1\r\nXCount=3\r\nYCount=3\r\nXDistance=10\r\nYDistance=10\r\n";

struct BadCase {
  const char* name;
  std::string text;
  const char* message;  // the start of ELinPCorrXY's message; null: EConvertError
};

class LinPCorrBad : public testing::TestWithParam<BadCase> {};

TEST_P(LinPCorrBad, EndsTheConstruction) {
  const BadCase& c = GetParam();
  // Table lines that do not parse raise EConvertError, while bad options and points off the grid
  // raise ELinPCorrXY.
  if (!c.message) {
    EXPECT_THROW(Load(c.text), EConvertError);
    return;
  }
  try {
    Load(c.text, "/tables/grid.ini");
    FAIL() << "no error";
  } catch (const ELinPCorrXY& e) {
    // rfind from position 0 can match only at the start, so this tests the prefix; whatever
    // follows in the message is left open.
    EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
  }
}

// The cases keep pointers into this string, so it needs static lifetime and must not change.
const std::string kFaulty = "Korrekturtabelle /tables/grid.ini fehlerhaft !!";

// Indices 0 to 2 are valid in a 3 by 3 grid: 30 gives 3 and -10 gives -1, both refused. With no
// columns no index is valid, so a listed point is an error, whatever the row count. 100000 by
// 100000 points of 16 bytes would need 160 GB, which must end in ELinPCorrXY, not std::bad_alloc.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinPCorrBad,
    testing::Values(
        BadCase{"point_one_beyond_the_grid", std::string(kOptions3x3) + "[CorrTbl]\r\n30 0=30 0\r\n", kFaulty.c_str()},
        BadCase{"point_below_the_grid", std::string(kOptions3x3) + "[CorrTbl]\r\n0 -10=0 0\r\n", kFaulty.c_str()},
        BadCase{"point_beyond_any_integer", std::string(kOptions3x3) + "[CorrTbl]\r\n1e300 0=0 0\r\n", kFaulty.c_str()},
        BadCase{"points_but_no_columns",
                "[Options]\r\nCorrectionXY=1\r\nXCount=0\r\nYCount=3\r\nXDistance=10\r\nYDistance=10\r\n[CorrTbl]\r\n0 "
                "0=0 0\r\n",
                kFaulty.c_str()},
        BadCase{"points_but_no_columns_and_rows_beyond_any_memory",
                "[Options]\r\nCorrectionXY=1\r\nXCount=0\r\nYCount=2000000000\r\nXDistance=10\r\nYDistance=10\r\n"
                "[CorrTbl]\r\n0 0=0 0\r\n",
                kFaulty.c_str()},
        BadCase{"distance_missing", "[Options]\r\nCorrectionXY=1\r\nXCount=3\r\nYCount=3\r\nYDistance=10\r\n",
                kFaulty.c_str()},
        BadCase{"distance_no_number",
                "[Options]\r\nCorrectionXY=1\r\nXCount=3\r\nYCount=3\r\nXDistance=10\r\nYDistance=ten\r\n",
                kFaulty.c_str()},
        BadCase{"negative_count",
                "[Options]\r\nCorrectionXY=1\r\nXCount=-3\r\nYCount=3\r\nXDistance=10\r\nYDistance=10\r\n",
                kFaulty.c_str()},
        BadCase{"grid_too_large_to_hold",
                "[Options]\r\nCorrectionXY=1\r\nXCount=100000\r\nYCount=100000\r\nXDistance=1\r\nYDistance=1\r\n",
                kFaulty.c_str()},
        BadCase{"key_no_number", std::string(kOptions3x3) + "[CorrTbl]\r\nx 0=0 0\r\n", nullptr},
        BadCase{"value_one_number", std::string(kOptions3x3) + "[CorrTbl]\r\n0 0=1\r\n", nullptr},
        BadCase{"line_without_equals", std::string(kOptions3x3) + "[CorrTbl]\r\n0 0 1 1\r\n", nullptr},
        BadCase{"number_too_large", std::string(kOptions3x3) + "[CorrTbl]\r\n0 0=1e999 0\r\n", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The address space the process has now, in bytes (0 when unknown).
size_t AddressSpaceInUse() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmSize:") {
      size_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
  }
  return 0;
}

// A grid without columns holds nothing, however many rows it claims: it is
// built in a child whose address space has room for little more than it
// already uses, where a table of those rows would not fit.
TEST(LinPCorrMemory, AGridWithoutColumnsTakesNoMemoryForItsRows) {
  const std::string text =
      "[Options]\r\nCorrectionXY=1\r\nXCount=0\r\nYCount=50000000\r\nXDistance=10\r\nYDistance=10\r\n";
  const platform::ProfileText file = platform::ProfileText::FromBytes(text);
  const size_t inUse = AddressSpaceInUse();
  if (inUse == 0) GTEST_SKIP() << "the address space in use cannot be read";
  // 50 million points would take 800 MB.
  const rlim_t room = static_cast<rlim_t>(inUse) + (rlim_t{256} << 20);
  // The limit is set in a child because it would otherwise hold for the rest of the test run.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit lim{room, room};
    // _exit leaves at once, without running the exit handlers or writing the buffered output that
    // the child has copied from the parent.
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(10);
    // Nothing may be thrown past this block, or the child would go on as a second copy of the test
    // run.
    try {
      TLinPCorrXY grid(file, "grid.ini");
      ::_exit(grid.FCorrTbl.empty() && grid.FYCount == 50000000 ? 0 : 2);
    } catch (const std::bad_alloc&) {
      ::_exit(1);
    } catch (...) {
      ::_exit(3);  // any other throw: the parent reports the code
    }
  }
  int status = 0;
  pid_t got = 0;
  // Polls for up to 6000 * 10 ms, about a minute. waitpid gives 0 while the child runs, its id
  // once it has ended, and -1 on an error.
  for (int i = 0; i < 6000 && (got = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (got != child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child did not end";
  }
  // The exit code has a meaning only after a normal exit, so this check comes first and stops the
  // test otherwise.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: out of memory; 2: a grid; 3: another error; 10: no limit";
}

}  // namespace
