// System status, joystick and controller settings: what each operation the
// interpreter serves sends to the simulated controller and gives back there,
// in demo mode and without a connection; every other operation answers the
// base default; what reaches the command set, and the retry of Quit.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ExportRows.h"
#include "OpRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace system_test {

using apitest::Call;
using apitest::OpRow;
using apitest::Read;
using apitest::Show;

using apitest::kNaN;
// Infinity and NaN cannot be written as a number the controller understands; the rows expect such
// values to be refused before a line is sent.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A fraction, a negative number, a zero and a whole number, all different, so that swapped axes
// show. On the wire it reads "1.5 -2 0 4", without trailing zeros.
const TDV4 kVec{{1.5, -2.0, 0.0, 4.0}};

std::vector<apitest::GroupRow> GroupRows() {
  // The preprocessor pastes the .def file between these braces, so it may hold only row entries,
  // written with names that are visible here.
  return {
#include "api/ZCSystem.def"
  };
}

// What the simulated controller holds before the rows run: values no set
// operation writes.
const std::vector<std::pair<std::string, std::string>> kStored = {
    {"securitystatus", "-2147483647"},  // the highest bit set
    {"securityerror", "$FFFFFFFF"},
    {"joyfilter", "2"},  // only an exact 1 reads as on
    {"vlevel -5", "3"},
    {"vlevel -4", "4"},
};

