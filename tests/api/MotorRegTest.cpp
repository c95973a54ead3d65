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

std::vector<apitest::GroupRow> GroupRows() {
  return {
#include "api/ZCMotorReg.def"
  };
}

// Nothing here is the interpreter's: on the simulated controller every
// operation answers the base default.
APITEST_GROUP_CHECKS(MotorReg, GroupRows, {})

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
