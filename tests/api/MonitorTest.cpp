// Monitoring and the oscilloscope: what each oscilloscope operation sends to
// the simulated controller and gives back there, in demo mode and without a
// connection; every other operation answers the base default; what reaches
// the command set, and the PT100 rule.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "ExportRows.h"
#include "OpRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace monitor_test {

using apitest::Call;
using apitest::OpRow;
using apitest::Read;
using apitest::Show;

// The include sits inside the braces, so the .def file supplies the elements of the returned
// vector and must expand to valid initialiser entries for apitest::GroupRow.
std::vector<apitest::GroupRow> GroupRows() {
  return {
#include "api/ZCMonitor.def"
  };
}

std::string Bits(double v) { return numtext::Int(std::bit_cast<int64_t>(v)); }

// What the simulated controller holds before the rows run: values no set
// operation writes.
const std::vector<std::pair<std::string, std::string>> kStored = {
    {"oszistatus", "-2"},
    {"oszichanscale 2", Bits(0.001)},
    {"oszichansigsel", "0[x 0[x 7[a 0[x"},
};

// The oscilloscope as the interpreter serves it, in order: later rows read
// back what earlier ones set.
std::vector<OpRow> MonitorRows() {
  using C = TZelvoControl;
  // Both outputs start at -7, a value no row expects back, so an output the call leaves alone
  // would show. Without a connection the row expects 0 0, which means the outputs are cleared on
  // failure too.
  const auto trigMode = [](C& c) {
    int32_t trigger = -7, chanel = -7;
    return Show(c.GetOsziTrigMode(trigger, chanel), trigger, chanel);
  };
  // Builds the call for one channel. The inner lambda copies the channel because it runs long
  // after this function's parameter is gone.
  const auto chanelSignal = [](int32_t chanel) {
    return [chanel](C& c) {
      int32_t signal = -7, axis = -7;
      return Show(c.GetOsziChanelSignal(chanel, signal, axis), signal, axis);
    };
  };
  // Channel 2 is the one for which kStored presets a scale; no row sets it first. The start value
  // -7.5 must be overwritten in the three connection states.
  const auto chanScaler = [](C& c) {
    double scaler = -7.5;
    return Show(c.GetOsziChanScaler(2, scaler), scaler);
  };
  // A row holds name, call, lines sent, then the expected text on the simulated controller, in
  // demo mode and without a connection. SetOsziTrigLevel and SetOsziTriggerLevel write the same
  // oszitriglevel value, so each read has to stay behind its own set: -300 is read before 1.5
  // replaces it. Channels count from 0 in the stored text, so channel 2 is "7[a", signal 7 on axis
  // 4. Axis 5 has no letter and sends nothing, and the next read of channel 1 still gives 12 3
  // from the set before it.
  return {
      {"SetOsziTrigMode(2, -1)", Call(&C::SetOsziTrigMode, 2, -1), {"!oszitrigmode 2 -1"}, "0", "0", "4006"},
      {"GetOsziTrigMode", trigMode, {"?oszitrigmode"}, "0: 2 -1", "0: 0 0", "4006: 0 0"},
      {"SetOsziDataSize(4096)", Call(&C::SetOsziDataSize, 4096), {"!oszidatasize 4096"}, "0", "0", "4006"},
      {"GetOsziDataSize", Read(&C::GetOsziDataSize, -7), {"?oszidatasize"}, "0: 4096", "0: 0", "4006: 0"},
      {"SetOsziOn", Call(&C::SetOsziOn), {"!oszienable 1"}, "0", "0", "4006"},
      {"SetOsziRecordOn", Read(&C::SetOsziRecordOn, true), {"?oszirecord"}, "0: 0", "0: 0", "4006: 0"},
      {"SetOsziRecordOn", Read(&C::SetOsziRecordOn, false), {"?oszirecord"}, "0: 1", "0: 0", "4006: 0"},  // was on
      {"SetOsziOff", Call(&C::SetOsziOff), {"!oszienable 0"}, "0", "0", "4006"},
      {"OsziReset", Call(&C::OsziReset), {"!oszireset"}, "0", "0", "4006"},
      {"SetOsziRecordOn", Read(&C::SetOsziRecordOn, true), {"?oszirecord"}, "0: 0", "0: 0", "4006: 0"},
      {"GetOsziStatus", Read(&C::GetOsziStatus, -7), {"?oszistatus"}, "0: -2", "0: 0", "4006: 0"},
      {"SetOsziPreTrigDataSize(100)", Call(&C::SetOsziPreTrigDataSize, 100), {"!oszipretrigdata 100"}, "0", "0",
       "4006"},
      {"GetOsziPreTrigDataSize", Read(&C::GetOsziPreTrigDataSize, -7), {"?oszipretrigdata"}, "0: 100", "0: 0",
       "4006: 0"},
      {"SetOsziTrigLevel(-300)", Call(&C::SetOsziTrigLevel, -300), {"!oszitriglevel -300"}, "0", "0", "4006"},
      {"GetOsziTrigLevel", Read(&C::GetOsziTrigLevel, -7), {"?oszitriglevel"}, "0: -300", "0: 0", "4006: 0"},
      // The double travels as the 64 bits of its value.
      {"SetOsziTriggerLevel(1.5)", Call(&C::SetOsziTriggerLevel, 1.5), {"!oszitriglevel $3FF8000000000000"}, "0",
       "0", "4006"},
      {"GetOsziTriggerLevel", Read(&C::GetOsziTriggerLevel, -7.5), {"?oszitriglevel"}, "0: 1.5", "0: 0", "4006: 0"},
      {"GetOsziChanScaler(2)", chanScaler, {"?oszichanscale 2"}, "0: 0.001", "0: 0", "4006: 0"},
      {"SetOsziPrescale(8)", Call(&C::SetOsziPrescale, 8), {"!osziprescale 8"}, "0", "0", "4006"},
      {"GetOsziPrescale", Read(&C::GetOsziPrescale, -7), {"?osziprescale"}, "0: 8", "0: 0", "4006: 0"},
      {"GetOsziChanelSignal(2)", chanelSignal(2), {"?oszichansigsel"}, "0: 7 4", "0: 0 0", "4006: 0 0"},
      {"SetOsziChanelSignal(1, 12, 3)", Call(&C::SetOsziChanelSignal, 1, 12, 3), {"!oszichansigsel 1 12 z"}, "0",
       "0", "4006"},
      {"SetOsziChanelSignal(1, 12, 5)", Call(&C::SetOsziChanelSignal, 1, 12, 5), {}, "0", "0", "4006"},  // no letter
      {"GetOsziChanelSignal(1)", chanelSignal(1), {"?oszichansigsel"}, "0: 12 3", "0: 0 0", "4006: 0 0"},
      // No command set gives the trigger axis an effect.
      {"SetOszitrigaxis(2)", Call(&C::SetOszitrigaxis, 2), {}, "0", "0", "4006"},
      {"GetOszitrigaxis", Read(&C::GetOszitrigaxis, -7), {}, "0: 0", "0: 0", "4006: 0"},
  };
}