// The operations the interpreter serves, in order: later rows read back what
// earlier ones set.
std::vector<OpRow> SystemRows() {
  using C = TZelvoControl;
  // Builds the read for one region. The rows agree with level numbers 2 * region - 1 and 2 *
  // region: region 2 asks for 3 and 4, region -2 for -5 and -4. Region 4 has only level 7, and its
  // upper value is given as 0. The presets of -7.5 are expected nowhere.
  const auto levels = [](int32_t region) {
    return [region](C& c) {
      double down = -7.5, upp = -7.5;
      return Show(c.GetVLevel(region, down, upp), down, upp);
    };
  };
  // The security values are read as unsigned: the stored -2147483647 comes back as 2147483649. A
  // value that is not finite gives 4017 and sends nothing, not even the valid level beside it, so
  // GetStopAccel still reads the vector set before the refused one. Demo mode accepts such values.
  // In region 4 the NaN does no harm, as only one level is sent.
  return {
      {"GetSecurityStatus", Read(&C::GetSecurityStatus, 7u), {"?securitystatus"}, "0: 2147483649", "0: 0", "4006: 0"},
      {"GetSecurityErr", Read(&C::GetSecurityErr, 7u), {"?securityerror"}, "0: 4294967295", "0: 0", "4006: 0"},
      {"SetMotorTablePatch(true)", Call(&C::SetMotorTablePatch, true), {"!mtpatch 1"}, "0", "0", "4006"},
      {"GetMotorTablePatch", Read(&C::GetMotorTablePatch, false), {"?mtpatch"}, "0: 1", "0: 0", "4006: 0"},
      {"GetJoystickFilter", Read(&C::GetJoystickFilter, true), {"?joyfilter"}, "0: 0", "0: 0", "4006: 0"},
      {"SetJoystickFilter(true)", Call(&C::SetJoystickFilter, true), {"!joyfilter 1"}, "0", "0", "4006"},
      {"GetJoystickFilter", Read(&C::GetJoystickFilter, false), {"?joyfilter"}, "0: 1", "0: 0", "4006: 0"},
      {"SetVLevel(2, 0.5, 12.25)", Call(&C::SetVLevel, 2, 0.5, 12.25), {"!vlevel 3 0.5", "!vlevel 4 12.25"}, "0", "0",
       "4006"},
      {"GetVLevel(2)", levels(2), {"?vlevel 3", "?vlevel 4"}, "0: 0.5 12.25", "0: 0 0", "4006: 0 0"},
      {"GetVLevel(-2)", levels(-2), {"?vlevel -5", "?vlevel -4"}, "0: 3 4", "0: 0 0", "4006: 0 0"},  // as it is
      {"SetVLevel(4, 1, NaN)", Call(&C::SetVLevel, 4, 1.0, kNaN), {"!vlevel 7 1"}, "0", "0", "4006"},  // one level
      {"GetVLevel(4)", levels(4), {"?vlevel 7"}, "0: 1 0", "0: 0 0", "4006: 0 0"},
      {"SetVLevel(1, 0, NaN)", Call(&C::SetVLevel, 1, 0.0, kNaN), {}, "4017", "0", "4006"},
      {"SetStopPolarity(true)", Call(&C::SetStopPolarity, true), {"!stoppol 1"}, "0", "0", "4006"},
      {"GetStopPolarity", Read(&C::GetStopPolarity, false), {"?stoppol"}, "0: 1", "0: 0", "4006: 0"},
      {"SetStopAccel", Call(&C::SetStopAccel, kVec), {"!stopaccel 1.5 -2 0 4"}, "0", "0", "4006"},
      {"SetStopAccel(NaN)", Call(&C::SetStopAccel, TDV4{{1, 2, kNaN, 4}}), {}, "4017", "0", "4006"},
      {"GetStopAccel", Read(&C::GetStopAccel, TDV4{{-7, -7, -7, -7}}), {"?stopaccel"}, "0: 1.5 -2 0 4",
       "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetDigJoySpeed", Call(&C::SetDigJoySpeed, kVec), {"!speed 1.5 -2 0 4"}, "0", "0", "4006"},
      {"SetDigJoySpeed(inf)", Call(&C::SetDigJoySpeed, TDV4{{kInf, 0, 0, 0}}), {}, "4017", "0", "4006"},
      {"GetDigJoySpeed", Read(&C::GetDigJoySpeed, TDV4{{-7, -7, -7, -7}}), {"?speed"}, "0: 1.5 -2 0 4",
       "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"JoyChangeAxis(true)", Call(&C::JoyChangeAxis, true), {"!joychangeaxis 1"}, "0", "0", "4006"},
      {"GetJoyChangeAxis", Read(&C::GetJoyChangeAxis, false), {"?joychangeaxis"}, "0: 1", "0: 0", "4006: 0"},
      // The connect switched the automatic status on: the call returns once
      // the controller has reported where the axes stopped.
      {"SetDigJoyOff", Call(&C::SetDigJoyOff), {"!speed 0 0 0 0", "!speed 0"}, "0", "0", "4006"},
      {"GetDigJoySpeed", Read(&C::GetDigJoySpeed, TDV4{{-7, -7, -7, -7}}), {"?speed"}, "0: 0 0 0 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      {"UseOldCommandset(true)", Call(&C::UseOldCommandset, true), {}, "0", "0", "4006"},  // not this command set's
  };
}

// The names that the group checks must not expect to answer with the base default. When the
// interpreter command set starts to serve another operation, it belongs here and in SystemRows.
// UseOldCommandset has a row but is missing here, because it sends nothing.
const std::vector<std::string> kServedByInterpreter = {
    "GetSecurityStatus", "GetSecurityErr",    "SetMotorTablePatch", "GetMotorTablePatch", "SetJoystickFilter",
    "GetJoystickFilter", "SetVLevel",         "GetVLevel",          "SetStopPolarity",    "GetStopPolarity",
    "SetStopAccel",      "GetStopAccel",      "SetDigJoySpeed",     "GetDigJoySpeed",     "JoyChangeAxis",
    "GetJoyChangeAxis",  "SetDigJoyOff",
};

// Checks the whole group against the list above and supplies the SystemRecorded fixture for the
// tests below.
APITEST_GROUP_CHECKS(System, GroupRows, kServedByInterpreter)
APITEST_OP_TABLE(System, SystemRows, kStored)

TEST_F(SystemRecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  using C = TZelvoControl;
  // Each row gives a name, the prepared answer (empty braces for none), the call, the call as
  // recorded and the result shown. The two levels travel in a vector of four: SetVLevel fills the
  // rest with zeros, and GetVLevel ignores the 7 and 8 behind its two values. The lowest int32
  // keeps its bits and comes out as 2147483648.
  Check({
      {"GetVLevel(-3)",
       [](RecordingCommandSet& s) { s.SetResult<TDV4>(StOp::GetVLevel, TDV4{{-1.5, 2.5, 7, 8}}); },
       [](C& c) {
         double down = 0, upp = 0;
         return Show(c.GetVLevel(-3, down, upp), down, upp);
       },
       "GetVLevel(-3)", "0: -1.5 2.5"},
      {"SetVLevel(2, 0.25, -4)", {}, Call(&C::SetVLevel, 2, 0.25, -4.0), "SetVLevel(2, 0.25 -4 0 0)", "0"},
      {"GetSecurityErr",
       [](RecordingCommandSet& s) { s.SetResult<int32_t>(StOp::GetSecurityErr, std::numeric_limits<int32_t>::min()); },
       Read(&C::GetSecurityErr, 0u), "GetSecurityErr()", "0: 2147483648"},
      {"GetSysStatus",
       [](RecordingCommandSet& s) { s.SetResult<std::string>(StOp::GetSysStatus, "Ready ok"); },
       Read(&C::GetSysStatus, std::string("junk")), "GetSysStatus()", "0: 'Ready ok'"},
      {"ConfigMaxAxes(3)", {}, Call(&C::ConfigMaxAxes, 3), "ConfigMaxAxes(3)", "0"},
      {"SetBaud(57600)", {}, Call(&C::SetBaud, 57600), "SetBaud(57600)", "0"},
  });
  EXPECT_EQ(ctl->AxesRead(), 4);  // the object keeps what connecting found
}

TEST_F(SystemRecorded, QuitIsRetriedAfterAReadErrorOnlyWhileRetryIsOn) {
  // The action throws on each call, so the retry fails as well and the read error reaches the
  // caller.
  strg->SetAction(StOp::Quit, [] { throw EReadIFACE("Read timeout"); });
  EXPECT_EQ(ctl->Quit(), kZvErrRead);
  // Two calls are the first attempt and one retry; there is no third.
  EXPECT_EQ(strg->CountOf(StOp::Quit), 2u);
  // Counting starts again, while the throwing action stays in place for the second half.
  strg->ClearCalls();
  ctl->EnableCommandRetry(false);
  EXPECT_EQ(ctl->Quit(), kZvErrRead);
  EXPECT_EQ(strg->CountOf(StOp::Quit), 1u);
}

TEST_F(SystemRecorded, AFailedReadLeavesThePresetsInTheResults) {
  strg->SetAction(StOp::GetSysStatus, [] { throw EReadIFACE("Read timeout"); });
  // The text must be emptied even though the command set throws before giving an answer, so that
  // no old content passes for a status.
  std::string status = "junk";
  EXPECT_EQ(ctl->GetSysStatus(status), kZvErrRead);
  EXPECT_EQ(status, "");
}

}  // namespace system_test

// ---- The same operations through the exported functions ----

namespace system_test {

using apitest::kX;
using apitest::XCall;
using apitest::XRead;
using apitest::XRead4;

// The rows start from the same stored values and again build on each other. Booleans cross the
// exports as 0 and -1, yet the wire still gets "!joyfilter 1". Operations the interpreter does not
// serve, such as ZVX_GetPTemp or ZVX_Quit, send nothing and succeed with empty or zero results.
std::vector<OpRow> SystemExportRows() {
  using namespace pub;
  using C = TZelvoControl;
  return {
      {"ZVX_GetSecurityStatus", XRead(&ZVX_GetSecurityStatus), {"?securitystatus"}, "0: 2147483649", "0: 0",
       "4006: 0"},
      {"ZVX_GetSecurityErr", XRead(&ZVX_GetSecurityErr), {"?securityerror"}, "0: 4294967295", "0: 0", "4006: 0"},
      {"ZVX_SetVLevel(2, 0.5, 12.25)", XCall(&ZVX_SetVLevel, 2, 0.5, 12.25), {"!vlevel 3 0.5", "!vlevel 4 12.25"}, "0",
       "0", "4006"},
      {"ZVX_GetVLevel(2)",
       [](C&) {
         // Both presets have to be overwritten in all three modes, with zeros where no level could
         // be read.
         double down = -7.5, upp = -7.5;
         return Show(ZVX_GetVLevel(kX, 2, &down, &upp), down, upp);
       },
       {"?vlevel 3", "?vlevel 4"}, "0: 0.5 12.25", "0: 0 0", "4006: 0 0"},
      {"ZVX_SetStopAccel(NaN)", XCall(&ZVX_SetStopAccel, 1.0, apitest::kNaN, 0.0, 0.0), {}, "4017", "0", "4006"},
      {"ZVX_SetStopAccel", XCall(&ZVX_SetStopAccel, 1.5, -2.0, 0.0, 4.0), {"!stopaccel 1.5 -2 0 4"}, "0", "0", "4006"},
      {"ZVX_GetStopAccel", XRead4(&ZVX_GetStopAccel), {"?stopaccel"}, "0: 1.5 -2 0 4", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetJoystickFilter(True)", XCall(&ZVX_SetJoystickFilter, -1), {"!joyfilter 1"}, "0", "0", "4006"},
      {"ZVX_GetJoystickFilter", XRead(&ZVX_GetJoystickFilter), {"?joyfilter"}, "0: -1", "0: 0", "4006: 0"},
      {"ZVX_GetSysStatus",
       [](C&) {
         // The old text has to disappear even without a connection, where the call gives 4006.
         char buffer[16] = "junk";
         const int32_t result = ZVX_GetSysStatus(kX, buffer, sizeof buffer);
         return Show(result, std::string(buffer));
       },
       {}, "0: ''", "0: ''", "4006: ''"},
      {"ZVX_GetPTemp", XRead4(&ZVX_GetPTemp), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetDigJoyOff", XCall(&ZVX_SetDigJoyOff), {"!speed 0 0 0 0", "!speed 0"}, "0", "0", "4006"},
      {"ZVX_UseOldCommandset(True)", XCall(&ZVX_UseOldCommandset, -1), {}, "0", "0", "4006"},
      {"ZVX_ConfigMaxAxes(3)", XCall(&ZVX_ConfigMaxAxes, 3), {}, "0", "0", "4006"},
      {"ZVX_Quit", XCall(&ZVX_Quit), {}, "0", "0", "4006"},
  };
}

// Hands kStored over once more, since the security rows read values that no set operation can
// write.
APITEST_EXPORT_TABLE(System, SystemExportRows, kStored)

}  // namespace system_test
