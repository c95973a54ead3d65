// Correction tables through the controller object on the simulated
// controller: the table switched on by file name, a move under the XY grid
// on the wire, positions read back, the table switched off, and a table that
// cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimConnected.h"
#include "common/NumberText.h"
#include "platform/Notice.h"
#include "support/TempDir.h"

namespace correction_table_test {

TDV4 V(double x, double y, double z, double r) { return MakeDV4(x, y, z, r); }

// A 5 x 5 grid from 0 to 40 that commands every point 0.5 further in X and
// 0.25 further in Y.
std::string ShiftGrid() {
  std::string s =
      "[Options]\r\nCorrectionXY=1\r\nXCount=5\r\nYCount=5\r\nXDistance=10\r\nYDistance=10\r\n[CorrTbl]\r\n";
  for (int x = 0; x <= 40; x += 10)
    for (int y = 0; y <= 40; y += 10)
      s += numtext::Int(x) + " " + numtext::Int(y) + "=" + numtext::General(x + 0.5) + " " +
           numtext::General(y + 0.25) + "\r\n";
  return s;
}

class CorrectionTableSim : public apitest::SimConnected {
 protected:
  void SetUp() override {
    SimConnected::SetUp();
    previous_ = platform::SetNoticeSink([this](const std::string&, const std::string& t) { notices.push_back(t); });
  }
  void TearDown() override {
    platform::SetNoticeSink(previous_);
    SimConnected::TearDown();
  }
  std::vector<std::string> Moves() {
    std::vector<std::string> out;
    for (const std::string& l : Sent())
      if (l.rfind("!mo", 0) == 0) out.push_back(l);
    return out;
  }

  testsupport::TempDir dir;
  std::vector<std::string> notices;

 private:
  platform::NoticeSink previous_;
};

TEST_F(CorrectionTableSim, GridCorrectsMovesButNotThePositionsReadBack) {
  ASSERT_EQ(ctl->SetCorrTblOn(dir.Write("grid.ini", ShiftGrid()).string()), 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{});  // the table is the library's, not the controller's

  ASSERT_EQ(ctl->MoveAbs(V(10, 20, 0, 0), true), 0);
  EXPECT_EQ(Moves(), std::vector<std::string>{"!moa 10.5000 20.2500 0 0"});
  TDV4 pos{};
  ASSERT_EQ(ctl->GetPos(pos), 0);
  EXPECT_EQ(pos, V(10.5, 20.25, 0, 0));

  // Relative to the uncorrected target, not to the position read back.
  ASSERT_EQ(ctl->MoveRelSingleAxis(2, 5, true), 0);
  EXPECT_EQ(Moves(), std::vector<std::string>{"!moa 10.5000 25.2500 0 0"});

  ASSERT_EQ(ctl->MoveAbs(V(50, 0, 0, 0), true), 0);  // outside: uncorrected, and a notice
  EXPECT_EQ(Moves(), std::vector<std::string>{"!moa 50 0 0 0"});
  ASSERT_TRUE(platform::FlushNotices(10000));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "0.00 0.00 50.00 0.00 5 0");
  EXPECT_EQ(ctl->Log().GetErrorStr(), notices[0]);  // and the controller's error list

  ASSERT_EQ(ctl->SetCorrTblOff(), 0);
  ASSERT_EQ(ctl->MoveAbs(V(10, 20, 0, 0), true), 0);
  EXPECT_EQ(Moves(), std::vector<std::string>{"!moa 10 20 0 0"});
}

TEST_F(CorrectionTableSim, TableThatCannotBeUsedFailsAndLeavesTheCorrectionOff) {
  ASSERT_EQ(ctl->SetCorrTblOn(dir.Write("grid.ini", ShiftGrid()).string()), 0);
  const std::string bad = dir.Write("bad.ini", "[CorrTblX]\r\nCount=1\r\n1=0 0\r\n").string();
  EXPECT_EQ(ctl->SetCorrTblOn(bad), kZvErrUnexpected);
  EXPECT_NE(ctl->Log().GetErrorStr().find("TblCount <= 3 (ESplCorrInit)"), std::string::npos);
  ASSERT_EQ(ctl->MoveAbs(V(10, 20, 0, 0), true), 0);
  EXPECT_EQ(Moves(), std::vector<std::string>{"!moa 10 20 0 0"});
}

}  // namespace correction_table_test