// These names go to the group checks as the operations the interpreter answers itself; each also
// has a row in MonitorRows that puts a line on the wire. The two trigger axis operations are
// absent because their rows send nothing. An operation that gains a line on the wire needs its
// name here as well as a changed row.
const std::vector<std::string> kServedByInterpreter = {
    "SetOsziTrigMode",  "GetOsziTrigMode",        "SetOsziDataSize",        "GetOsziDataSize",
    "OsziReset",        "SetOsziOn",              "SetOsziOff",             "SetOsziRecordOn",
    "GetOsziStatus",    "SetOsziPreTrigDataSize", "GetOsziPreTrigDataSize", "SetOsziTrigLevel",
    "GetOsziTrigLevel", "SetOsziTriggerLevel",    "GetOsziTriggerLevel",    "GetOsziChanScaler",
    "SetOsziPrescale",  "GetOsziPrescale",        "SetOsziChanelSignal",    "GetOsziChanelSignal",
};

APITEST_GROUP_CHECKS(Monitor, GroupRows, kServedByInterpreter)
APITEST_OP_TABLE(Monitor, MonitorRows, kStored)

TEST_F(MonitorRecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  using C = TZelvoControl;
  // A row here holds name, preparation of the recording command set, call, the expected recorded
  // call and the expected result. Axis 5 arrives unchanged in the record, so it is the interpreter
  // command set that drops it in MonitorRows, not the control object. GetOszitrigaxis starts the
  // caller's variable at -7 yet records 0, so the command does not see the caller's old value.
  Check({
      {"GetOsziChanelSignal(3)",
       [](RecordingCommandSet& s) {
         // Outputs are addressed by argument position. The channel is argument 0, so signal is 1
         // and axis is 2, and the answer reads 21 2.
         s.SetOutput<int32_t>(StOp::GetOsziChanelSignal, 1, 21);
         s.SetOutput<int32_t>(StOp::GetOsziChanelSignal, 2, 2);
       },
       [](C& c) {
         int32_t signal = 0, axis = 0;
         return Show(c.GetOsziChanelSignal(3, signal, axis), signal, axis);
       },
       "GetOsziChanelSignal(3, 0, 0)", "0: 21 2"},
      {"SetOsziChanelSignal(1, 12, 5)", {}, Call(&C::SetOsziChanelSignal, 1, 12, 5),
       "SetOsziChanelSignal(1, 12, 5)", "0"},
      {"GetOsziChanScaler(-1)",
       [](RecordingCommandSet& s) { s.SetResult<double>(StOp::GetOsziChanScaler, 0.5); },
       [](C& c) {
         // The scaler is the command's return value rather than an output argument, so the row
         // prepares it with SetResult and the record shows just the channel. Channel -1 is passed
         // on without a range check.
         double scaler = 0;
         return Show(c.GetOsziChanScaler(-1, scaler), scaler);
       },
       "GetOsziChanScaler(-1)", "0: 0.5"},
      {"GetOsziTrigMode",
       [](RecordingCommandSet& s) {
         // No input comes before the outputs here, so their positions are 0 and 1, unlike
         // GetOsziChanelSignal.
         s.SetOutput<int32_t>(StOp::GetOsziTrigMode, 0, 6);
         s.SetOutput<int32_t>(StOp::GetOsziTrigMode, 1, -1);
       },
       [](C& c) {
         int32_t trigger = 0, chanel = 0;
         return Show(c.GetOsziTrigMode(trigger, chanel), trigger, chanel);
       },
       "GetOsziTrigMode(0, 0)", "0: 6 -1"},
      {"SetOsziTriggerLevel(-0.25)", {}, Call(&C::SetOsziTriggerLevel, -0.25), "SetOsziTriggerLevel(-0.25)", "0"},
      {"GetOszitrigaxis", [](RecordingCommandSet& s) { s.SetOutput<int32_t>(StOp::GetOszitrigaxis, 0, 3); },
       Read(&C::GetOszitrigaxis, -7), "GetOszitrigaxis(0)", "0: 3"},
      {"SetOszitrigaxis(4)", {}, Call(&C::SetOszitrigaxis, 4), "SetOszitrigaxis(4)", "0"},
  });
}

