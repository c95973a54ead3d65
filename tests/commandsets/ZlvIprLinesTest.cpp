// What goes on the wire: calls of the interpreter command set and the exact
// lines they send.
#include <functional>

#include "ZlvIprFixture.h"

namespace ipr_test {
namespace {

// One call and everything it may put on the wire. The two counts become AnzAchsen and AnzOutAchsen
// before the call; an empty list of lines means that the call has to stay silent.
struct LineCase {
  const char* name;
  int axes;
  int outAxes;
  std::function<void(Probe&)> call;
  std::vector<std::string> lines;
};

// GoogleTest finds this by argument lookup and prints a case by its name; otherwise it would dump
// the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class IprLines : public IprTest, public ::testing::WithParamInterface<LineCase> {};

// The whole list is compared, so an extra line fails as surely as a wrong one. Settings made
// inside a call last only for that case, because each case gets a new fixture.
TEST_P(IprLines, SendsExactly) {
  const LineCase& c = GetParam();
  st.AnzAchsen = static_cast<uint8_t>(c.axes);
  st.AnzOutAchsen = static_cast<uint8_t>(c.outAxes);
  st.AutoStatus = 0;  // moves without waiting send no "!autostatus" first
  c.call(st);
  EXPECT_EQ(Sent(), c.lines);
  for (const auto& s : io.SentLines()) EXPECT_FALSE(s.waitPos) << s.line;
}

// One value for each branch of the number format: 0.5 and 1000 are short and stay as they are,
// while 1.234567 and 12345678 need eight characters and switch to four fixed decimals.
const TDV4 kMixed = V4(0.5, 1000, 1.234567, 12345678);

// A vector ends at the smaller of the axis count and the count passed in. The sign counts towards
// the seven characters, so -1.23456 is rounded to -1.2346 while 1.23456 stays. Axis 0 of
// SendKeyAxisInt has no letter and becomes a blank, hence the three spaces before the 7.
// SendKeyDoubleBits sends the IEEE 754 pattern in hex: -2.0 is the sign bit with exponent field
// 0x400, so C000000000000000.
INSTANTIATE_TEST_SUITE_P(
    Builders, IprLines,
    ::testing::Values(
        LineCase{"VectorGeneralAndFixedForms", 4, 0,
                 [](Probe& p) { p.SendKeyVector("cur", kMixed, 4); },
                 {"!cur 0.5 1000 1.2346 12345678.0000\r"}},
        LineCase{"VectorNegativeAndSevenCharacters", 2, 0,
                 [](Probe& p) { p.SendKeyVector("accel", V4(-1.23456, 1.23456, 9, 9), 4); },
                 {"!accel -1.2346 1.23456\r"}},
        LineCase{"VectorStopsAtTheAxisCount", 2, 0,
                 [](Probe& p) { p.SendKeyVector("gear", V4(1, 2, 3, 4), 4); }, {"!gear 1 2\r"}},
        LineCase{"VectorStopsAtTheCount", 4, 0,
                 [](Probe& p) { p.SendKeyVector("gear", V4(1, 2, 3, 4), 3); }, {"!gear 1 2 3\r"}},
        LineCase{"VectorWithFixedDecimals", 2, 0,
                 [](Probe& p) { p.SendKeyVectorF("vel", V4(100, 12.34, 0, 0), 1, 4); },
                 {"!vel 100 12.3\r"}},
        LineCase{"TvrVectorThreeDecimals", 4, 2,
                 [](Probe& p) { p.SendKeyVectorTVRO("tvrov", V4(1.234567, 2, 3, 4), 4, false); },
                 {"!tvrov 1.235 2\r"}},
        LineCase{"IntVectorKeepsNegatives", 4, 0,
                 [](Probe& p) { p.SendKeyIntVector("tvr", {1, -1, 0, 50000000}, 50000000); },
                 {"!tvr 1 -1 0 50000000\r"}},
        LineCase{"TvrIntVector", 4, 3,
                 [](Probe& p) { p.SendKeyIntVectorTVRO("tvrout", {7, 8, 9, 10}); }, {"!tvrout 7 8 9\r"}},
        LineCase{"AxisMask", 4, 0, [](Probe& p) { p.SendKeyAxisMask("axis", 0b0101); },
                 {"!axis 1 0 1 0\r"}},
        LineCase{"AxisMaskThreeAxes", 3, 0, [](Probe& p) { p.SendKeyAxisMask("axis", 0b1111); },
                 {"!axis 1 1 1\r"}},
        LineCase{"Double", 4, 0, [](Probe& p) { p.SendKeyDouble("bpztf", 2.5); }, {"!bpztf 2.5\r"}},
        LineCase{"Bool", 4, 0, [](Probe& p) { p.SendKeyBool("joyfilter", true); }, {"!joyfilter 1\r"}},
        LineCase{"IntBelowItsMaximumMayBeNegative", 4, 0, [](Probe& p) { p.SendKeyInt("trig", -1, 2); },
                 {"!trig -1\r"}},
        LineCase{"AxisInt", 4, 0, [](Probe& p) { p.SendKeyAxisInt("lim", 2, 7, 10, 4); },
                 {"!lim y 7\r"}},
        LineCase{"AxisIntOutsideTheLettersIsABlank", 4, 0,
                 [](Probe& p) { p.SendKeyAxisInt("lim", 0, 7, 10, 4); }, {"!lim   7\r"}},
        LineCase{"AxisBool", 4, 0, [](Probe& p) { p.SendKeyAxisBool("limctr", 3, true, 4); },
                 {"!limctr z 1\r"}},
        LineCase{"ByteVector", 3, 0,
                 [](Probe& p) { p.SendKeyByteVector("k", TBOV4{true, false, true, true}); },
                 {"!k 1 0 1\r"}},
        LineCase{"AxisSel", 4, 0,
                 [](Probe& p) {
                   // 0 sends the bare keyword and 4 the letter a; 5 and -1 are dropped without an
                   // error.
                   p.SendKeyAxisSel("cal", 0);
                   p.SendKeyAxisSel("cal", 4);
                   p.SendKeyAxisSel("cal", 5);
                   p.SendKeyAxisSel("cal", -1);
                 },
                 {"!cal\r", "!cal a\r"}},
        LineCase{"AxisSelAll", 4, 0,
                 [](Probe& p) {
                   // Here 0 stands for all axes and is written as a 1 for each; 9 is beyond them
                   // and sends nothing.
                   p.SendKeyAxisSelAll("rm", 0);
                   p.SendKeyAxisSelAll("rm", 2);
                   p.SendKeyAxisSelAll("rm", 9);
                 },
                 {"!rm 1 1 1 1\r", "!rm y\r"}},
        LineCase{"DoubleBits", 4, 0, [](Probe& p) { p.SendKeyDoubleBits("oszitriglevel", -2.0); },
                 {"!oszitriglevel $C000000000000000\r"}},
        LineCase{"DigOutMaskBitZeroFirst", 4, 0,
                 [](Probe& p) {
                   // Bits 0, 1 and 15 of 0x8003 become the first, second and last character. The
                   // flag picks the keyword edigout, where bit 4 is the fifth character.
                   p.SendDigOutMask(false, 0x8003);
                   p.SendDigOutMask(true, 0x0010);
                 },
                 {"!digout 1100000000000001\r", "!edigout 0000100000000000\r"}},
        LineCase{"DigFkt", 4, 0,
                 [](Probe& p) {
                   // Numbers from 16 belong to the second keyword and count from 0 again, so 17
                   // becomes edigfkt 1. The tail is passed in complete, with its leading space and
                   // CR.
                   p.SendDigFkt(15, " 0\r");
                   p.SendDigFkt(17, " 1\r");
                 },
                 {"!digfkt 15 0\r", "!edigfkt 1 1\r"}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Operations, IprLines,
    ::testing::Values(
        LineCase{"MoveAbsOneAxis", 1, 0, [](Probe& p) { p.PosAbs(V4(1, 2, 3, 4), false); }, {"!moa 1\r"}},
        LineCase{"MoveAbsTwoAxes", 2, 0, [](Probe& p) { p.PosAbs(V4(1.5, -2, 3, 4), false); },
                 {"!moa 1.5000 -2\r"}},
        LineCase{"MoveAbsThreeAxes", 3, 0, [](Probe& p) { p.PosAbs(V4(1, 2, 3, 4), false); },
                 {"!moa 1 2 3\r"}},
        LineCase{"MoveAbsFourAxesFourDecimals", 4, 0,
                 [](Probe& p) { p.PosAbs(V4(0.123456, 12345678.9, -0.00001, 4), false); },
                 {"!moa 0.1235 12345678.9000 0.0000 4\r"}},
        LineCase{"MoveRel", 2, 0, [](Probe& p) { p.PosRel(V4(-1, 0.25, 0, 0), false); },
                 {"!mor -1 0.2500\r"}},
        LineCase{"MoveTheAxisCountOfTheCaller", 4, 0,
                 [](Probe& p) { p.Move(V4(1, 2, 3, 4), 0, false, false, 2); }, {"!moa 1 2\r"}},
        LineCase{"SingleAxisAbs", 4, 0, [](Probe& p) { p.PosAbsSingleAxis(3, 5.5, false); },
                 {"!moa z 5.5000\r"}},
        LineCase{"SingleAxisRel", 4, 0, [](Probe& p) { p.PosRelSingleAxis(4, -2, false); },
                 {"!mor a -2\r"}},
        LineCase{"SingleAxisOutsideOneToFourMovesNothing", 4, 0,
                 [](Probe& p) {
                   // None of these throws, in contrast to a target that is no number; the axis is
                   // simply not moved.
                   p.PosAbsSingleAxis(5, 1, false);
                   p.PosAbsSingleAxis(0, 1, false);
                   p.PosRelSingleAxis(-1, 1, false);
                   p.PosAbsTVROSingleAxis(0, 1, false);
                 },
                 {}},
        LineCase{"MicroStepsWholeOrRounded", 2, 0,
                 [](Probe& p) {
                   // The unit of each axis sets its decimals: microsteps go out whole, 10.4 as 10,
                   // and suUM with one decimal, 12.25 as 12.3.
                   p.Units[0] = suMicroSteps;
                   p.Units[1] = suUM;
                   p.PosAbs(V4(10.4, 12.25, 0, 0), false);
                   p.PosAbs(V4(1000, 3, 0, 0), false);
                 },
                 {"!moa 10 12.3\r", "!moa 1000 3\r"}},
        LineCase{"FactorScalesTheTarget", 2, 0,
                 [](Probe& p) {
                   // The factor is applied before formatting, so 0.01 times 1000 is sent as the
                   // whole number 10.
                   p.Factor.x = 1000;
                   p.PosAbs(V4(0.01, 1, 0, 0), false);
                 },
                 {"!moa 10 1\r"}},
        LineCase{"TvrMoves", 4, 2,
                 [](Probe& p) {
                   p.TvrAutoStatus = 0;
                   p.PosAbsTVRO(V4(1.23456, 2, 3, 4), false);  // seven characters stay
                   p.PosRelTVROSingleAxis(2, 0.5, false);
                 },
                 {"!tvromoa 1.23456 2\r", "!tvromor y 0.5\r"}},
        LineCase{"SetPosScaled", 3, 0,
                 [](Probe& p) {
                   // Position presets are scaled like targets: 2 on axis y goes out as 4.
                   p.Factor.y = 2;
                   p.SetPos(V4(1, 2, 3, 4));
                 },
                 {"!pos 1 4 3\r"}},
        LineCase{"ClearPosOfTheFlaggedAxes", 3, 0, [](Probe& p) { p.ClearPos(0b1101); },
                 {"!clearpos x\r", "!clearpos z\r"}},
        LineCase{"AbortLine", 4, 0, [](Probe& p) { p.SendAbortFlag(); }, {"a\r"}},
        LineCase{"AutoStatusOnlyWhenItChanges", 4, 0,
                 [](Probe& p) {
                   // SendsExactly has set the status to 0, so the first call changes nothing; of
                   // the two calls with 3 only the first sends.
                   p.SetAutoStatus(0);
                   p.SetAutoStatus(3);
                   p.SetAutoStatus(3);
                 },
                 {"!autostatus 3\r"}},
        LineCase{"InitStrgSwitchesStatusOnAndClampsAxes", 4, 0,
                 [](Probe& p) {
                   // 9 axes are cut to 4, while 2 is taken as given. The status line goes out on
                   // both calls, even though the first has already switched it on.
                   p.InitStrg(9);
                   EXPECT_EQ(p.AnzAchsen, 4);
                   p.InitStrg(2);
                   EXPECT_EQ(p.AnzAchsen, 2);
                 },
                 {"!autostatus 1\r", "!autostatus 1\r"}},
        LineCase{"HandWheelOn", 4, 0, [](Probe& p) { p.SetHandWheel(2); }, {"!hw 2\r"}},
        LineCase{"DigitalJoystickOffWithoutStatus", 4, 0, [](Probe& p) { p.SetDigJoyOff(); },
                 {"!speed 0 0 0 0\r", "!speed 0\r"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bounded builders check every value before anything is sent; values that
// are no number never reach the controller.
TEST_F(IprTest, RefusedValuesSendNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The limits are inclusive: 50000000 passes in the builder cases and 50000001 is refused here.
  // Bad values also stand behind good ones, so a line must not be started before the last value is
  // checked.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"int vector one above its maximum",
       [&] { st.SendKeyIntVector("tvr", {1, 2, 3, 50000001}, 50000000); }},
      {"int above its maximum", [&] { st.SendKeyInt("trig", 3, 2); }},
      {"axis above its maximum", [&] { st.SendKeyAxisInt("k", 5, 1, 10, 4); }},
      {"value above its maximum", [&] { st.SendKeyAxisInt("k", 1, 11, 10, 4); }},
      {"bool axis above its maximum", [&] { st.SendKeyAxisBool("k", 3, true, 2); }},
      {"NaN in a vector", [&] { st.SendKeyVector("cur", V4(1, nan, 0, 0), 4); }},
      {"infinite double", [&] { st.SendKeyDouble("bpztf", inf); }},
      {"NaN target", [&] { st.PosAbs(V4(0, 0, 0, nan), true); }},
      {"NaN single-axis target", [&] { st.PosRelSingleAxis(1, nan, false); }},
  };
  // Clearing after each call keeps a line sent wrongly by one case from failing the next.
  for (const auto& [what, call] : calls) {
    EXPECT_THROW(call(), EWrongParaValue) << what;
    EXPECT_TRUE(Sent().empty()) << what;
    io.ClearSent();
  }
}

// The point counts as a character: 1.23456 has seven and stays, 1.234567 has eight and is rounded.
// ExtToStrF always takes its fixed decimals but drops them for whole numbers, so 100 stays 100.
// For 2.25 only the length is checked, which leaves the rounding of the tie open.
TEST(IprNumberTexts, GeneralFormUpToSevenCharactersElseFixed) {
  Probe p;
  EXPECT_EQ(p.ExtToStr44(1.23456), "1.23456");
  EXPECT_EQ(p.ExtToStr44(1.234567), "1.2346");
  EXPECT_EQ(p.ExtToStr44(12345678), "12345678.0000");
  EXPECT_EQ(p.ExtToStr43(1.234567), "1.235");
  EXPECT_EQ(p.ExtToStrF(2.0, 4), "2");
  EXPECT_EQ(p.ExtToStrF(2.25, 1).size(), 3u);
  EXPECT_EQ(p.ExtToStrF(100.0, 3), "100");
}

// Axes 1 to 4 are x, y, z and a, in lower case only. A failed conversion overwrites its result,
// with a blank or with 0, so the earlier value is not kept.
TEST(IprAxisLetters, BothWays) {
  char L = 0;
  int32_t a = -1;
  EXPECT_TRUE(AxisToLetter(4, L));
  EXPECT_EQ(L, 'a');
  EXPECT_FALSE(AxisToLetter(5, L));
  EXPECT_EQ(L, ' ');
  EXPECT_TRUE(LetterToAxis('y', a));
  EXPECT_EQ(a, 2);
  EXPECT_FALSE(LetterToAxis('X', a));
  EXPECT_EQ(a, 0);
}

}  // namespace
}  // namespace ipr_test
