/*
 * Checks the text that a command record turns into for the protocol. ZVProtocolLine picks a name
 * and arguments by command number, ZVJoinProtLine puts them together, and each table row states
 * the expected line before the call and after it. Before the call, outputs appear as "=?";
 * afterwards the same places carry the values from the record. The remaining tests cover the
 * helpers for four-value vectors and axis names, and a text shorter than the command reads.
 */
#include "execution/ZVProtocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// One row: a command number, the record contents and the two lines expected from them. The
// description is for the reader of the table; the test names use the row's index.
struct LineCase {
  const char* what;
  int32_t command;
  // Runs on a zeroed record, so it sets just the fields that the row is about.
  std::function<void(TZV_CommandPar&)> fill;
  const char* call;    // nullptr: no line at all
  // Differs from the call line where the command has outputs; for pure inputs both lines are the
  // same.
  const char* result;
};

void Vec4(TZV_CommandPar& r, double x, double y, double z, double a) { r.Vec = MakeDV4(x, y, z, a); }

// Rows pin down rules that are easy to break. A vector value of 0.0000009 prints as 0, but the
// same number as a single float prints as 9E-7, and exactly 0.000001 is kept as 1E-6. A boolean
// taken from an integer looks at the low byte, so 0x100 gives false. A text such as "a=b" contains
// the output mark '=' and is therefore hidden as "=?" on the call line, while "XY=z" read as
// single characters shows X and Y. Code page bytes come out as UTF-8: E4 becomes C3 A4.
const LineCase kLines[] = {
    {"wait-for-stop move", 1, [](auto& r) { Vec4(r, 10, 20, 0, 0), r.BoolValue = 1; },
     "MoveAbs(10, 20, 0, 0, true);", "MoveAbs(10, 20, 0, 0, true);"},
    {"position query marks its values", 403, [](auto& r) { Vec4(r, 10, 20, 0, -0.5); },
     "GetPos(=?, =?, =?, =?);", "GetPos(=10, =20, =0, =-0.5);"},
    {"version text quoted and trimmed", 408, [](auto& r) { r.StrValue.Set("  ZV4 1.20\r"); },
     "GetVersionStr(=?);", "GetVersionStr(=\"ZV4 1.20\");"},
    {"text output trimmed, not quoted", 36, [](auto& r) { r.StrValue.Set("\x02" "ok\r\n"); },
     "SendString(=?);", "SendString(=ok);"},
    {"vector values below a millionth are 0", 8, [](auto& r) { Vec4(r, 0.0000009, 1.5, -2.5, 1.25e20); },
     "SetVel(0, 1.5, -2.5, 1.25E20);", "SetVel(0, 1.5, -2.5, 1.25E20);"},
    {"a single float is not cut", 236, [](auto& r) { r.SingleDouble = 0.0000009; },
     "SetTriggerHysterese(9E-7);", "SetTriggerHysterese(9E-7);"},
    {"exactly a millionth is a number", 8, [](auto& r) { Vec4(r, 0.000001, 0, 0, 0); },
     "SetVel(1E-6, 0, 0, 0);", "SetVel(1E-6, 0, 0, 0);"},
    {"axis 5 has no name", 31, [](auto& r) { r.SingleAxis = 5, r.Vec.x = 2; },
     "SetVelSingleAxis(, 2);", "SetVelSingleAxis(, 2);"},
    {"axis name", 31, [](auto& r) { r.SingleAxis = 4, r.Vec.x = 12.5; },
     "SetVelSingleAxis(AAxis, 12.5);", "SetVelSingleAxis(AAxis, 12.5);"},
    {"text with = hidden on the call line", 151, [](auto& r) { SetAString(r, "a=b"); },
     "SetAutoKomm(=?);", "SetAutoKomm(a=b);"},
    {"joystick off", 15, [](auto& r) { r.IntValue = 0; }, "SetJoystickOff();", "SetJoystickOff();"},
    {"joystick on, mode 4", 15, [](auto& r) { r.IntValue = 4; }, "SetJoystickOn(true, true);",
     "SetJoystickOn(true, true);"},
    {"hand wheel on, mode 1", 51, [](auto& r) { r.IntValue = 1; }, "SetHandWheelOn(false, false);",
     "SetHandWheelOn(false, false);"},
    {"joystick query, mode 6", 427, [](auto& r) { r.IntValue = 6; }, "GetJoystick(M);", "GetJoystick(M);"},
    {"joystick query, mode 3", 427, [](auto& r) { r.IntValue = 3; }, "GetJoystick(true, false, true, false);",
     "GetJoystick(true, false, true, false);"},
    {"hand wheel query off", 451, [](auto& r) { r.IntValue = 0; }, "GetHandWheel(Off);", "GetHandWheel(Off);"},
    {"odd spellings kept", 606, [](auto& r) { r.IntValue = -3; }, "GetTriggger_Two(-3);", "GetTriggger_Two(-3);"},
    {"lower-case query name", 638, [](auto& r) { r.IntValue = 2; }, "getStopMode(2);", "getStopMode(2);"},
    {"boolean from an integer's low byte", 73, [](auto& r) { r.BoolValue = 0, r.IntValue = 0x100; },
     "SetSnapshotPar(false, false);", "SetSnapshotPar(false, false);"},
    {"two integers in one output", 533, [](auto& r) { r.IntValue = 3, r.IntArray[0] = -7; },
     "GetOsziTrigMode(=?);", "GetOsziTrigMode(=3 -7);"},
    {"unsigned bytes", 104, [](auto& r) { r.ByteArray[0] = 200, r.ByteArray[1] = 7; },
     "SetEEPRomValue(200, 7);", "SetEEPRomValue(200, 7);"},
    {"64-bit counter", 139, [](auto& r) { r.UInt = 5000000000LL; }, "SetTriggerCount(5000000000);",
     "SetTriggerCount(5000000000);"},
    {"characters of a text", 215, [](auto& r) { SetAString(r, "XY=z"); }, "SetManModeLinktoAxis(X, Y);",
     "SetManModeLinktoAxis(X, Y);"},
    // Controller texts and characters are 8-bit code page text, shown as
    // the characters they are.
    {"status text in the code page", 404, [](auto& r) { r.StrValue.Set("OK \xE4\x80\r"); },
     "GetStatus(=?);", "GetStatus(=\"OK \xC3\xA4\xE2\x82\xAC\");"},
    {"axis status in the code page", 407, [](auto& r) { r.StrValue.Set("\xB0@@@.\r"); },
     "GetStatusAxis(=?);", "GetStatusAxis(=\xC2\xB0@@@.);"},
    {"raw reply in the code page", 36, [](auto& r) { r.StrValue.Set("\xFC\r"); }, "SendString(=?);",
     "SendString(=\xC3\xBC);"},
    {"feedback text in the code page", 257, [](auto& r) { Vec4(r, 1, 2, 3, 4), SetAString(r, "\xB5m"); },
     "MoveAbsV(1, 2, 3, 4, \xC2\xB5m);", "MoveAbsV(1, 2, 3, 4, \xC2\xB5m);"},
    {"single character in the code page", 646, [](auto& r) { r.AnsiCharacter = '\xD6'; },
     "GetManModeLinktoAxisX(\xC3\x96);", "GetManModeLinktoAxisX(\xC3\x96);"},
    {"characters of a text in the code page", 215, [](auto& r) { SetAString(r, "\xC4\xE9"); },
     "SetManModeLinktoAxis(\xC3\x84, \xC3\xA9);", "SetManModeLinktoAxis(\xC3\x84, \xC3\xA9);"},
    {"four texts in the code page", 718, [](auto& r) { SetStrV4(r, 0, "\xB1" "1"), SetStrV4(r, 3, "x"); },
     "GetSpeed(\xC2\xB1" "1, , , x);", "GetSpeed(\xC2\xB1" "1, , , x);"},
    {"no protocol entry", 68, [](auto&) {}, nullptr, nullptr},
    {"number without a handler", 400, [](auto&) {}, nullptr, nullptr},
    {"negative number", -1, [](auto&) {}, nullptr, nullptr},
};

class ProtocolLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProtocolLines, CallAndResultLine) {
  const LineCase& c = GetParam();
  // Value-initialised, so fields that a row leaves alone are zero or null and not leftovers.
  TZV_CommandPar r{};
  r.Command = c.command;
  c.fill(r);
  // Both lines come from the same filled record, so the call line must hide outputs even though
  // their values are already there.
  for (bool returnValues : {false, true}) {
    TZVProtLine line;
    const bool has = ZVProtocolLine(r, returnValues, line);
    const char* want = returnValues ? c.result : c.call;
    // A null expectation means that no line may be produced; comparing it as text would not be
    // possible.
    if (!want) {
      EXPECT_FALSE(has);
      continue;
    }
    ASSERT_TRUE(has);
    EXPECT_EQ(ZVJoinProtLine(line.Name, line.Args), want) << (returnValues ? "result line" : "call line");
  }
  // Texts attached through SetAString or SetStrV4 are released here once both lines have been
  // made.
  ReleaseCommandParTexts(r);
}

// The name is built from the index because the descriptions contain spaces and commas, which
// GoogleTest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(Table, ProtocolLines, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ProtocolLine, ShortTextGivesZeroCharacterNotAReadPastIt) {
  TZV_CommandPar r{};
  r.Command = 215;
  SetAString(r, "X");
  TZVProtLine line;
  ASSERT_TRUE(ZVProtocolLine(r, false, line));
  // The missing second character appears as a zero byte. The explicit length of 27 keeps it and
  // the ");" behind it, which a plain C string would lose.
  EXPECT_EQ(ZVJoinProtLine(line.Name, line.Args), std::string("SetManModeLinktoAxis(X, \0);", 27));
  ReleaseCommandParTexts(r);
}

TEST(FormatDV4Prot, MarkedAndUnmarked) {
  // 0.0000004 lies below a millionth and prints as 0, with the mark still in front of it in the
  // marked form.
  const TDV4 v = MakeDV4(10, 0.0000004, -2.5, 0);
  EXPECT_EQ(FormatDV4Prot(v, false), "10, 0, -2.5, 0");
  EXPECT_EQ(FormatDV4Prot(v, true), "=10, =0, =-2.5, =0");
  // Infinities and not-a-number have fixed spellings and pass the cut for small values unchanged.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FormatDV4Prot(MakeDV4(inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e15), false),
            "INF, -INF, NAN, 1E15");
}

TEST(AxisProtName, OnlyFourAxesHaveNames) {
  EXPECT_EQ(AxisProtName(1), "XAxis");
  EXPECT_EQ(AxisProtName(2), "YAxis");
  EXPECT_EQ(AxisProtName(3), "ZAxis");
  EXPECT_EQ(AxisProtName(4), "AAxis");
  // Numbers outside 1 to 4 give an empty name, on both sides of the range; this is why the table
  // expects "SetVelSingleAxis(, 2);" for axis 5.
  EXPECT_EQ(AxisProtName(0), "");
  EXPECT_EQ(AxisProtName(-1), "");
  EXPECT_EQ(AxisProtName(5), "");
}

}  // namespace
