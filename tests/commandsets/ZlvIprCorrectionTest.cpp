// Correction tables in the interpreter command set: which table a file
// switches on, the lines that moves send under the XY grid and the splines,
// what ActPos keeps, and tables or files that cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ZlvIprFixture.h"
#include "common/NumberText.h"
#include "interfaces/if_Ger.h"
#include "platform/Notice.h"
#include "platform/TextCodec.h"
#include "support/TempDir.h"

namespace ipr_test {
namespace {

// An 11 x 11 grid from 0 to 100 in steps of 10 that commands every point
// 0.5 further in X and 0.25 further in Y: easy to tell from the target.
std::string ShiftGrid() {
  std::string s =
      "[ options ]\r\ncorrectionxy = 1\r\nXCount=11\r\nYCount=11\r\nXDistance=10\r\nYDistance=10\r\n[CorrTbl]\r\n";
  for (int x = 0; x <= 100; x += 10)
    for (int y = 0; y <= 100; y += 10)
      s += numtext::Int(x) + " " + numtext::Int(y) + " = " + numtext::General(x + 0.5) + " " +
           numtext::General(y + 0.25) + "\r\n";
  return s;
}

// Axis X: the position to command is the square of the nominal one (0..5).
const char* const kSquareSpline =
    "[Options]\r\nCorrectionXY=0\r\n[CorrTblX]\r\nCount=6\r\n1=0 0\r\n2=1 1\r\n3=4 2\r\n4=9 3\r\n5=16 4\r\n6=25 5\r\n";

class IprCorrection : public IprTest {
 protected:
  IprCorrection() {
    st.AutoStatus = 0;
    previous_ =
        platform::SetNoticeSink([this](const std::string&, const std::string& text) { notices.push_back(text); });
    st.OnNotice = [this](const std::string& text) { routed.push_back(text); };
  }
  ~IprCorrection() override { platform::SetNoticeSink(previous_); }

  std::string File(const std::string& name, const std::string& bytes) { return dir.Write(name, bytes).string(); }
  void LoadGrid() {
    st.SetCorrTblOn(File("grid.ini", ShiftGrid()));
    ASSERT_TRUE(st.CorrTblXY);
  }

  testsupport::TempDir dir;
  std::vector<std::string> notices;
  std::vector<std::string> routed;

