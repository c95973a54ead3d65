// The legacy "U" command sets on a scripted line: what each operation puts on
// the wire, byte for byte (NUL and control bytes included), what the replies
// become, the three-axis limit, and the replies the controller owes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commandsets/St_Cvl.h"
#include "commandsets/St_servo.h"
#include "commandsets/St_zelvo.h"
#include "commandsets/St_zlvpc.h"
#include "support/ScriptedInterface.h"

using namespace std::string_literals;

namespace {

// Value-initialises the struct first, so that a field not named here is zero rather than
// indeterminate. The fourth argument goes to r, the place of axis 4.
TDV4 V4(double x, double y, double z, double r) {
  TDV4 v{};
  v.x = x;
  v.y = y;
  v.z = z;
  v.r = r;
  return v;
}

// A servo set serves every operation of the legacy sets.
struct Legacy {
  // The set is built without an interface, so IFACE has to point at the scripted line before
  // InitStrg runs and before an operation is called. The axis count is narrowed to uint8_t, so
  // tests pass small non-negative numbers.
  explicit Legacy(int axes) {
    st.IFACE = &io;
    st.InitStrg(static_cast<uint8_t>(axes));
  }
  // Every byte written, in order.
  std::string Wire() const {
    // Joins the writes without a separator: each CR in the result was sent by the set itself, so a
    // missing or doubled terminator shows up as a mismatch. How the bytes were split into separate
    // writes is lost here; tests that care about it compare Sent() instead.
    std::string out;
    for (const auto& s : io.SentLines()) out += s.line;
    return out;
  }
  // Declared before st, so it is destroyed after it: st holds a pointer to this object for its
  // whole life.
  testsupport::ScriptedInterface io;
  Tst_ZelvoServo st{nullptr};
};

// One operation and the bytes it must produce. The calls are written as lambdas taking auto&,
// which std::function instantiates for Tst_ZelvoServo.
struct BytesCase {
  const char* name;
  // Handed to InitStrg. Several operations send one command per axis, so the same call gives
  // different bytes for 2, 3 and 4 axes.
  int axes;
  std::vector<std::string> replies;  // the controller's lines, in the order they are read
  std::function<void(Tst_ZelvoServo&)> call;
  // A std::string because commands may hold a NUL. An expectation with a NUL in it needs the s
  // suffix: as a plain literal it would be converted up to the first NUL, and "U\0" "10000\r"
  // would shrink to "U".
  std::string wire;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure;
// without it the parameter would appear as a dump of its raw bytes.
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class LegacyBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(LegacyBytes, SendsExactly) {
  const BytesCase& c = GetParam();
  Legacy l(c.axes);
  // The replies are queued before the call, because the operation reads them while it runs, on
  // this same thread.
  for (const auto& r : c.replies) l.io.PushReply(r);
  c.call(l.st);
  EXPECT_EQ(l.Wire(), c.wire);
  // None of the writes, not even those of a move that waits, may carry the interface's waitPos
  // mark.
  for (const auto& s : l.io.SentLines()) EXPECT_FALSE(s.waitPos);
  // A reply left over means that the operation read fewer lines than the controller sends, and the
  // next command would then take the leftover for its own answer.
  EXPECT_EQ(l.io.PendingReplies(), 0u) << "every reply read";
}

// Four different values, so that swapped axes would change the bytes: 1, 2, 3 become 10000, 20000,
// 30000, and a 40000 on the wire would give away the fourth axis.
const TDV4 k1234 = V4(1, 2, 3, 4);

// Literals are split where the next character would be swallowed by an escape: \x takes every hex
// digit that follows, so "\x07" "c" needs the split and "\x07r" does not, and \0 takes up to two
// more octal digits. The s suffix applies to the whole joined literal. Halves go to the even
// neighbour: 0.125 as acceleration is 12.5 hundredths and is sent as 12, while the distances
// 0.00025 and 0.00035 are 2.5 and 3.5 steps and are sent as 2 and 4. An encoder period is sent as
// 100000 divided by it, so 0.5 gives 200000, and a period of 0 is sent as 0.
INSTANTIATE_TEST_SUITE_P(
    Operations, LegacyBytes,
    ::testing::Values(
        BytesCase{"VelTimesTen", 3, {}, [](auto& s) { s.SetVel(V4(12.34, 5, 5, 5)); }, "U\x09" "123\r"},
        BytesCase{"VelSingleAxisSendsNoAxis", 3, {}, [](auto& s) { s.SetVelSingleAxis(2, 7.5); }, "U\x09" "75\r"},
        BytesCase{"AccelHalfToEven", 3, {}, [](auto& s) { s.SetAccel(V4(0.125, 9, 9, 9)); }, "U\x08" "12\r"},
        BytesCase{"ReductionTens", 3, {}, [](auto& s) { s.SetReduction(V4(1.5, 0, 0, 0)); }, "U\n10\r"},
        BytesCase{"ReductionNegative", 3, {}, [](auto& s) { s.SetReduction(V4(-0.2, 0, 0, 0)); }, "U\n0\r"},
        BytesCase{"ReductionRounded", 3, {}, [](auto& s) { s.SetReduction(V4(0.35, 0, 0, 0)); }, "U\n3\r"},
        BytesCase{"ResolutionOneIsTen", 3, {}, [](auto& s) { s.SetResolution(1); }, "U\x19" "10\r"},
        BytesCase{"ResolutionSevenIsTen", 3, {}, [](auto& s) { s.SetResolution(7); }, "U\x19" "10\r"},
        BytesCase{"ResolutionTwoAxes", 2, {}, [](auto& s) { s.SetResolution(4); }, "U\x0f" "10000\r"},
        BytesCase{"ResolutionZero", 3, {}, [](auto& s) { s.SetResolution(0); }, "U\x19" "1\r"},
        BytesCase{"ActiveAxes", 3, {}, [](auto& s) { s.SetActiveAxes(7); }, "U\x0b" "7\r"},
        BytesCase{"PitchTwoAxesCRByte", 2, {}, [](auto& s) { s.SetPitch(V4(2, 3, 4, 5)); },
                  "U\r20000\rU\x0e" "30000\r"},
        BytesCase{"PitchThreeAxes", 3, {}, [](auto& s) { s.SetPitch(V4(2, 3, 4, 5)); },
                  "U\x15" "20000\rU\x16" "30000\rU\x17" "40000\r"},
        BytesCase{"PosAbsNulByteFirst", 3, {"@@@\r"}, [](auto& s) { s.PosAbs(k1234, true); },
                  "U\0" "10000\rU\x01" "20000\rU\x02" "30000\rU\x07r\rUP\r"s},
        BytesCase{"PosAbsFourAxesStopsAtThree", 4, {"@@@\r"}, [](auto& s) { s.PosAbs(k1234, true); },
                  "U\0" "10000\rU\x01" "20000\rU\x02" "30000\rU\x07r\rUP\r"s},
        BytesCase{"PosAbsSpeedPoti", 1, {"@\r"},
                  [](auto& s) {
                    // With the speed potentiometer on, an absolute move is started with the letter
                    // e in place of r. The coordinates are sent as before: -0.5 becomes -5000.
                    s.SetSpeedPoti(true);
                    s.PosAbs(V4(-0.5, 0, 0, 0), true);
                  },
                  "U\0-5000\rU\x07" "e\rUP\r"s},
        BytesCase{"PosRel", 2, {"@@\r"}, [](auto& s) { s.PosRel(V4(0.00025, 0.00035, 0, 0), true); },
                  "U\0" "2\rU\x01" "4\rU\x07v\rUP\r"s},
        BytesCase{"PosRelSpeedPoti", 1, {"@\r"},
                  [](auto& s) {
                    // The same switch for a relative move: the letter is g in place of v.
                    s.SetSpeedPoti(true);
                    s.PosRel(V4(1, 0, 0, 0), true);
                  },
                  "U\0" "10000\rU\x07g\rUP\r"s},
        BytesCase{"PosRelShort", 3, {"@@@\r"}, [](auto& s) { s.PosRelShort(); }, "UP\r"},
        BytesCase{"SetPos", 2, {"@@\r"}, [](auto& s) { s.SetPos(V4(1, -1, 0, 0)); },
                  "U\0" "10000\rU\x01-10000\rU\x07p\rUP\r"s},
        BytesCase{"SetDistance", 3, {}, [](auto& s) { s.SetDistance(V4(0.1, 0.2, 0.3, 0.4)); },
                  "U\0" "1000\rU\x01" "2000\rU\x02" "3000\rU\x07w\r"s},
        BytesCase{"GetPosPerAxis", 2, {"1\r", "2\r"}, [](auto& s) { s.GetPos(); }, "UC\rUD\r"},
        BytesCase{"GetPosFourAxesStopsAtThree", 4, {"1\r", "2\r", "3\r"}, [](auto& s) { s.GetPos(); },
                  "UC\rUD\rUE\r"},
        BytesCase{"GetPosEncoderAxis", 3, {"1\r"},
                  [](auto& s) {
                    // Bit 1 of the mask, value 2, belongs to axis 2. With it set, the single-axis
                    // query asks "Ul" where it would otherwise ask "UD".
                    s.GeberMaske = 2;
                    s.GetPosSingleAxis(2);
                  },
                  "Ul\r"},
        BytesCase{"GetPosExEncoderOnlyWhenAsked", 2, {"1\r", "2\r", "3\r", "4\r"},
                  [](auto& s) {
                    // Both axes are marked in the mask, yet GetPosEx(false) still asks "UC" and
                    // "UD". Here the argument has to ask for the encoders as well, unlike
                    // GetPosSingleAxis, which goes by the mask alone.
                    s.GeberMaske = 3;
                    s.GetPosEx(false);
                    s.GetPosEx(true);
                  },
                  "UC\rUD\rUk\rUl\r"},
        BytesCase{"Calibrate", 3, {"@@@\r"}, [](auto& s) { s.Calibrate(true); }, "U\x07" "c\rUP\r"},
        BytesCase{"RMeasure", 3, {"@@@\r"}, [](auto& s) { s.RMeasure(false); }, "U\x07l\rUP\r"},
        BytesCase{"JoystickOff", 3, {"@@@\r"}, [](auto& s) { s.SetJoystick(0); }, "j\r"},
        BytesCase{"JoystickSpeed", 3, {}, [](auto& s) { s.SetJoystick(1); }, "U\x07s\rUP\r"},
        BytesCase{"JoystickOn", 3, {}, [](auto& s) { s.SetJoystick(4); }, "U\x07j\rUP\r"},
        BytesCase{"JoystickThreeSendsNothing", 3, {}, [](auto& s) { s.SetJoystick(3); }, ""},
        BytesCase{"Version", 3, {"ZV3 2.31\r"}, [](auto& s) { s.GetVersionStr(); }, "U\x07" "b\rUP\r"},
        BytesCase{"Status", 3, {"@@@\r"}, [](auto& s) { s.GetStatus(); }, "UF\r"},
        BytesCase{"ActiveAxesQuery", 3, {"7\r"},
                  [](auto& s) {
                    int32_t f = 0;
                    s.GetActiveAxes(f);
                  },
                  "UK\r"},
        BytesCase{"Abort", 3, {}, [](auto& s) { s.SendAbortFlag(); }, "a"},
        BytesCase{"RawText", 3, {}, [](auto& s) { s.WriteString("U\x07" "b\r"); }, "U\x07" "b\r"},
        BytesCase{"Reset", 3, {}, [](auto& s) { s.ResetStrg(); }, "Un\r"},
        BytesCase{"DelayNotSent", 3, {}, [](auto& s) { s.SetDelay(5); }, ""},
        BytesCase{"EncoderMask", 3, {"3\r"}, [](auto& s) { s.GetEncoderMask(); }, "Ug\r"},
        BytesCase{"ESPolarityOnlyREZ", 3, {},
                  [](auto& s) { s.SetESPolaritaet(false, false, false, false, false, false, false, false, true); },
                  "U\x18" "000000001\r"},
        BytesCase{"ESPolarityFourAxisFormDropsA", 3, {},
                  [](auto& s) {
                    // Twelve flags go in and nine digits come out. Six flags are true but only
                    // three digits are 1. The digits are not simply the first nine arguments in
                    // order, which would give 100010001, so take care when reordering either side.
                    s.SetESPolaritaet4(true, false, false, false, true, false, false, false, true, true, true, true);
                  },
                  "U\x18" "100001010\r"},
        BytesCase{"ESEvaluationAllOff", 3, {},
                  [](auto& s) { s.SetESAuswertung(false, false, false, false, false, false, false, false, false); },
                  "U/65024\r"},
        BytesCase{"ESEvaluationAllOn", 3, {},
                  [](auto& s) { s.SetESAuswertung(true, true, true, true, true, true, true, true, true); },
                  "U/65535\r"},
        BytesCase{"ReglerMode", 3, {}, [](auto& s) { s.SetReglerMode(RDauerEin); }, "U(1\r"},
        BytesCase{"ControllerOne", 3, {}, [](auto& s) { s.SetController({1, 0, 0, 0}); }, "U(0\r"},
        BytesCase{"ControllerOther", 3, {}, [](auto& s) { s.SetController({3, 0, 0, 0}); }, ""},
        BytesCase{"TargetWindow", 3, {}, [](auto& s) { s.SetTargetWindow(V4(0.0005, 0, 0, 0)); }, "U)50\r"},
        BytesCase{"EncoderPeriod", 3, {}, [](auto& s) { s.SetEncoderPeriod(V4(0.5, 0, 2, 0)); },
                  "U\x1b" "200000\rU\x1c" "0\rU\x1d" "50000\r"},
        BytesCase{"EncoderPeriodTwoAxes", 2, {}, [](auto& s) { s.SetEncoderPeriod(V4(1, 1, 1, 1)); },
                  "U\x1b" "100000\rU\x1c" "100000\r"},
        BytesCase{"MotorCurrentFourAxesStopsAtThree", 4, {},
                  [](auto& s) { s.SetMotorCurrent(V4(1.5, 2, 2.25, 9)); }, "U0150\rU1200\rU2225\r"},
        BytesCase{"TriggerPar", 3, {}, [](auto& s) { s.SetTriggerPar(2, 1, 5, 1.5); },
                  "U!y\rU\"1\rU#15000\r"},
        BytesCase{"TriggerOff", 3, {}, [](auto& s) { s.SetTrigger(0); }, "U#0\r"},
        BytesCase{"SnapshotAuto", 3, {}, [](auto& s) { s.SetSnapshotPar(false, true); }, "U\x07" "f1\r"},
        BytesCase{"SnapshotManual", 3, {}, [](auto& s) { s.SetSnapshotPar(true, false); }, "U\x07" "f0\r"},
        BytesCase{"SnapshotCount", 3, {"4\r"}, [](auto& s) { s.GetSnapshotCount(); }, "UZ\r"},
        BytesCase{"SnapshotPos", 2, {"1\r", "2\r"}, [](auto& s) { s.GetSnapshotPos(); }, "U^\rU_\r"},
        BytesCase{"TvrTwoAxes", 2, {"0\r", "0\r"}, [](auto& s) { s.SetTVRMode({1, 0, 1, 1}); },
                  "U\x07" "d1x\rU\x07" "d0y\r"},
        BytesCase{"TvrThreeAxes", 3, {"0\r", "0\r", "0\r"}, [](auto& s) { s.SetTVRMode({0, 1, 1, 1}); },
                  "U\x07" "d0x\rU\x07" "d1y\rU\x07" "d1z\r"},
        BytesCase{"TvrFourAxesOnlyXY", 4, {"0\r", "0\r"}, [](auto& s) { s.SetTVRMode({1, 1, 1, 1}); },
                  "U\x07" "d1x\rU\x07" "d1y\r"},
        BytesCase{"Limit", 3, {"0\r", "0\r"}, [](auto& s) { s.SetLimit(2, -1.5, 2.5); },
                  "U\x07sl0y-15000\rU\x07sl1y25000\r"},
        BytesCase{"RememberedOutputs", 3, {},
                  [](auto& s) {
                    // SetAusgang keeps its own memory of the outputs and does not start from the
                    // 255 sent here: clearing output 0 next sends 0, not 254.
                    s.SetDigitalOutputs(255);
                    s.SetAusgang(0, false);
                    // Sets bit 3 in the remembered value, hence 8.
                    s.SetAusgang(3, true);
                    // An output number this high changes no bit, but the command still goes out
                    // and repeats the 8.
                    s.SetAusgang(20, true);
                  },
                  "U3255\rU30\rU38\rU38\r"},
        BytesCase{"AnalogOut", 3, {}, [](auto& s) {
                    // Channel 0 is sent as "U5" and channel 1 as "U6", each followed by the value
                    // as given, so 300 is passed on without being limited to a byte. Channel 2
                    // sends nothing.
                    s.SetAnalogAusgang(0, 10);
                    s.SetAnalogAusgang(1, 300);
                    s.SetAnalogAusgang(2, 5);
                  },
                  "U510\rU6300\r"},
        BytesCase{"AnalogIn", 3, {"42\r"}, [](auto& s) { s.GetAnalogInput(1); }, "Uu1\r"},
        BytesCase{"AnalogInTwoSendsNothing", 3, {}, [](auto& s) { s.GetAnalogInput(2); }, ""},
        BytesCase{"Inputs", 3, {"5\r"}, [](auto& s) { s.GetEingaenge(); }, "Ut\r"},
        BytesCase{"ServoSet", 3, {"0\r"}, [](auto& s) { s.SetServoPar('x', "P", -12); }, "U\x07ksPx-12\r"},
        BytesCase{"ServoGet", 3, {"7\r"}, [](auto& s) { s.GetServoPar('y', "I"); }, "U\x07kgIy\r"}));

// ---------------------------------------------------------------------------
// Replies and their values.

TEST(LegacyReplies, PositionsIn10000thsDividedByTheFactor) {
  Legacy l(3);
  // The leading blank and the CR do not disturb the conversion: 12345 / 10000 = 1.2345.
  l.io.PushReply(" 12345\r");
  EXPECT_DOUBLE_EQ(l.st.GetPosSingleAxis(1), 1.2345);
  // The factor divides after the scaling: -20000 / 10000 / 2 = -1.0.
  l.st.Factor.y = 2.0;
  l.io.PushReply("-20000\r");
  EXPECT_DOUBLE_EQ(l.st.GetPosSingleAxis(2), -1.0);
  // Text that is not a number counts as 0 for a position and raises nothing; only a blank reply is
  // an error, as the next test shows.
  l.io.PushReply("abc\r");
  EXPECT_DOUBLE_EQ(l.st.GetPosSingleAxis(3), 0.0);
}

TEST(LegacyReplies, EmptyPositionReplyFailsTheQueryButNotGetPosEx) {
  Legacy l(2);
  l.io.PushReply("  \r");
  // Caught by hand instead of with EXPECT_THROW, because the class name and the message are
  // checked too: a class derived from Exception would land in the same handler.
  try {
    l.st.GetPosSingleAxis(1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    // The message quotes the reply untrimmed, with its blanks and its CR.
    EXPECT_EQ(e.Message(), "Readpos failed! :\"  \r\"");
  }
  // GetPosEx takes the same kind of blank reply as 0 for that axis and goes on to ask the next
  // one, so y still arrives as 5000 / 10000 = 0.5.
  l.io.PushReply("\r");
  l.io.PushReply("5000\r");
  const TDV4 p = l.st.GetPosEx(false);
  EXPECT_DOUBLE_EQ(p.x, 0.0);
  EXPECT_DOUBLE_EQ(p.y, 0.5);
}

TEST(LegacyReplies, AxisOutsideTheControllerAsksNothing) {
  Legacy l(2);
  // Axes 3 and 0 do not exist on a two-axis controller and give 0 without a query. That differs
  // from axis 4 on a four-axis controller, which throws (see LegacyAxis4).
  EXPECT_DOUBLE_EQ(l.st.GetPosSingleAxis(3), 0.0);
  EXPECT_DOUBLE_EQ(l.st.GetPosSingleAxis(0), 0.0);
  EXPECT_TRUE(l.io.Sent().empty());
}

TEST(LegacyReplies, ConvertedWithAndWithoutDefault) {
  Legacy l(3);
  l.io.PushReply("5\r");
  int32_t flags = 0;
  l.st.GetActiveAxes(flags);
  EXPECT_EQ(flags, 5);
  // The active axes have no default: a reply that is not a number throws, whereas the snapshot
  // count below turns one into 0.
  l.io.PushReply("x\r");
  EXPECT_THROW(l.st.GetActiveAxes(flags), EConvertError);

  l.io.PushReply("3\r");
  EXPECT_EQ(l.st.GetEncoderMask(), 3);
  // The query also stores its answer in GeberMaske, which decides what later single-axis position
  // queries ask.
  EXPECT_EQ(l.st.GeberMaske, 3);
  l.io.PushReply("\r");
  EXPECT_EQ(l.st.GetEncoderMask(), 0);

  l.io.PushReply("abc\r");
  EXPECT_EQ(l.st.GetSnapshotCount(), 0);
  l.io.PushReply(" 42 \r");
  EXPECT_EQ(l.st.GetAnalogInput(0), 42);
  l.io.PushReply("-7\r");
  EXPECT_EQ(l.st.GetServoPar('x', "P"), -7);
  // Servo parameters have no default on a set that supports them, so a bad reply cannot pass for a
  // real 0.
  l.io.PushReply("zz\r");
  EXPECT_THROW(l.st.GetServoPar('x', "P"), EConvertError);
}

TEST(LegacyReplies, VersionAndStatusAreTheLinesAsRead) {
  Legacy l(3);
  l.io.PushReply("ZV3 2.31\r");
  // The CR stays on the text, so callers that compare or display it have to expect it.
  EXPECT_EQ(l.st.GetVersionStr(), "ZV3 2.31\r");
  l.io.PushReply("@@@\r");
  EXPECT_EQ(l.st.GetStatus(), "@@@\r");
}

TEST(LegacyReplies, ReadWaitsOfTheProtocol) {
  Legacy l(3);
  l.io.PushReply("1\r");
  l.st.GetPosSingleAxis(1);
  l.io.PushReply("@@@\r");
  l.st.Calibrate(false);
  l.io.PushReply("@@@\r");
  l.st.PosAbs(k1234, true);
  l.io.PushReply("1\r");
  l.st.GetSnapshotCount();
  // The reads are listed in the order of the calls above: 30 s for a position, 120 s for the
  // calibration, 2000 s for a move (about 33 minutes) and 0.5 s for the snapshot count.
  const auto reads = l.io.Reads();
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].timeoutMs, 30000u);
  EXPECT_EQ(reads[1].timeoutMs, 120000u);
  EXPECT_EQ(reads[2].timeoutMs, 2000000u);
  EXPECT_EQ(reads[3].timeoutMs, 500u);
}

TEST(LegacyReplies, ServoParameterWithACRIsRefused) {
  Legacy l(3);
  // A CR ends a command on the line, so this name would smuggle in a second one beginning with
  // "Un", the reset. The axis character is checked in the same way, and both checks come before
  // anything is written.
  EXPECT_THROW(l.st.SetServoPar('x', "P\rUn", 1), EWrongParaValue);
  EXPECT_THROW(l.st.GetServoPar('\r', "P"), EWrongParaValue);
  EXPECT_TRUE(l.io.Sent().empty());
}

// ---------------------------------------------------------------------------
// At most three axes: a command for axis 4 alone is refused before anything
// goes out, since its bytes would be another command's.

struct Axis4Case {
  const char* name;
  std::function<void(Tst_ZelvoServo&)> call;
};
// Names the case in failure output, as for BytesCase.
void PrintTo(const Axis4Case& c, std::ostream* os) { *os << c.name; }

class LegacyAxis4 : public ::testing::TestWithParam<Axis4Case> {};

TEST_P(LegacyAxis4, RefusedWithNothingSent) {
  // Set up with four axes, so that axis 4 lies within the configured count and the refusal comes
  // from the three-axis limit of these commands.
  Legacy l(4);
  // A reply is ready so that a query sent by mistake would be answered and return normally; the
  // exception can then not stem from a missing reply.
  l.io.PushReply("1\r");
  EXPECT_THROW(GetParam().call(l.st), EWrongParaValue);
  EXPECT_TRUE(l.io.Sent().empty());
}

// The position queries show the clash: axes 1 to 3 use "UC", "UD" and "UE", and the next letter
// would make "UF", the status query.
INSTANTIATE_TEST_SUITE_P(
    SingleAxis, LegacyAxis4,
    ::testing::Values(Axis4Case{"PositionQuery", [](auto& s) { s.GetPosSingleAxis(4); }},
                      Axis4Case{"Limit", [](auto& s) { s.SetLimit(4, 0, 1); }},
                      Axis4Case{"TriggerPar", [](auto& s) { s.SetTriggerPar(4, 1, 0, 1); }},
                      Axis4Case{"PosAbsSingleAxis", [](auto& s) { s.PosAbsSingleAxis(4, 1, false); }},
                      Axis4Case{"PosRelSingleAxis", [](auto& s) { s.PosRelSingleAxis(4, 1, false); }}));

// ---------------------------------------------------------------------------
// Replies the controller owes are never taken for a later command's answer.

TEST(LegacyOwedReplies, MoveWithoutWaitIsReadBeforeTheNextQuery) {
  Legacy l(1);
  // With false the call returns without reading the "@" line that ends the move, and the set
  // counts that line as owed.
  l.st.PosAbs(V4(1, 0, 0, 0), false);
  EXPECT_EQ(l.st.OwedReplies(), 1u);
  l.io.PushReply("@\r");      // the move has ended
  l.io.PushReply("10000\r");  // the position
  EXPECT_DOUBLE_EQ(l.st.GetPosSingleAxis(1), 1.0);
  EXPECT_EQ(l.st.OwedReplies(), 0u);
  const auto reads = l.io.Reads();
  // One read for the owed reply and one for the position. Had the first line been taken as the
  // answer, "@" would have been converted to 0 instead of 1.0.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].timeoutMs, 2000000u) << "the move's reply, with the move's wait";
  // The query went out only after the move's reply was in.
  EXPECT_EQ(l.io.Sent().back(), "UC\r");
}

TEST(LegacyOwedReplies, TriggerReplyIsReadBeforeTheNextCommand) {
  Legacy l(3);
  l.st.SetTrigger(1);
  // Different from the count that follows, so a mix-up would return 0 instead of 7.
  l.io.PushReply("0\r");  // the trigger action's reply
  l.io.PushReply("7\r");
  EXPECT_EQ(l.st.GetSnapshotCount(), 7);
}

TEST(LegacyOwedReplies, TheHostsOwnReadTakesAnOwedReply) {
  Legacy l(1);
  l.st.PosRel(V4(1, 0, 0, 0), false);
  l.io.PushReply("@\r");
  // ReadString hands the owed line to the caller and lowers the count. Were it still 1, GetStatus
  // below would use up its only scripted reply as the owed one and have nothing left to read.
  EXPECT_EQ(l.st.ReadString(), "@\r");
  EXPECT_EQ(l.st.OwedReplies(), 0u);
  l.io.PushReply("@\r");
  EXPECT_EQ(l.st.GetStatus(), "@\r");
}

TEST(LegacyOwedReplies, AbortGoesOutAtOnce) {
  Legacy l(1);
  l.st.PosAbs(V4(1, 0, 0, 0), false);
  // Drops the bytes of the move, so that the comparison below sees the abort alone.
  l.io.ClearSent();
  // No reply is scripted: the abort must not wait for the move's end, which is what it is meant to
  // cut short. The move's reply is still owed afterwards.
  l.st.SendAbortFlag();
  EXPECT_EQ(l.io.Sent(), std::vector<std::string>{"a"});
  EXPECT_EQ(l.st.OwedReplies(), 1u);
}

TEST(LegacyOwedReplies, ResetForgetsThem) {
  Legacy l(1);
  l.st.PosAbs(V4(1, 0, 0, 0), false);
  // After the reset the set expects no line from the earlier move, so the single reply below
  // belongs to the status query.
  l.st.ResetStrg();
  EXPECT_EQ(l.st.OwedReplies(), 0u);
  l.io.PushReply("@\r");
  EXPECT_EQ(l.st.GetStatus(), "@\r");
}

TEST(LegacyOwedReplies, ATimedOutOwedReplyIsGivenUp) {
  Legacy l(1);
  l.st.PosAbs(V4(1, 0, 0, 0), false);
  // GetStatus first tries to read the owed reply, and it is this read that fails.
  EXPECT_THROW(l.st.GetStatus(), EReadIFACE);  // the move's reply never came
  // The count drops even though the read failed; otherwise each later command would wait for the
  // same lost line again.
  EXPECT_EQ(l.st.OwedReplies(), 0u);
}

// ---------------------------------------------------------------------------

TEST(LegacyClasses, KindsAndPassThrough) {
  testsupport::ScriptedInterface io;
  EXPECT_EQ(Tst_ZELVO(nullptr).StrgTyp, TStrgTyp::ZELVO);
  EXPECT_EQ(Tst_CORVALE(nullptr).StrgTyp, TStrgTyp::CORVALE);
  EXPECT_EQ(Tst_ZELVOPC(nullptr).StrgTyp, TStrgTyp::ZELVOPC);
  EXPECT_EQ(Tst_ZelvoServo(nullptr).StrgTyp, TStrgTyp::ZELVOSERVO);
  Tst_ZELVO z(nullptr);
  z.IFACE = &io;
  // The first call answers true and the second false, so the result is not an echo of the
  // argument.
  EXPECT_TRUE(z.AbortEnable(false));
  EXPECT_FALSE(z.AbortEnable(true));
  // A model without the servo operations answers their defaults.
  EXPECT_EQ(z.GetServoPar('x', "P"), 0);
  // Covers both the AbortEnable calls and the servo query: none of them may touch the line.
  EXPECT_TRUE(io.Sent().empty());
}

TEST(LegacyClasses, PcCardSetOverAnotherInterfaceUsesTheUCommands) {
  testsupport::ScriptedInterface io;
  Tst_ZELVOPC pc(nullptr);
  pc.IFACE = &io;
  pc.InitStrg(3);
  // Output 1 is bit 1, so the value sent is 2; SetDigitalOutputs(3) then sends its argument as it
  // is.
  pc.SetAusgang(1, true);
  pc.SetDigitalOutputs(3);
  pc.SetAnalogAusgang(1, 9);  // the card has no second analog output
  // Non-zero start values, so that a call that cleared its outputs would show in the sum below.
  uint16_t a = 1, b = 2, c = 3;
  pc.GetEingaenge2(a, b, c);
  // Exactly two lines: the analog output and the input query must have sent nothing.
  EXPECT_EQ(io.Sent(), (std::vector<std::string>{"U32\r", "U33\r"}));
  EXPECT_EQ(a + b + c, 6) << "left as passed";
}

}  // namespace