// Only the low eight bits of the output number travel.
TEST_F(MonitorRecorded, OutputNumberOfTheAnalogPresetIsItsLowByte) {
  // 260 is 0x104, whose low byte is 4. The call still answers 0 instead of refusing the number,
  // and the value -5 goes through unchanged.
  ASSERT_EQ(ctl->SetAnaOutPreset(260, -5), 0);
  const StCall call = OnlyCall();
  EXPECT_EQ(call.IntArg(0), 4);
  EXPECT_EQ(call.IntArg(1), -5);
}

// A reading of exactly 500 gives result 5 and still hands the value to the caller. The neighbours
// 499.9 and 500.1 give 0, so the comparison has no tolerance.
TEST_F(MonitorRecorded, PT100ResistanceOfExactly500Answers5) {
  struct Case {
    double reported;
    const char* shown;
  };
  // The cases share one control object; r is set back to -7.5 in each pass so that a value left
  // from the case before cannot pass for an answer.
  for (const Case& tc : {Case{500.0, "5: 500"}, Case{499.9, "0: 499.9"}, Case{500.1, "0: 500.1"}, Case{0, "0: 0"}}) {
    strg->SetResult<double>(StOp::GetPT100Resistance, tc.reported);
    double r = -7.5;
    EXPECT_EQ(Show(ctl->GetPT100Resistance(r), r), tc.shown);
  }
  // A failed read is the command's own result, whatever the record holds.
  strg->SetResult<double>(StOp::GetPT100Resistance, 500.0);
  // The exception comes back as result 4007 and r is cleared to 0. With 500 still prepared, a rule
  // applied before the failure is noticed would show up as result 5.
  strg->SetAction(StOp::GetPT100Resistance, [] { throw EReadIFACE("Read timeout"); });
  double r = -7.5;
  EXPECT_EQ(Show(ctl->GetPT100Resistance(r), r), "4007: 0");
}

}  // namespace monitor_test