 private:
  platform::NoticeSink previous_;
};

// ---- moves under the XY grid ---------------------------------------------------------

TEST_F(IprCorrection, GridTurnsARelativeMoveIntoACorrectedAbsoluteOne) {
  LoadGrid();
  st.ActPos = V4(10, 20, 30, 40);
  st.PosRelSingleAxis(1, 1.0, false);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!moa 11.5000 20.2500 30 40\r"}));
  EXPECT_EQ(st.ActPos, V4(11, 20, 30, 40));  // the target, not the corrected position
  st.PosRel(V4(-1, 5, 1, 0), false);
  EXPECT_EQ(Sent().back(), "!moa 10.5000 25.2500 31 40\r");
  EXPECT_EQ(st.ActPos, V4(10, 25, 31, 40));
}

TEST_F(IprCorrection, GridSingleAxisMoveSendsTheWholeVector) {
  LoadGrid();
  st.ActPos = V4(1, 2, 3, 4);
  st.PosAbsSingleAxis(3, 9, false);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!moa 1.5000 2.2500 9 4\r"}));
  EXPECT_EQ(st.ActPos, V4(1, 2, 9, 4));
  // Positions read under the grid are neither corrected nor kept.
  io.OnSend("?pos\r", {"7 7 7 7\r"});
  EXPECT_EQ(st.GetPos(), V4(7, 7, 7, 7));
  io.OnSend("?pos x\r", {"8\r"});
  EXPECT_EQ(st.GetPosSingleAxis(1), 0.0);
  EXPECT_EQ(st.ActPos, V4(1, 2, 9, 4));
}

TEST_F(IprCorrection, GridMoveThatWaitsKeepsTheTargetOnceItsStatusLineIsGood) {
  LoadGrid();
  io.OnSendStatus("!moa 5.5000 50.2500 0 0\r", "@@@@.\r");
  st.PosAbs(V4(5, 50, 0, 0), true);
  EXPECT_EQ(st.ActPos, V4(5, 50, 0, 0));
  io.OnSendStatus("!moa 6.5000 50.2500 0 0\r", "@S@@.\r");
  EXPECT_THROW(st.PosRelSingleAxis(1, 1, true), EZVCmdError);
  EXPECT_EQ(st.ActPos, V4(5, 50, 0, 0));
}

TEST_F(IprCorrection, TargetOutsideTheGridGoesOutUncorrectedWithANotice) {
  LoadGrid();
  st.PosAbs(V4(100, 5, 0, 0), false);  // the last grid line is outside
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!moa 100 5 0 0\r"}));
  EXPECT_EQ(st.ActPos, V4(100, 5, 0, 0));
  ASSERT_TRUE(platform::FlushNotices(10000));
  EXPECT_EQ(notices, std::vector<std::string>{"0.00 0.00 100.00 5.00 10 0"});
  EXPECT_EQ(routed, notices);
}

// ---- moves and positions through a spline -------------------------------------------

TEST_F(IprCorrection, SplineCorrectsWhatGoesOutAndWhatComesBack) {
  st.SetCorrTblOn(File("spline.ini", kSquareSpline));
  ASSERT_TRUE(st.CorrTbl);
  st.Factor.x = 10;
  st.PosAbs(V4(2, 3, 0, 0), false);
  st.PosAbs(V4(2.5, 3, 0, 0), false);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!moa 40 3 0 0\r", "!moa 62.5000 3 0 0\r"}));

  io.OnSend("?pos\r", {"90 1 2 3\r"});
  EXPECT_EQ(st.GetPos(), V4(3, 1, 2, 3));
  EXPECT_EQ(st.ActPos, V4(3, 1, 2, 3));
  // A relative distance is the difference of two corrected positions.
  st.PosRelSingleAxis(1, 1.0, false);
  EXPECT_EQ(Sent().back(), "!mor x 70\r");
  EXPECT_EQ(st.ActPos.x, 4);
  // Beyond the table the position passes unchanged.
  st.PosAbsSingleAxis(1, 6, false);
  EXPECT_EQ(Sent().back(), "!moa x 60\r");
}

TEST_F(IprCorrection, TargetThatScalesBeyondADoubleIsRefusedBeforeAnythingIsSent) {
  st.SetCorrTblOn(File("spline.ini", kSquareSpline));
  st.Factor.y = 1e300;
  st.ActPos = V4(1, 1, 1, 1);
  EXPECT_THROW(st.PosAbs(V4(2, 1e10, 0, 0), false), EWrongParaValue);
  EXPECT_THROW(st.PosRelSingleAxis(2, 1e10, false), EWrongParaValue);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(st.ActPos, V4(1, 1, 1, 1));
}

// ---- switching the tables on and off --------------------------------------------------

TEST_F(IprCorrection, FileChoosesGridOrSpline) {
  const std::string grid = File("grid.ini", ShiftGrid());
  const std::string spline = File("spline.ini", kSquareSpline);
  st.SetCorrTblOn(grid);
  EXPECT_TRUE(st.CorrTblXY);
  EXPECT_FALSE(st.CorrTbl);
  st.SetCorrTblOn(spline);
  EXPECT_TRUE(st.CorrTbl);
  EXPECT_FALSE(st.CorrTblXY);
  EXPECT_EQ(st.LinPCorrXY, nullptr);
  // Without "Options" the file holds spline tables.
  st.SetCorrTblOn(File("plain.ini", "[CorrTblY]\r\nCount=4\r\n1=0 0\r\n2=1 1\r\n3=2 2\r\n4=3 3\r\n"));
  EXPECT_TRUE(st.CorrTbl);
  st.SetCorrTblOff();
  EXPECT_FALSE(st.CorrTbl || st.CorrTblXY);
  EXPECT_EQ(st.SplCorr, nullptr);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(IprCorrection, MissingFileSwitchesTheCorrectionOffWithoutError) {
  LoadGrid();
  EXPECT_NO_THROW(st.SetCorrTblOn((dir / "missing.ini").string()));
  EXPECT_NO_THROW(st.SetCorrTblOn((dir / "missing" / "corr.ini").string()));
  EXPECT_FALSE(st.CorrTbl || st.CorrTblXY);
}

TEST_F(IprCorrection, FileInUtf16IsRead) {
  st.SetCorrTblOn(File("grid16.ini", platform::Utf8ToUtf16LeBytes(ShiftGrid())));
  ASSERT_TRUE(st.CorrTblXY);
  st.PosAbs(V4(10, 10, 0, 0), false);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!moa 10.5000 10.2500 0 0\r"}));
}

// The current folder for as long as the object lives.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// A relative name is taken against the current folder when the table is
// switched on: the table read is that folder's, and the message of a faulty
// one names it in full.
TEST_F(IprCorrection, RelativeNameIsMadeAbsoluteAgainstTheCurrentFolder) {
  File("grid.ini", ShiftGrid());
  File("grid-bad.ini",
       "[Options]\r\nCorrectionXY=1\r\nXCount=3\r\nYCount=3\r\nXDistance=10\r\nYDistance=10\r\n"
       "[CorrTbl]\r\n30 0=30 0\r\n");
  InFolder in(dir.path());
  st.SetCorrTblOn("grid.ini");
  EXPECT_TRUE(st.CorrTblXY);
  try {
    st.SetCorrTblOn("grid-bad.ini");
    FAIL() << "no error";
  } catch (const ELinPCorrXY& e) {
    EXPECT_EQ(e.Message(), "Korrekturtabelle " + (dir / "grid-bad.ini").string() + " fehlerhaft !!");
  }
  EXPECT_FALSE(st.CorrTbl || st.CorrTblXY);
}

struct Unusable {
  const char* name;
  std::string bytes;  // empty: a folder stands at the name
  const char* error;  // the exception's class name
};

class IprCorrectionUnusable : public IprCorrection, public testing::WithParamInterface<Unusable> {};

TEST_P(IprCorrectionUnusable, RaisesAndLeavesBothCorrectionsOff) {
  const Unusable& c = GetParam();
  st.SetCorrTblOn(File("ok.ini", kSquareSpline));
  ASSERT_TRUE(st.CorrTbl);
  std::string name = (dir / "bad.ini").string();
  if (c.bytes.empty())
    std::filesystem::create_directory(name);
  else
    File("bad.ini", c.bytes);
  try {
    st.SetCorrTblOn(name);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), c.error) << e.Message();
    EXPECT_FALSE(e.Message().empty());
  }
  EXPECT_FALSE(st.CorrTbl || st.CorrTblXY);
  EXPECT_EQ(st.SplCorr, nullptr);
  EXPECT_EQ(st.LinPCorrXY, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IprCorrectionUnusable,
    testing::Values(Unusable{"spline_with_three_points", "[CorrTblX]\r\nCount=3\r\n1=0 0\r\n2=1 1\r\n3=2 2\r\n",
                             "ESplCorrInit"},
                    Unusable{"grid_point_outside",
                             "[Options]\r\nCorrectionXY=1\r\nXCount=3\r\nYCount=3\r\nXDistance=10\r\nYDistance=10\r\n"
                             "[CorrTbl]\r\n30 0=30 0\r\n",
                             "ELinPCorrXY"},
                    Unusable{"grid_number",
                             "[Options]\r\nCorrectionXY=1\r\nXCount=3\r\nYCount=3\r\nXDistance=10\r\nYDistance=10\r\n"
                             "[CorrTbl]\r\n0 0=zero 0\r\n",
                             "EConvertError"},
                    Unusable{"folder", "", "Exception"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ipr_test
