// Motor and regulator parameters: only a controller model that serves every
// command acts on them, so on the simulated interpreter controller and in
// demo mode each answers the base default and sends nothing; over the
// recording command set, what each operation hands over and gets back.
#include <gtest/gtest.h>

#include <vector>

#include "OpRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace {

using apitest::Call;
using apitest::Expect;

std::vector<apitest::GroupRow> GroupRows() {
  return {
#include "api/ZCMotorReg.def"
  };
}

class MotorRegSim : public apitest::SimConnected {};
class MotorRegDemo : public apitest::DemoConnected {};
class MotorRegRecorded : public apitest::RecordedControl {};

TEST_F(MotorRegSim, EachOperationAnswersTheBaseDefaultAndSendsNothing) {
  apitest::ExpectRowsAnswer(*ctl, GroupRows(), {}, 0, Expect::Zero, [this] { return Sent(); });
}

TEST_F(MotorRegDemo, EachOperationAnswersTheBaseDefault) {
  apitest::ExpectRowsAnswer(*ctl, GroupRows(), {}, 0, Expect::Zero, {});
}

TEST(MotorReg, NotConnectedGives4006AndTheRecordPresets) {
  TZelvoControl c(nullptr);
  apitest::ExpectRowsAnswer(c, GroupRows(), {}, kZvErrNotConnected, Expect::Presets, {});
}

TEST_F(MotorRegRecorded, EachOperationReachesItsCommandSetOperation) {
  for (const auto& row : GroupRows()) {
    SCOPED_TRACE(row.name);
    row.reaches(*ctl, *strg);
  }
}

// The axis number is the command set's to judge.
TEST_F(MotorRegRecorded, DecelerationOfOneAxisPassesItsNumberUnchanged) {
  using C = TZelvoControl;
  Check({
      {"SetDecelSingleAxis(0, 2.5)", {}, Call(&C::SetDecelSingleAxis, 0, 2.5), "SetDecelSingleAxis(0, 2.5)", "0"},
      {"SetDecelSingleAxis(4, -1)", {}, Call(&C::SetDecelSingleAxis, 4, -1.0), "SetDecelSingleAxis(4, -1)", "0"},
      {"SetDecelSingleAxis(5, 2.5)", {}, Call(&C::SetDecelSingleAxis, 5, 2.5), "SetDecelSingleAxis(5, 2.5)", "0"},
  });
}

}  // namespace
