// Motor and regulator parameters: only a controller model that serves every
// command acts on them, so on the simulated interpreter controller and in
// demo mode each answers the base default and sends nothing; over the
// recording command set, what each operation hands over and gets back.
#include <gtest/gtest.h>

#include <vector>

#include "ExportRows.h"
#include "OpRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace motor_reg_test {

using apitest::Show;

using apitest::OpRow;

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

}  // namespace motor_reg_test

// ---- The same operations through the exported functions ----

namespace motor_reg_test {

using apitest::kX;
using apitest::XCall;
using apitest::XRead;
using apitest::XRead4;

std::vector<OpRow> MotorRegExportRows() {
  using namespace pub;
  return {
      {"ZVX_SetDecelSingleAxis(5, 2.5)", XCall(&ZVX_SetDecelSingleAxis, 5, 2.5), {}, "0", "0", "4006"},
      {"ZVX_SetMotorBrake", XCall(&ZVX_SetMotorBrake, 1, 0, 1, 0), {}, "0", "0", "4006"},
      {"ZVX_GetKommMode", XRead4(&ZVX_GetKommMode), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_GetMotorPoleScale", XRead4(&ZVX_GetMotorPoleScale), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_GetPosConKP", XRead4(&ZVX_GetPosConKP), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
  };
}

APITEST_EXPORT_TABLE(MotorReg, MotorRegExportRows, {})

}  // namespace motor_reg_test