// ---- The same operations through the exported functions ----

namespace monitor_test {

using apitest::kX;
using apitest::XCall;
using apitest::XRead;
using apitest::XRead4;

// Repeats a part of MonitorRows through the exports, again in order: the trigger mode, trigger
// level and channel 0 reads depend on the sets above them.
std::vector<OpRow> MonitorExportRows() {
  using namespace pub;
  using C = TZelvoControl;
  // The last rows send nothing, yet succeed on the simulated controller. ZVX_GetPosWindowCheck
  // differs from the other reads without a connection: its four flags come back as -1, not 0.
  return {
      {"ZVX_SetOsziTrigMode(2, -1)", XCall(&ZVX_SetOsziTrigMode, 2, -1), {"!oszitrigmode 2 -1"}, "0", "0", "4006"},
      {"ZVX_GetOsziTrigMode",
       [](C&) {
         // The exports take the library index first and return outputs through pointers, where the
         // methods use references.
         int32_t trigger = -7, chanel = -7;
         return Show(ZVX_GetOsziTrigMode(kX, &trigger, &chanel), trigger, chanel);
       },
       {"?oszitrigmode"}, "0: 2 -1", "0: 0 0", "4006: 0 0"},
      {"ZVX_SetOsziOn", XCall(&ZVX_SetOsziOn), {"!oszienable 1"}, "0", "0", "4006"},
      {"ZVX_SetOsziRecordOn", XRead(&ZVX_SetOsziRecordOn), {"?oszirecord"}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetOsziTriggerLevel(1.5)", XCall(&ZVX_SetOsziTriggerLevel, 1.5), {"!oszitriglevel $3FF8000000000000"}, "0",
       "0", "4006"},
      {"ZVX_GetOsziTriggerLevel", XRead(&ZVX_GetOsziTriggerLevel), {"?oszitriglevel"}, "0: 1.5", "0: 0", "4006: 0"},
      {"ZVX_GetOsziChanScaler(2)",
       [](C&) {
         double scaler = -7.5;
         return Show(ZVX_GetOsziChanScaler(kX, 2, &scaler), scaler);
       },
       {"?oszichanscale 2"}, "0: 0.001", "0: 0", "4006: 0"},
      {"ZVX_SetOsziChanelSignal(0, 5, 1)", XCall(&ZVX_SetOsziChanelSignal, 0, 5, 1), {"!oszichansigsel 0 5 x"}, "0",
       "0", "4006"},
      {"ZVX_GetOsziChanelSignal(0)",
       [](C&) {
         // Channel 0 is stored as "0[x"; the row before sets it to signal 5, axis 1, so reading 5
         // 1 proves the set took effect.
         int32_t signal = -7, axis = -7;
         return Show(ZVX_GetOsziChanelSignal(kX, 0, &signal, &axis), signal, axis);
       },
       {"?oszichansigsel"}, "0: 5 1", "0: 0 0", "4006: 0 0"},
      {"ZVX_GetOsziStatus", XRead(&ZVX_GetOsziStatus), {"?oszistatus"}, "0: -2", "0: 0", "4006: 0"},
      {"ZVX_GetOszitrigaxis", XRead(&ZVX_GetOszitrigaxis), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_GetPT100Resistance", XRead(&ZVX_GetPT100Resistance), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetAnaOutPreset(260, 1)", XCall(&ZVX_SetAnaOutPreset, 260, 1), {}, "0", "0", "4006"},
      {"ZVX_GetPosWindowCheck", XRead4(&ZVX_GetPosWindowCheck), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
  };
}

// Runs with the same kStored values as the method table, which the status row (-2) and the scale
// row (0.001) rely on.
APITEST_EXPORT_TABLE(Monitor, MonitorExportRows, kStored)

}  // namespace monitor_test
