// Joystick, digital and analog inputs and outputs, raw command lines: what
// each operation sends to the simulated controller and gives back there, in
// demo mode and without a connection; the joystick's mode numbers both ways;
// raw lines that do not fit the command record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpTable.h"
#include "ExportRuns.h"
#include "SimConnected.h"
#include "execution/ZVLog.h"

namespace {

using apitest::Call;
using apitest::OpRow;
using apitest::Read;
using apitest::Show;
using C = TZelvoControl;

std::string ShowJoystick(TZelvoControl& c) {
  bool on = true, manual = true, count = true, enc = true;
  return Show(c.GetJoystick(on, manual, count, enc), on, manual, count, enc);
}

apitest::OpRun RawLine(const char* text, bool readLine) {
  return [=](TZelvoControl& c) {
    std::string ret = "stale";
    return Show(c.SendString(text, ret, readLine, 1000), ret);
  };
}

// In order: later rows read back what earlier ones set.  Flags of GetJoystick:
// on, manual, position count, encoder.
std::vector<OpRow> JoyIORows() {
  const std::vector<std::string> joyOn = {"?joy", "?statusaxis", "?status"};
  auto with = [](std::vector<std::string> lines, const char* last) {
    lines.push_back(last);
    return lines;
  };
  return {
      {"SetJoystickAxes(5)", Call(&C::SetJoystickAxes, 5), {}, "0", "0", "4006"},
      {"GetJoystickAxes", Read(&C::GetJoystickAxes, -1), {}, "0: 0", "0: 0", "4006: 0"},
      {"SetJoystickOn(False, True)", Call(&C::SetJoystickOn, false, true), with(joyOn, "!joy 1"), "0", "0", "4006"},
      {"GetJoystick", ShowJoystick, {"?joy"}, "0: 1 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetJoystickOn(True, False)", Call(&C::SetJoystickOn, true, false), with(joyOn, "!joy 2"), "0", "0", "4006"},
      {"GetJoystick", ShowJoystick, {"?joy"}, "0: 1 0 1 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetJoystickOn(True, True)", Call(&C::SetJoystickOn, true, true), with(joyOn, "!joy 4"), "0", "0", "4006"},
      {"GetJoystick", ShowJoystick, {"?joy"}, "0: 1 0 1 1", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"SetJoystickOff", Call(&C::SetJoystickOff), {"?joy", "?statusaxis", "?encpos", "!joy 0"}, "0", "0", "4006"},
      {"SetDigitalOutput(3, True)", Call(&C::SetDigitalOutput, 3, true), {"!digout 3 1"}, "0", "0", "4006"},
      {"SetDigitalOutput(17, True)", Call(&C::SetDigitalOutput, 17, true), {"!edigout 1 1"}, "0", "0", "4006"},
      // Copied only on success: without a connection the value stays.
      {"GetDigitalInputs", Read(&C::GetDigitalInputs, -1), {"?digin"}, "0: 8", "0: 0", "4006: -1"},
      {"SetAnalogOutput(2, 1234)", Call(&C::SetAnalogOutput, 2, 1234), {"!anaout c 2 1234"}, "0", "0", "4006"},
      {"GetAnalogInput(2)",
       [](TZelvoControl& c) {
         int32_t v = -1;
         return Show(c.GetAnalogInput(2, v), v);
       },
       {"?anain c 2"}, "0: 1234", "0: 0", "4006: -1"},
      {"GetAnalogInputs2",
       [](TZelvoControl& c) {
         int32_t pt = -1, mv = -1, v24 = -1;
         return Show(c.GetAnalogInputs2(pt, mv, v24), pt, mv, v24);
       },
       {}, "0: 0 0 0", "0: 0 0 0", "4006: 0 0 0"},
      {"SendString('?ver', ReadLine)", RawLine("?ver\r", true), {"?ver"}, "0: 'Vers:ZV4 1.46\r'", "0: ''",
       "4006: '?ver\r'"},
      {"SendString('!pot 1')", RawLine("!pot 1\r", false), {"!pot 1"}, "0: '!pot 1\r'", "0: '!pot 1\r'",
       "4006: '!pot 1\r'"},
      {"GetSpeedPoti", Read(&C::GetSpeedPoti, false), {"?pot"}, "0: 1", "0: 0", "4006: 0"},
      {"SetSpeedPoti(False)", Call(&C::SetSpeedPoti, false), {"!pot 0"}, "0", "0", "4006"},
      {"GetSpeedPoti", Read(&C::GetSpeedPoti, true), {"?pot"}, "0: 0", "0: 0", "4006: 0"},
      {"SetDigIO_Off(2)", Call(&C::SetDigIO_Off, 2), {"!digfkt 2 0"}, "0", "0", "4006"},
      {"SetDigIO_Polarity(2, True)", Call(&C::SetDigIO_Polarity, 2, true), {"!digfkt 2 0 0"}, "0", "0", "4006"},
      {"SetDigIO_EmergencyStop(18)", Call(&C::SetDigIO_EmergencyStop, 18), {"!edigfkt 2 1"}, "0", "0", "4006"},
      {"SetDigIO_Distance(2, True, 1.5, 2)", Call(&C::SetDigIO_Distance, 2, true, 1.5, 2), {"!digfkt 2 3 1.5 y"}, "0",
       "0", "4006"},
      {"SetJoystickDir(1 0 1 0)", Call(&C::SetJoystickDir, TIntArray4{1, 0, 1, 0}), {"!joydir 1 0 1 0"}, "0", "0",
       "4006"},
      {"GetJoystickDir", Read(&C::GetJoystickDir, TIntArray4{-1, -1, -1, -1}), {"?joydir"}, "0: 1 0 1 0", "0: 0 0 0 0",
       "4006: 0 0 0 0"},
      // Last: the controller starts afresh.
      {"SoftwareReset", Call(&C::SoftwareReset), {"reset"}, "0", "0", "4006"},
  };
}

APITEST_OP_TABLE(JoyIO, JoyIORows, {})

// The controller's joystick mode as GetJoystick reads it: 6 is the joystick
// switched on by hand, every other number counts up the flags.
TEST_F(JoyIOSim, GetJoystickDecodesEveryModeNumber) {
  struct Case {
    const char* mode;
    const char* flags;  // on, manual, position count, encoder
  } cases[] = {
      {"0", "0 0 0 0"}, {"1", "1 0 0 0"}, {"2", "1 0 1 0"}, {"3", "1 0 1 0"}, {"4", "1 0 1 1"},
      {"5", "1 0 1 1"}, {"6", "0 1 0 0"}, {"7", "1 0 1 1"}, {"-1", "0 0 0 0"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.mode);
    std::string ret;
    ASSERT_EQ(ctl->SendString(std::string("!joy ") + tc.mode + "\r", ret, false, 0), 0);
    EXPECT_EQ(ShowJoystick(*ctl), std::string("0: ") + tc.flags);
  }
}

// A raw line goes out whole or not at all: cut to the record's 255
// characters it would lose its line end and run into the next command.
TEST_F(JoyIOSim, RawLineLongerThanTheRecordIsRefusedWhole) {
  const std::string longLine = "!pot 1" + std::string(121, ' ') + "\r";
  std::string ret;
  EXPECT_EQ(ctl->SendString(longLine, ret, false, 0), 0);
  EXPECT_EQ(ret, longLine);
  EXPECT_EQ(Sent(), std::vector<std::string>{longLine.substr(0, longLine.size() - 1)});

  const std::string tooLong = "!pot 0" + std::string(249, ' ') + "\r";
  ASSERT_EQ(tooLong.size(), 256u);
  ret = "stale";
  EXPECT_EQ(ctl->SendString(tooLong, ret, false, 0), kZvErrWrongParaValue);
  EXPECT_EQ(ret, "");
  EXPECT_NE(ctl->Log().GetErrorStr().find("SendString"), std::string::npos);
  EXPECT_EQ(Sent(), std::vector<std::string>{});
  bool poti = false;
  EXPECT_EQ(ctl->GetSpeedPoti(poti), 0);
  EXPECT_TRUE(poti);  // the refused line never arrived

  // Refused before the connection is looked at.
  TZelvoControl offline(nullptr);
  EXPECT_EQ(offline.SendString(std::string(300, 'x'), ret, true, 100), kZvErrWrongParaValue);
}

// An answer that never comes is the empty text, and not an error.
TEST_F(JoyIOSim, RawLineWithoutAnAnswerGivesTheEmptyText) {
  server->SetSilent(true);
  std::string ret = "stale";
  EXPECT_EQ(ctl->SendString("?ver\r", ret, true, 200), 0);
  EXPECT_EQ(ret, "");
  server->SetSilent(false);
  // The reply owed to the first line never came: the next read drops its
  // own answer for it, finds the account out of step and starts it afresh
  // (an empty text, as for any answer that did not come); the one after is
  // in step again.
  EXPECT_EQ(ctl->SendString("?ver\r", ret, true, 2000), 0);
  EXPECT_TRUE(ret == "" || ret == "Vers:ZV4 1.46\r") << ret;
  EXPECT_EQ(ctl->SendString("?ver\r", ret, true, 2000), 0);
  EXPECT_EQ(ret, "Vers:ZV4 1.46\r");
}

// What reaches the command set for the operations the interpreter command set
// keeps to itself.
class JoyIORecorded : public apitest::RecordedControl {};

TEST_F(JoyIORecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  ASSERT_EQ(ctl->SetJoystickAxes(5), 0);
  StCall call = OnlyCall();
  EXPECT_EQ(call.Name(), "SetJoystickAxes");
  EXPECT_EQ(call.IntArg(0), 5);

  strg->SetOutput(StOp::GetJoystickAxes, 0, int32_t{9});
  int32_t flags = 0;
  ASSERT_EQ(ctl->GetJoystickAxes(flags), 0);
  EXPECT_EQ(flags, 9);
  OnlyCall();

  strg->SetOutput(StOp::GetEingaenge2, 0, uint16_t{100});
  strg->SetOutput(StOp::GetEingaenge2, 1, uint16_t{200});
  strg->SetOutput(StOp::GetEingaenge2, 2, uint16_t{65535});
  int32_t pt = 0, mv = 0, v24 = 0;
  ASSERT_EQ(ctl->GetAnalogInputs2(pt, mv, v24), 0);
  EXPECT_EQ(Show(0, pt, mv, v24), "0: 100 200 65535");
  OnlyCall();

  ASSERT_EQ(ctl->SetDigIO_Distance(7, false, -2.5, 3), 0);
  call = OnlyCall();
  EXPECT_EQ(call.Name(), "SetDigIO_Distance");
  EXPECT_EQ(call.IntArg(0), 7);
  EXPECT_EQ(call.IntArg(1), 0);
  EXPECT_EQ(call.Arg<double>(2), -2.5);
  EXPECT_EQ(call.IntArg(3), 3);

  // A failed input read leaves the caller's value.
  strg->SetAction(StOp::GetAnalogInput, [] { throw EReadIFACE("no answer"); });
  int32_t value = 77;
  EXPECT_EQ(ctl->GetAnalogInput(1, value), kZvErrRead);
  EXPECT_EQ(value, 77);
}

// ---------------------------------------------------------------------------
// The same operations through the exported functions, on index kX.  An
// output the operation leaves alone when it fails stays as the host had it.

constexpr int32_t kIx = apitest::kX;
using apitest::XCall;
using apitest::XRead;
using apitest::XRead4;
using apitest::Send;

std::string ExportJoystick() {
  int32_t on = 5, manual = 5, count = 5, enc = 5;
  const int32_t r = pub::ZVX_GetJoystick(kIx, &on, &manual, &count, &enc);
  return Show(r, on, manual, count, enc);
}

std::vector<OpRow> JoyIOExportRows() {
  return {
      {"ZVX_SetJoystickAxes", XCall(pub::ZVX_SetJoystickAxes, 5), {}, "0", "0", "4006"},
      {"ZVX_GetJoystickAxes", XRead(pub::ZVX_GetJoystickAxes), {}, "0: 0", "0: 0", "4006: 0"},
      {"ZVX_SetJoystickOn(1, 0)", XCall(pub::ZVX_SetJoystickOn, 1, 0), {"?joy", "?statusaxis", "?status", "!joy 2"},
       "0", "0", "4006"},
      {"ZVX_GetJoystick", [](C&) { return ExportJoystick(); }, {"?joy"}, "0: -1 0 -1 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SetJoystickOff", XCall(pub::ZVX_SetJoystickOff), {"?joy", "?statusaxis", "?encpos", "!joy 0"}, "0", "0",
       "4006"},
      {"ZVX_SetDigitalOutput(0, -1)", XCall(pub::ZVX_SetDigitalOutput, 0, -1), {"!digout 0 1"}, "0", "0", "4006"},
      {"ZVX_GetDigitalInputs", XRead(pub::ZVX_GetDigitalInputs), {"?digin"}, "0: 1", "0: 0", "4006: -7"},
      {"ZVX_SetAnalogOutput(1, -20)", XCall(pub::ZVX_SetAnalogOutput, 1, -20), {"!anaout c 1 -20"}, "0", "0", "4006"},
      {"ZVX_GetAnalogInput(1)",
       [](C&) {
         int32_t v = -7;
         return Show(pub::ZVX_GetAnalogInput(kIx, 1, &v), v);
       },
       {"?anain c 1"}, "0: -20", "0: 0", "4006: -7"},
      {"ZVX_GetAnalogInputs2",
       [](C&) {
         int32_t a = -7, b = -7, c = -7;
         return Show(pub::ZVX_GetAnalogInputs2(kIx, &a, &b, &c), a, b, c);
       },
       {}, "0: 0 0 0", "0: 0 0 0", "4006: 0 0 0"},
      {"ZVX_SendString(' ?ver ', ReadLine)", Send(pub::ZVX_SendString, " ?ver \t", 1, 1000), {"?ver"},
       "0: 'Vers:ZV4 1.46\r'", "0: ''", "4006: ''"},
      {"ZVX_SendString('!pot 1')", Send(pub::ZVX_SendString, "!pot 1", 0, 0), {"!pot 1"}, "0: 'stale'", "0: 'stale'",
       "4006: 'stale'"},
      {"ZVX_GetSpeedPoti", XRead(pub::ZVX_GetSpeedPoti), {"?pot"}, "0: -1", "0: 0", "4006: 0"},
      {"ZVX_SetSpeedPoti(-1)", XCall(pub::ZVX_SetSpeedPoti, -1), {"!pot 1"}, "0", "0", "4006"},
      {"ZVX_SetDigIO_Off(4)", XCall(pub::ZVX_SetDigIO_Off, 4), {"!digfkt 4 0"}, "0", "0", "4006"},
      {"ZVX_SetDigIO_Polarity(4, 0)", XCall(pub::ZVX_SetDigIO_Polarity, 4, 0), {"!digfkt 4 0 1"}, "0", "0", "4006"},
      {"ZVX_SetDigIO_EmergencyStop(4)", XCall(pub::ZVX_SetDigIO_EmergencyStop, 4), {"!digfkt 4 1"}, "0", "0", "4006"},
      {"ZVX_SetDigIO_Distance(4, 0, 0.25, 1)", XCall(pub::ZVX_SetDigIO_Distance, 4, 0, 0.25, 1), {"!digfkt 4 2 0.25 x"},
       "0", "0", "4006"},
      {"ZVX_SetJoystickDir", XCall(pub::ZVX_SetJoystickDir, 0, 1, 1, 0), {"!joydir 0 1 1 0"}, "0", "0", "4006"},
      {"ZVX_GetJoystickDir", XRead4(pub::ZVX_GetJoystickDir), {"?joydir"}, "0: 0 1 1 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      {"ZVX_SoftwareReset", XCall(pub::ZVX_SoftwareReset), {"reset"}, "0", "0", "4006"},
      // Last: the answer read for a line that gets none stays owed, and
      // costs the next call with an answer its first try.
      {"ZVX_SendStringW('!pot 0', ReadLine)",
       [](C&) {
         char16_t ret[8] = u"stale";
         const int32_t r = pub::ZVX_SendStringW(kIx, u"!pot 0", ret, 7, 1, 200);
         return Show(r, std::u16string(ret) == u"" ? std::string("empty") : std::string("stale"));
       },
       {"!pot 0"}, "0: 'empty'", "0: 'empty'", "4006: 'empty'"},
  };
}

APITEST_EXPORT_TABLE(JoyIO, JoyIOExportRows, {})

}  // namespace
