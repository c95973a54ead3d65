// The vocabulary, one table: a call, the exact lines it sends, the replies it
// gets and the value it makes of them.  Every family appears with all its
// keywords, and every operation with a form of its own appears by itself.
#include <cmath>
#include <limits>

#include "VocabRows.h"
#include "ZlvIprVocabFixture.h"

namespace vocab_test {
namespace {

using IPR = Tst_ZelvoIPR;

// One row of the table test. LinesRepliesAndValue scripts the replies in wire, runs call, then
// compares the printed outcome with value and the lines sent with wire. A new operation needs only
// a new row, unless its reply belongs to no sent line, as with ReadString.
struct Case {
  // Becomes the last part of the googletest name, so it may hold only letters, digits and
  // underscores and must be unique among the family rows and the rows of OwnCases together. The
  // row named ReadString is also looked up by this text in the test body.
  std::string name;
  // Gets the object by reference so that a row can first change the axis count, a factor or a mode
  // and then make the call. An operation without a result returns an empty string.
  std::function<std::string(IPR&)> call;
  // Used twice: as the script of replies before the call, and as the full, ordered list of lines
  // expected after it. An empty list therefore demands that nothing is sent, which is how refused
  // values and axes out of range are checked.
  std::vector<Ex> wire;
  // A call that throws is expected here too, as an exclamation mark and the exception's class
  // name, for example !EConvertError.
  std::string value;  // the printed result; empty when the call has none

  static std::string Show(const auto& v) { return Str(v); }
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as the raw bytes of the struct instead of its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ---- the families, keyword by keyword ------------------------------------------
// The keywords here are written out again on purpose: a slip in the table
// shows up as a line the controller would not know.

template <class SetArg, class R>
using Row = vocab_test::Row<IPR, SetArg, R>;
// Stringizes both method names, so a row's labels cannot drift from the methods it points to. The
// member pointers must match the argument and result types of the Row they initialise, so a method
// put into the wrong table does not compile.
#define ROW(Set, Get, K) {K, &IPR::Set, &IPR::Get, #Set, #Get}
// A null setter and an empty setter name mark a keyword that is only queried in this table. The
// setter may still exist: SetVel and SetPitch send lines of a different form and have their own
// rows in OwnCases.
#define ROW_GET(Get, K) {K, nullptr, &IPR::Get, "", #Get}

// All rows share one sample and one reply, so only operations that send four decimals and scale by
// nothing but the axis factor fit here. With the factors at 1 the scaled rows behave like the
// plain ones; real scaling is checked by rows such as TargetWindowScaledOut and DistanceScaledOut.
const Row<const TDV4&, TDV4> kVectors[] = {
    ROW(SetMotorCurrent, GetMotorCurrent, "cur"),
    ROW(SetReduction, GetReduction, "reduction"),
    ROW(SetGear, GetGear, "gear"),
    ROW(SetVelFac, GetVelFac, "velfac"),
    ROW(SetOutFuncLev, GetOutFuncLev, "opfl"),
    ROW(SetFactorTVR, GetFactorTVR, "tvrf"),
    ROW(SetAccel, GetAccel, "accel"),
    ROW(SetStopAccel, GetStopAccel, "stopaccel"),
    ROW(SetDigJoySpeed, GetDigJoySpeed, "speed"),
    ROW(SetCalibOffset, GetCalibOffset, "caliboffset"),
    ROW(SetRMOffset, GetRMOffset, "rmoffset"),
    ROW(SetBPZTrackballBackLash, GetBPZTrackballBackLash, "bpzbl"),
    ROW(SetControllerFactor, GetControllerFactor, "ctrf"),
    ROW_GET(GetEncoder, "hwcount"),
    ROW_GET(GetPitch, "pitch"),
    ROW_GET(GetVel, "vel"),
    // Scaled by the axis factor, which is 1 here.
    ROW(SetTargetWindow, GetTargetWindow, "twi"),
    ROW(SetControllerSteps, GetControllerSteps, "ctrs"),
    ROW(SetDistance, GetDistance, "distance"),
};

// Every setter here must accept the shared sample, whose last entry is 50000000. The counter
// ctrfmc is query only, because it is cleared with one line per axis, which the row
// ClearCtrFastMoveCounter covers.
const Row<const TIntArray4&, TIntArray4> kIntVectors[] = {
    ROW(SetTVRMode, GetTVRMode, "tvr"),
    ROW(SetJoystickDir, GetJoystickDir, "joydir"),
    ROW(SetEncoderRefSignal, GetEncoderRefSignal, "encref"),
    ROW(SetController, GetController, "ctr"),
    ROW(SetAxisDirection, GetAxisDirection, "axisdir"),
    ROW(SetCalibrateDir, GetCalibrateDir, "caldir"),
    ROW(SetCurrentDelay, GetCurrentDelay, "curdelay"),
    ROW_GET(GetCtrFastMoveCounter, "ctrfmc"),
};

// FamilyCases runs through this table twice, once per flag value. SetSpeedPoti and GetSpeedPoti
// also update a member of the object; that side effect is checked by the SpeedPotiKept rows, not
// here.
const Row<bool, bool> kFlags[] = {
    ROW(SetSnapshot, GetSnapshot, "sns"),
    ROW(SetPowerAmplifier, GetPowerAmplifier, "pa"),
    ROW(SetMotorTablePatch, GetMotorTablePatch, "mtpatch"),
    ROW(SetJoystickFilter, GetJoystickFilter, "joyfilter"),
    ROW(SetStopPolarity, GetStopPolarity, "stoppol"),
    ROW(JoyChangeAxis, GetJoyChangeAxis, "joychangeaxis"),
    ROW(SetEncoderPosition, GetEncoderPosition, "encpos"),
    ROW(SetSpeedPoti, GetSpeedPoti, "pot"),
};

// The shared sample is -7, so a setter that refuses negative numbers would not fit. SetTrigger
// does fit although it has an upper limit of 2. Mind the near twins: SetOsziTrigLevel sends a
// plain integer, while SetOsziTriggerLevel sends the bits of a double under the same keyword.
const Row<int32_t, int32_t> kInts[] = {
    ROW(SetSnapshotFilter, GetSnapshotFilter, "snsf"),
    ROW(SetDelay, GetDelay, "delay"),
    ROW(SetLimitControlMode, GetLimitControlMode, "limmode"),
    ROW(SetControllerCall, GetControllerCall, "ctrc"),
    ROW(SetControllerTWDelay, GetControllerTWDelay, "ctrd"),
    ROW(SetControllerTimeout, GetControllerTimeout, "ctrt"),
    ROW(SetCalibBackSpeed, GetCalibBackSpeed, "calbspeed"),
    ROW(SetRefSpeed, GetRefSpeed, "calrefspeed"),
    ROW(SetXYAxisComp, GetXYAxisComp, "xycomp"),
    ROW(SetBPZ, GetBPZ, "bpz"),
    ROW(SetJoystickWindow, GetJoystickWindow, "joywindow"),
    ROW(SetOsziDataSize, GetOsziDataSize, "oszidatasize"),
    ROW(SetOsziPreTrigDataSize, GetOsziPreTrigDataSize, "oszipretrigdata"),
    ROW(SetOsziTrigLevel, GetOsziTrigLevel, "oszitriglevel"),
    ROW(SetOsziPrescale, GetOsziPrescale, "osziprescale"),
    ROW(SetTrigger, GetTrigger, "trig"),
    ROW_GET(GetSnapshotCount, "snsc"),
    ROW_GET(GetSecurityStatus, "securitystatus"),
    ROW_GET(GetSecurityErr, "securityerror"),
    ROW_GET(GetOsziStatus, "oszistatus"),
};

// Axis masks, answered word by word (encmask: entry by entry).
const Row<int32_t, int32_t> kMasks[] = {
    ROW(SetAutoLimitAfterCalibRM, GetAutoLimitAfterCalibRM, "nosetlimit"),
    ROW(SetEncoderMask, GetEncoderMask, "enc"),
    ROW(SetEncoderActive, GetEncoderActive, "encmask"),
};

// Expands each family table with one sample per family. The outgoing text starts with a blank
// because it follows the keyword: for accel the line is !accel 1.5 -2 0.25 12345678.0000, and the
// reply 1 2.5 -3 4 must come back as the same four numbers.
std::vector<Case> FamilyCases() {
  std::vector<Case> cases;
  // The sample covers both number forms: small values lose their trailing zeros, so 1.5 stays 1.5,
  // while 12345678 keeps all four decimals and goes out as 12345678.0000.
  AddRows(cases, kVectors, V4(1.5, -2, 0.25, 12345678), " 1.5 -2 0.25 12345678.0000\r", "1 2.5 -3 4\r",
          "1 2.5 -3 4");
  // 50000000 is the highest value the bounded setters take; IntVectorOverLimit shows that 50000001
  // is refused. Raising this sample would break those rows, and a lower limit in a setter would
  // break on the -2.
  AddRows(cases, kIntVectors, TIntArray4{1, -2, 0, 50000000}, " 1 -2 0 50000000\r", "1 -1 0 17\r",
          "1 -1 0 17");
  // The tags On and Off tell the two passes over the same table apart, since test names within a
  // suite must not repeat.
  AddRows(cases, kFlags, true, " 1\r", "1\r", "true", "On");
  // The reply is 2, not 0, on purpose of the check: a flag is true for 1 only, so a getter that
  // took every nonzero number as true would fail here.
  AddRows(cases, kFlags, false, " 0\r", "2\r", "false", "Off");
  // The reply has a blank on both sides of the number, so the getter has to trim it before
  // converting and still keep the minus sign.
  AddRows(cases, kInts, -7, " -7\r", " -7 \r", "-7");
  // Bit 0 is the first axis, so the words read the binary literal from right to left: 0b1101 gives
  // 1 0 1 1, and the reply 1 0 1 1 gives 1 + 4 + 8 = 13.
  AddRows(cases, kMasks, 0b1101, " 1 0 1 1\r", "1 0 1 1\r", "13");
  return cases;
}

// ---- every form of its own, and the limits ----------------------------------------

#define CALL(expr) [](IPR& st) { st.expr; return std::string(); }
// The expression is pasted behind the object, so it must begin with a member name. Commas between
// braces do no harm as long as they stand inside the call's own parentheses, because the
// preprocessor does not split a macro argument there. Rows that need several statements write
// their lambda out.
#define VALUE(expr) [](IPR& st) { return Str(st.expr); }

// Stands for a value no line can carry. The rows that use it expect EWrongParaValue and an empty
// wire, so the check has to come before the first byte is sent. At namespace scope it can be used
// in the lambdas of CALL, which capture nothing.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls of operations that answer through output parameters, which start
// at 9 so that an untouched output shows.
std::function<std::string(IPR&)> Limits(int32_t axis, int axes = 4) {
  // Captures by value, because the returned function runs long after the parameters of Limits are
  // gone. The other helpers below do the same.
  return [=](IPR& st) {
    // Set on each run, so that Limits(1, 1) can show that a single-axis object still reads both
    // the lower and the upper limit.
    st.AnzAchsen = static_cast<uint8_t>(axes);
    double lo = 9, hi = 9;
    // The return code alone does not tell a refused axis: the row for axis 5 expects 0 as well.
    // Only the two outputs, still at 9, show that nothing was read.
    const int32_t r = st.GetLimit(axis, lo, hi);
    return Str(r) + " " + Str(lo) + " " + Str(hi);
  };
}
// Both methods take the same four outputs and differ in their keywords, which end in _two for the
// second trigger. The order of the queries is fixed by the rows: axis, mode, signal, distance.
std::function<std::string(IPR&)> TriggerPar(bool two) {
  return [=](IPR& st) {
    int32_t a = 9, m = 9, s = 9;
    double d = 9;
    if (two) st.GetTrigger_TwoPar(a, m, s, d);
    else st.GetTriggerPar(a, m, s, d);
    // The axis is printed as a number, so the reply z shows as 3. An unknown letter such as q must
    // give 0 and not leave the 9 standing, while the other three values are still read.
    return Str(a) + " " + Str(m) + " " + Str(s) + " " + Str(d);
  };
}
// Channels count from 0 through the words of a single reply. With 3[x 5[y 7[q, channel 1 gives
// signal 5 and axis 2; channel 2 gives signal 7 and axis 0, because q names no axis. A word
// without a bracket or a negative channel leaves both outputs at 9.
std::function<std::string(IPR&)> ChanelSignal(int32_t chanel) {
  return [=](IPR& st) {
    int32_t s = 9, a = 9;
    st.GetOsziChanelSignal(chanel, s, a);
    return Str(s) + " " + Str(a);
  };
}
std::function<std::string(IPR&)> DigIOPolarity(int32_t nr) {
  return [=](IPR& st) {
    // Starts at false because the row with reply 0 expects true, so the call itself must have
    // written the output for that row to pass.
    bool h = false;
    st.GetDigIO_Polarity(nr, h);
    return Str(h);
  };
}
std::function<std::string(IPR&)> DigIODistance(int32_t nr, bool fkt) {
  return [=](IPR& st) {
    // Makes the scaling visible: the reply 6 z is divided by the z factor and gives 1.5 on axis 3.
    // A reply without an axis letter leaves 6 undivided and gives axis 0.
    st.Factor.z = 4;
    double s = 9;
    int32_t a = 9;
    st.GetDigIO_Distance(nr, fkt, s, a);
    return Str(s) + " " + Str(a);
  };
}

// Each row runs on a fixture object of its own, so a row may change members freely and the order
// of rows does not matter. A row that sets an axis count or factor must do it before the call,
// since the lines and values are worked out from them at that moment.
std::vector<Case> OwnCases() {
  return {
      // Limits: at the limit the line goes out, one above it nothing does.
      {"IntVectorAtLimit", CALL(SetTVRMode({50000000, 50000000, 50000000, 50000000})),
       {{"!tvr 50000000 50000000 50000000 50000000\r"}}, ""},
      {"IntVectorOverLimit", CALL(SetJoystickDir({1, 1, 1, 50000001})), {}, "!EWrongParaValue"},
      {"IntVectorNoLowerLimit", CALL(SetCalibrateDir({-2147483647 - 1, 0, 0, 0})),
       {{"!caldir -2147483648 0 0 0\r"}}, ""},
      {"TriggerAtLimit", CALL(SetTrigger(2)), {{"!trig 2\r"}}, ""},
      {"TriggerOverLimit", CALL(SetTrigger(3)), {}, "!EWrongParaValue"},
      {"TriggerNegative", CALL(SetTrigger(-1)), {{"!trig -1\r"}}, ""},
      {"UnboundedInteger", CALL(SetDelay(2147483647)), {{"!delay 2147483647\r"}}, ""},
      {"VectorNotANumber", CALL(SetAccel(V4(1, kNaN, 1, 1))), {}, "!EWrongParaValue"},
      {"IntegerRepliesKeepTheirSign", VALUE(GetAxisDirection()), {{"?axisdir\r", "-1 1 -1 1\r"}}, "-1 1 -1 1"},
      {"IntegerReplyNotANumber", VALUE(GetDelay()), {{"?delay\r", "ERR 5\r"}}, "!EConvertError"},
      {"IntegerNoReply", VALUE(GetDelay()), {{"?delay\r"}}, "!EReadIFACE"},

      // Vectors follow the axis count.
      {"VectorTwoAxes", [](IPR& st) { st.AnzAchsen = 2; st.SetAccel(V4(1, 2, 3, 4)); return std::string(); },
       {{"!accel 1 2\r"}}, ""},
      {"VectorReplyTwoAxes", [](IPR& st) { st.AnzAchsen = 2; return Str(st.GetAccel()); },
       {{"?accel\r", "1 2 3 4\r"}}, "1 2 0 0"},
      {"IntVectorTwoAxes", [](IPR& st) { st.AnzAchsen = 2; st.SetTVRMode({1, 2, 3, 4}); return std::string(); },
       {{"!tvr 1 2\r"}}, ""},
      {"CommasReadAsBlanksForCtrf", VALUE(GetControllerFactor()), {{"?ctrf\r", "1,5 2,5\r"}}, "1 5 2 5"},
      {"CommasReadAsBlanksForCtrs", VALUE(GetControllerSteps()), {{"?ctrs\r", "1,5,2,5\r"}}, "1 5 2 5"},
      {"CommasElsewhereAreNoNumber", VALUE(GetGear()), {{"?gear\r", "1,5 2,5\r"}}, "!EConvertError"},

      // Scaled by the axis factor.
      {"TargetWindowScaledOut", [](IPR& st) { st.Factor.x = 1000; st.SetTargetWindow(V4(0.01, 1, 1, 1)); return std::string(); },
       {{"!twi 10 1 1 1\r"}}, ""},
      {"TargetWindowScaledIn", [](IPR& st) { st.Factor.x = 1000; return Str(st.GetTargetWindow()); },
       {{"?twi\r", "10 1 1 1\r"}}, "0.01 1 1 1"},
      {"TargetWindowFactorZero", [](IPR& st) { st.Factor.x = 0; return Str(st.GetTargetWindow()); },
       {{"?twi\r", "10 1 1 1\r"}}, "10 1 1 1"},
      {"TargetWindowNegativeFactorDivides", [](IPR& st) { st.Factor.y = -2; return Str(st.GetTargetWindow()); },
       {{"?twi\r", "1 10 1 1\r"}}, "1 -5 1 1"},
      {"DistanceNegativeFactorUnchanged", [](IPR& st) { st.Factor.y = -2; return Str(st.GetDistance()); },
       {{"?distance\r", "1 10 1 1\r"}}, "1 10 1 1"},
      {"DistanceScaledOut", [](IPR& st) { st.Factor.z = 2; st.SetDistance(V4(1, 1, 1.5, 1)); return std::string(); },
       {{"!distance 1 1 3 1\r"}}, ""},
      {"ControllerStepsScaledIn", [](IPR& st) { st.Factor.a1[3] = 4; return Str(st.GetControllerSteps()); },
       {{"?ctrs\r", "1,2,3,8\r"}}, "1 2 3 2"},

      // TVR outputs: two of them here, three decimals.
      {"SetVelTVRO", CALL(SetVelTVRO(V4(1.234567, 2, 3, 4))), {{"!tvrov 1.235 2\r"}}, ""},
      {"SetAccelTVRO", CALL(SetAccelTVRO(V4(1, 2, 3, 4))), {{"!tvroa 1 2\r"}}, ""},
      {"SetTVROutPitch", CALL(SetTVROutPitch(V4(0.5, 12345678, 3, 4))), {{"!tvropitch 0.5 12345678.000\r"}}, ""},
      {"GetVelTVRO", VALUE(GetVelTVRO()), {{"?tvrov\r", "1 2 3 4\r"}}, "1 2 0 0"},
      {"GetAccelTVRO", VALUE(GetAccelTVRO()), {{"?tvroa\r", "1.5 2\r"}}, "1.5 2 0 0"},
      {"GetTVROutPitch", VALUE(GetTVROutPitch()), {{"?tvropitch\r", "1 2\r"}}, "1 2 0 0"},
      {"SetTVROutMode", CALL(SetTVROutMode({1, -2, 3, 4})), {{"!tvrout 1 -2\r"}}, ""},
      {"SetTVROutResolution", CALL(SetTVROutResolution({60000000, 2, 3, 4})), {{"!tvrores 60000000 2\r"}}, ""},
      {"GetTVROutMode", VALUE(GetTVROutMode()), {{"?tvrout\r", "1 2\r"}}, "1 2 0 0"},
      {"GetTVROutResolution", VALUE(GetTVROutResolution()), {{"?tvrores\r", "3 4\r"}}, "3 4 0 0"},

      // The speed potentiometer is kept in the object too.
      {"SpeedPotiKeptAfterSet", [](IPR& st) { st.SetSpeedPoti(true); return Str(st.SpeedPoti); },
       {{"!pot 1\r"}}, "true"},
      {"SpeedPotiKeptAfterGet", [](IPR& st) { st.SpeedPoti = true; st.GetSpeedPoti(); return Str(st.SpeedPoti); },
       {{"?pot\r", "0\r"}}, "false"},
      {"SnapshotFlagNotANumber", VALUE(GetSnapshot()), {{"?sns\r", "on\r"}}, "!EConvertError"},

      // Axis masks.
      {"SetActiveAxes", CALL(SetActiveAxes(0b0101)), {{"!axis 1 0 1 0\r"}}, ""},
      {"SetActiveAxesTwoAxes", [](IPR& st) { st.AnzAchsen = 2; st.SetActiveAxes(0b1111); return std::string(); },
       {{"!axis 1 1\r"}}, ""},
      {"GetActiveAxes", [](IPR& st) { int32_t f = -1; st.GetActiveAxes(f); return Str(f); },
       {{"?axis\r", " 1 0 1 1 \r"}}, "13"},
      {"GetActiveAxesOnlyOnes", [](IPR& st) { int32_t f = -1; st.GetActiveAxes(f); return Str(f); },
       {{"?axis\r", "1 2 -1 1\r"}}, "9"},
      {"EncoderActiveShiftsEntries", VALUE(GetEncoderActive()), {{"?encmask\r", "1 0 1 0\r"}}, "5"},
      {"EncoderActiveEntryAboveOne", VALUE(GetEncoderActive()), {{"?encmask\r", "0 3 0 0\r"}}, "6"},
      {"EncoderMaskLeavesGeberMaske", [](IPR& st) { st.GeberMaske = 9; st.GetEncoderMask(); return Str(st.GeberMaske); },
       {{"?enc\r", "1 1 1 1\r"}}, "9"},

      // Single numbers.
      {"SetBPZTrackballFactor", CALL(SetBPZTrackballFactor(1.234567)), {{"!bpztf 1.2346\r"}}, ""},
      {"GetBPZTrackballFactor", VALUE(GetBPZTrackballFactor()), {{"?bpztf\r", "0.5\r"}}, "0.5"},
      {"SetOsziTriggerLevel", CALL(SetOsziTriggerLevel(1.0)), {{"!oszitriglevel $3FF0000000000000\r"}}, ""},
      {"GetOsziTriggerLevelHex", VALUE(GetOsziTriggerLevel()), {{"?oszitriglevel\r", "$3FF0000000000000\r"}}, "1"},
      {"GetOsziTriggerLevelDecimal", VALUE(GetOsziTriggerLevel()),
       {{"?oszitriglevel\r", "4611686018427387904\r"}}, "2"},

      // Single-axis values.
      {"SetVelSingleAxis", CALL(SetVelSingleAxis(2, 1.234567)), {{"!vel y 1.2346\r"}}, ""},
      {"SetAccelSingleAxis", CALL(SetAccelSingleAxis(4, 100)), {{"!accel a 100\r"}}, ""},
      {"SetVelFacSingleAxis", CALL(SetVelFacSingleAxis(1, 0.5)), {{"!velfac x 0.5\r"}}, ""},
      {"SetVelSingleAxisTVRO", CALL(SetVelSingleAxisTVRO(1, 1.234567)), {{"!tvrov x 1.235\r"}}, ""},
      {"SetAccelSingleAxisTVRO", CALL(SetAccelSingleAxisTVRO(3, 2)), {{"!tvroa z 2\r"}}, ""},
      {"SingleAxisFive", CALL(SetVelSingleAxis(5, 1)), {}, ""},
      {"SingleAxisZero", CALL(SetAccelSingleAxisTVRO(0, 1)), {}, ""},
      {"SingleAxisNotANumber", CALL(SetVelSingleAxis(1, kNaN)), {}, "!EWrongParaValue"},

      // Fixed lines.
      {"SetControllerFastMoveOn", CALL(SetControllerFastMoveOn()), {{"!ctrfm 1\r"}}, ""},
      {"SetControllerFastMoveOff", CALL(SetControllerFastMoveOff()), {{"!ctrfm 0\r"}}, ""},
      {"OsziReset", CALL(OsziReset()), {{"!oszireset\r"}}, ""},
      {"SetOsziOn", CALL(SetOsziOn()), {{"!oszienable 1\r"}}, ""},
      {"SetOsziOff", CALL(SetOsziOff()), {{"!oszienable 0\r"}}, ""},
      {"ResetStrg", [](IPR& st) { st.ResetStrg(); return Str(st.AutoStatus); }, {{"reset\r"}}, "-1"},

      // Identification.
      {"GetVersionStr", VALUE(GetVersionStr()), {{"?ver\r", " ZV 4.2 \r"}}, "'ZV 4.2'"},
      {"GetVersionStrDet", VALUE(GetVersionStrDet()), {{"?det\r", "8207\r"}}, "'8207'"},
      {"GetVersionStrInfo", VALUE(GetVersionStrInfo()), {{"?iver\r", "info\r"}}, "'info'"},
      {"GetSerialNr", VALUE(GetSerialNr()), {{"?readsn\r", "12345\r"}}, "'12345'"},

      // Without a line.
      {"WriteString", CALL(WriteString("raw \x01 text")), {{"raw \x01 text"}}, ""},
      {"ReadString", VALUE(ReadString()), {}, "'late\r'"},
      {"AutoStateCheck", [](IPR& st) { st.SetAutoStateCheck(true); return Str(st.GetAutoStateCheck()); }, {}, "true"},

      // Pitch: the controller gets the factor-mode pitch and the factors follow.
      {"SetPitch", [](IPR& st) { st.SetPitch(V4(2, 1, 0.5, 4)); return Str(st.Factor); },
       {{"!pitch 2 1 0.5 4\r"}}, "1 1 1 1"},
      {"SetPitchFactorMode",
       [](IPR& st) {
         // Mode and FactorPitch have to be in place before SetPitch, which uses them both for the
         // line and for the new factors.
         st.FactorMode = true;
         st.FactorPitch = V4(5, 1, 1, 1);
         st.SetPitch(V4(2, 1, 1, 1));
         // Prints factor and pitch together, since they part ways here: the line carries 5 from
         // FactorPitch, the object keeps the 2 it was given, and the x factor becomes 5 / 2 = 2.5.
         return Str(st.Factor) + " / " + Str(st.Pitch);
       },
       {{"!pitch 5 1 1 1\r"}}, "2.5 1 1 1 / 2 1 1 1"},
      {"SetPitchNotANumberChangesNothing",
       [](IPR& st) { return Outcome([&] { st.SetPitch(V4(kNaN, 1, 1, 1)); return std::string(); }) + " " + Str(st.Pitch); },
       {}, "!EWrongParaValue 1 1 1 1"},
      {"SetVelOneDecimal", [](IPR& st) { st.AnzAchsen = 2; st.SetVel(V4(100.0, 12.34, 3, 4)); return std::string(); },
       {{"!vel 100 12.3\r"}}, ""},

      // Encoder period, one line per axis.
      {"SetEncoderPeriod", CALL(SetEncoderPeriod(V4(1, 2.5, 3, 1.234567))),
       {{"!encperiod x 1\r"}, {"!encperiod y 2.5\r"}, {"!encperiod z 3\r"}, {"!encperiod a 1.2346\r"}}, ""},
      {"SetEncoderPeriodOneAxis", [](IPR& st) { st.AnzAchsen = 1; st.SetEncoderPeriod(V4(1, 2, 3, 4)); return std::string(); },
       {{"!encperiod x 1\r"}}, ""},
      {"GetEncoderPeriod", [](IPR& st) { st.AnzAchsen = 2; return Str(st.GetEncoderPeriod()); },
       {{"?encperiod x\r", " 0.02 \r"}, {"?encperiod y\r", "4\r"}}, "0.02 4 0 0"},

      // Units.
      {"SetDimensionsLimitsCodes",
       [](IPR& st) {
         // 7 lies above the highest code sent, so x goes out as 2. The other arguments show the
         // codes in axis order: suUM is 1, suMillimeter is 2 and suMicroSteps is 0. SetDimensions
         // then asks for the error state, and 0 ends the exchange.
         st.SetDimensions(TZV_Dimension(7), suUM, suMillimeter, suMicroSteps);
         return Str(st.Units);
       },
       {{"!dim 2 1 2 0\r"}, {"?err\r", "0\r"}}, "2 1 2 0"},
      {"SetDimensionsRefusedSendsSingleLine",
       [](IPR& st) {
         // Same call, but the error query answers 5. That makes SetDimensions send a second line
         // with the first argument alone, and there the 7 goes out as given, without being limited
         // to 2.
         st.SetDimensions(TZV_Dimension(7), suUM, suMillimeter, suMicroSteps);
         // The units kept are the limited codes even after the refusal, the same as in the row
         // above.
         return Str(st.Units);
       },
       {{"!dim 2 1 2 0\r"}, {"?err\r", "5\r"}, {"!dim 7\r"}}, "2 1 2 0"},
      {"GetDimensionsSetsUnits", [](IPR& st) { const auto v = st.GetDimensions(); return Str(v) + " / " + Str(st.Units); },
       {{"?dim\r", "1 5 0 258\r"}}, "1 5 0 258 / 1 5 0 2"},

      // Software limits.
      {"SetLimit", [](IPR& st) { st.Factor.y = 2; st.SetLimit(2, -1.5, 100); return std::string(); },
       {{"!lim y -3 200\r"}}, ""},
      {"SetLimitAxisFive", CALL(SetLimit(5, 0, 1)), {}, ""},
      {"GetLimit", Limits(3), {{"?lim z\r", "-10 20\r"}}, "0 -10 20"},
      {"GetLimitOneAxisReadsBoth", Limits(1, 1), {{"?lim x\r", "-10 20\r"}}, "0 -10 20"},
      {"GetLimitAxisFive", Limits(5), {}, "0 9 9"},
      {"SetLimitControl", CALL(SetLimitControl(4, true)), {{"!limctr a 1\r"}}, ""},
      {"GetLimitControl", VALUE(GetLimitControl(1)), {{"?limctr x\r", "1\r"}}, "true"},
      {"GetLimitControlAxisZero", VALUE(GetLimitControl(0)), {}, "false"},

      // Limit switches: E0, RE, EE per line.
      {"SetESAuswertung", CALL(SetESAuswertung(true, false, false, true, true, true, false, true, false)),
       {{"!swact x 1 0 0\r"}, {"!swact y 0 1 1\r"}, {"!swact z 1 0 1\r"}}, ""},
      {"SetESAuswertungTwoAxes",
       [](IPR& st) { st.AnzAchsen = 2; st.SetESAuswertung(1, 1, 1, 1, 1, 1, 1, 1, 1); return std::string(); },
       {{"!swact x 1 1 1\r"}, {"!swact y 1 1 1\r"}}, ""},
      {"SetESAuswertungOneAxis",
       [](IPR& st) { st.AnzAchsen = 1; st.SetESAuswertung(0, 0, 0, 0, 0, 0, 1, 0, 0); return std::string(); },
       {{"!swact x 0 1 0\r"}}, ""},
      {"SetESPolaritaet", CALL(SetESPolaritaet(false, true, false, false, false, false, true, false, false)),
       {{"!swpol x 0 1 1\r"}, {"!swpol y 0 0 0\r"}, {"!swpol z 0 0 0\r"}}, ""},
      {"SetESAuswertung4", CALL(SetESAuswertung4(1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0)),
       {{"!swact x 1 0 0\r"}, {"!swact y 0 1 0\r"}, {"!swact z 0 0 1\r"}, {"!swact a 1 1 0\r"}}, ""},
      {"SetESPolaritaet4ThreeAxes",
       [](IPR& st) { st.AnzAchsen = 3; st.SetESPolaritaet4(1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1); return std::string(); },
       {{"!swpol x 1 1 1\r"}, {"!swpol y 0 0 0\r"}, {"!swpol z 1 0 1\r"}}, ""},
      {"GetESAuswertung", [](IPR& st) { st.AnzAchsen = 2; return Str(st.GetESAuswertung()); },
       {{"?swact x\r", "1 0 1\r"}, {"?swact y\r", "0 1 2\r"}}, "5 2 0 0"},
      {"GetESPolaritaet", [](IPR& st) { st.AnzAchsen = 1; return Str(st.GetESPolaritaet()); },
       {{"?swpol x\r", "1 1 1\r"}}, "7 0 0 0"},

      // Trigger outputs.
      {"SetTriggerPar", CALL(SetTriggerPar(2, 3, 1, 0.25)),
       {{"!triga y\r"}, {"!trigm 3\r"}, {"!trigs 1\r"}, {"!trigd 0.25\r"}}, ""},
      {"SetTrigger_TwoPar", CALL(SetTrigger_TwoPar(4, -1, 0, 12345678)),
       {{"!triga_two a\r"}, {"!trigm_two -1\r"}, {"!trigs_two 0\r"}, {"!trigd_two 12345678.0000\r"}}, ""},
      {"SetTriggerParAxisZero", CALL(SetTriggerPar(0, 3, 1, 0.25)), {}, ""},
      {"GetTriggerPar", TriggerPar(false),
       {{"?triga\r", " z\r"}, {"?trigm\r", "2\r"}, {"?trigs\r", "-1\r"}, {"?trigd\r", "0.5\r"}}, "3 2 -1 0.5"},
      {"GetTrigger_TwoParNoLetter", TriggerPar(true),
       {{"?triga_two\r", "q\r"}, {"?trigm_two\r", "1\r"}, {"?trigs_two\r", "0\r"}, {"?trigd_two\r", "2\r"}},
       "0 1 0 2"},

      // Snapshot.
      {"SetSnapshotPar", CALL(SetSnapshotPar(true, false)), {{"!snsl 1\r"}, {"!snsm 0\r"}}, ""},
      {"GetSnapshotPar",
       [](IPR& st) {
         int32_t h = 9, m = 9;
         // Two queries, one per output. The reply -3 must arrive unchanged, so the outputs are
         // plain integers although SetSnapshotPar takes two flags.
         st.GetSnapshotPar(h, m);
         return Str(h) + " " + Str(m);
       },
       {{"?snsl\r", "1\r"}, {"?snsm\r", "-3\r"}}, "1 -3"},
      {"GetSnapshotPos", [](IPR& st) { st.AnzAchsen = 3; st.Factor.y = 2; return Str(st.GetSnapshotPos()); },
       {{"?snsp\r", "1 4 -3 7\r"}}, "1 2 -3 0"},
      {"GetSnapshotPosArray", [](IPR& st) { st.AnzAchsen = 1; return Str(st.GetSnapshotPosArray(12)); },
       {{"?snsa 12\r", "2.5\r"}}, "2.5 0 0 0"},
      {"GetSnapshotPosMissingWord", VALUE(GetSnapshotPos()), {{"?snsp\r", "1 2\r"}}, "!EConvertError"},

      // Encoder and controller.
      {"ClearEncoder", CALL(ClearEncoder(3)), {{"!clearhwcount z\r"}}, ""},
      {"ClearEncoderAxisFive", CALL(ClearEncoder(5)), {}, ""},
      {"ClearCtrFastMoveCounter", [](IPR& st) { st.AnzAchsen = 2; st.ClearCtrFastMoveCounter(); return std::string(); },
       {{"!ctrfmc x 0\r"}, {"!ctrfmc y 0\r"}}, ""},
      {"GetControllerFastMove", VALUE(GetControllerFastMove()), {{"?ctrfm\r", " 1\r"}}, "true"},
      {"GetControllerFastMoveOff", VALUE(GetControllerFastMove()), {{"?ctrfm\r", "0\r"}}, "false"},
      {"SetTVRInPulsePositive", CALL(SetTVRInPulse(1, true)), {{"px\r"}}, ""},
      {"SetTVRInPulseNegative", CALL(SetTVRInPulse(4, false)), {{"na\r"}}, ""},
      {"SetTVRInPulseAxisFive", CALL(SetTVRInPulse(5, false)), {}, ""},
      {"ZelvoSave", [](IPR& st) { st.AutoStatus = 0; st.ZelvoSave(); return Str(st.AutoStatus); },
       {{"!autostatus 1\r"}, {"!save\r", "OK\r"}}, "1"},

      // Joystick speeds, velocity levels.
      {"SetBPZJoyspeed", CALL(SetBPZJoyspeed(3, 1.5)), {{"!joyspeed 3 1.5\r"}}, ""},
      {"GetBPZJoyspeed", VALUE(GetBPZJoyspeed(-2)), {{"?joyspeed -2\r", "0.75\r"}}, "0.75"},
      {"SetVLevel", CALL(SetVLevel(2, V4(1.5, 2.5, 9, 9))), {{"!vlevel 3 1.5\r"}, {"!vlevel 4 2.5\r"}}, ""},
      {"SetVLevelRegionFour", CALL(SetVLevel(4, V4(1, 2, 9, 9))), {{"!vlevel 7 1\r"}}, ""},
      {"GetVLevel", VALUE(GetVLevel(1)), {{"?vlevel 1\r", "0.5\r"}, {"?vlevel 2\r", "1.5\r"}}, "0.5 1.5 0 0"},
      {"GetVLevelRegionFour", VALUE(GetVLevel(4)), {{"?vlevel 7\r", "3\r"}}, "3 0 0 0"},

      // Oscilloscope.
      {"GetOsziChanScaler", VALUE(GetOsziChanScaler(2)), {{"?oszichanscale 2\r", "$4000000000000000\r"}}, "2"},
      {"SetOsziRecordOnIsAQuery", VALUE(SetOsziRecordOn()), {{"?oszirecord\r", "1\r"}}, "true"},
      {"SetOsziTrigMode", CALL(SetOsziTrigMode(1, -2)), {{"!oszitrigmode 1 -2\r"}}, ""},
      {"GetOsziTrigMode",
       [](IPR& st) {
         int32_t t = 9, c = 9;
         // Here one query fills both outputs: the reply 3 -1 is split at the blank, and the second
         // word keeps its sign.
         st.GetOsziTrigMode(t, c);
         return Str(t) + " " + Str(c);
       },
       {{"?oszitrigmode\r", "3 -1\r"}}, "3 -1"},
      {"SetOsziChanelSignal", CALL(SetOsziChanelSignal(1, 5, 2)), {{"!oszichansigsel 1 5 y\r"}}, ""},
      {"SetOsziChanelSignalAxisFive", CALL(SetOsziChanelSignal(1, 5, 5)), {}, ""},
      {"GetOsziChanelSignal", ChanelSignal(1),
       {{"?oszichansigsel\r", "3[x 5[y 7[q\r"}}, "5 2"},
      {"GetOsziChanelSignalUnknownLetter", ChanelSignal(2),
       {{"?oszichansigsel\r", "3[x 5[y 7[q\r"}}, "7 0"},
      {"GetOsziChanelSignalNoBracket", ChanelSignal(0),
       {{"?oszichansigsel\r", "3 5[y\r"}}, "9 9"},
      {"GetOsziChanelSignalNegativeChannel", ChanelSignal(-1),
       {{"?oszichansigsel\r", "3[x\r"}}, "9 9"},

      // Inputs and outputs.
      {"SetAusgang", CALL(SetAusgang(15, false)), {{"!digout 15 0\r"}}, ""},
      {"SetAusgangExtended", CALL(SetAusgang(16, true)), {{"!edigout 0 1\r"}}, ""},
      {"SetDigitalOutputs", CALL(SetDigitalOutputs(0x18005)), {{"!digout 1010000000000001\r"}}, ""},
      {"SetDigitalOutputsE", CALL(SetDigitalOutputsE(2)), {{"!edigout 0100000000000000\r"}}, ""},
      {"GetAnalogInput", VALUE(GetAnalogInput(3)), {{"?anain c 3\r", " -512\r"}}, "-512"},
      {"SetAnalogOutput", CALL(SetAnalogOutput(1, 70000)), {{"!anaout c 1 70000\r"}}, ""},
      {"SetDigIO_Off", CALL(SetDigIO_Off(5)), {{"!digfkt 5 0\r"}}, ""},
      {"SetDigIO_EmergencyStop", CALL(SetDigIO_EmergencyStop(17)), {{"!edigfkt 1 1\r"}}, ""},
      {"SetDigIO_PolarityHigh", CALL(SetDigIO_Polarity(5, true)), {{"!digfkt 5 0 0\r"}}, ""},
      {"SetDigIO_PolarityLow", CALL(SetDigIO_Polarity(5, false)), {{"!digfkt 5 0 1\r"}}, ""},
      {"SetDigIO_Distance", [](IPR& st) { st.Factor.y = 2; st.SetDigIO_Distance(3, true, 1.5, 2); return std::string(); },
       {{"!digfkt 3 3 3 y\r"}}, ""},
      {"SetDigIO_DistanceNoFkt", CALL(SetDigIO_Distance(16, false, 0.5, 1)), {{"!edigfkt 0 2 0.5 x\r"}}, ""},
      {"SetDigIO_DistanceAxisZero", CALL(SetDigIO_Distance(3, true, 1.5, 0)), {}, ""},
      {"GetDigIO",
       [](IPR& st) {
         int32_t i = 9, o = 9;
         // The line is compared byte for byte, so the blank between the number and the carriage
         // return belongs to it. The polarity and distance queries likewise have two blanks before
         // their last number.
         st.GetDigIO(4, i, o);
         return Str(i) + " " + Str(o);
       },
       {{"?digfkt 4 \r", "2 -3\r"}}, "2 -3"},
      {"GetDigIO_PolarityHigh", DigIOPolarity(5),
       {{"?digfkt 5  0\r", "0\r"}}, "true"},
      {"GetDigIO_PolarityNotANumber", DigIOPolarity(5),
       {{"?digfkt 5  0\r", "x\r"}}, "!EConvertError"},
      {"GetDigIO_Distance", DigIODistance(20, true),
       {{"?edigfkt 4  3\r", "6 z\r"}}, "1.5 3"},
      {"GetDigIO_DistanceNoLetter", DigIODistance(1, false),
       {{"?digfkt 1  2\r", "6\r"}}, "6 0"},
      {"GetSwitches", [](IPR& st) { int32_t f = -1; st.GetSwitches(f); return Str(f); },
       {{"?readsw\r", "1011\r"}}, "13"},
      {"GetSwitchesLongReply", [](IPR& st) { int32_t f = 0; st.GetSwitches(f); return Str(f); },
       {{"?readsw\r", std::string(40, '1') + "\r"}}, "-1"},
  };
}

// Joins both sources into the one list the suite is instantiated with, the family rows first.
std::vector<Case> AllCases() {
  std::vector<Case> all = FamilyCases();
  // The temporary vector lives until the loop ends, so its rows can be moved out through a
  // non-const reference instead of copying their strings and functions.
  for (Case& c : OwnCases()) all.push_back(std::move(c));
  return all;
}

// VocabTest already serves as a fixture for TEST_F, so only the parameter interface is added.
// Deriving from TestWithParam as well would bring in a second ::testing::Test base.
class Vocabulary : public VocabTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Vocabulary, LinesRepliesAndValue) {
  const Case& c = GetParam();
  // Has to come before the call, because a query reads its answer before it returns.
  Script(c.wire);
  // ReadString sends nothing, so no line in the wire could carry its reply and it is queued
  // directly. The expected value keeps the carriage return, unlike the identification queries,
  // which trim theirs. Renaming that row without changing this text would leave it without a
  // reply.
  if (c.name == "ReadString") io.PushReply("late\r");
  // Outcome turns either the printed result or a thrown exception into one string, so rows for
  // success and failure share the same comparison. The lambda may capture by reference because it
  // is run at once.
  const std::string got = Outcome([&] { return c.call(st); });
  // Does not stop the test on failure, so a wrong value is still followed by the comparison of the
  // lines, which often shows the cause.
  EXPECT_EQ(got, c.value);
  std::vector<std::string> lines;
  for (const Ex& e : c.wire) lines.push_back(e.sent);
  // Compares the whole list, so a missing, extra or swapped line fails, and so does any line sent
  // before an exception in a row whose wire is empty.
  EXPECT_EQ(Sent(), lines);
}

// The last argument names each test after its row; without it googletest would number them, and
// inserting a row would shift the numbers of all later ones.
INSTANTIATE_TEST_SUITE_P(Tst_ZelvoIPR, Vocabulary, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// ---- read time-outs ----------------------------------------------------------------

TEST_F(VocabTest, QueriesReadWithTheQueryTimeout) {
  // A single word is enough, since only the read itself matters. The getters must accept a reply
  // shorter than the axis count, though: an exception here would end the test. GetSnapshotPos is
  // stricter, as the row GetSnapshotPosMissingWord shows.
  io.OnSend("?cur\r", {"1\r"});
  io.OnSend("?tvr\r", {"1\r"});
  io.OnSend("?axis\r", {"1\r"});
  io.OnSend("?lim x\r", {"1 2\r"});
  // One call for each way of reading: a vector of doubles, a vector of integers, a mask through an
  // output parameter and a pair of limits. The values read are not looked at.
  st.GetMotorCurrent();
  st.GetTVRMode();
  int32_t f;
  st.GetActiveAxes(f);
  double lo, hi;
  st.GetLimit(1, lo, hi);
  // Stops here on a wrong count. Otherwise the loop below would pass without checking anything if
  // no read had been recorded.
  ASSERT_EQ(io.Reads().size(), 4u);
  // The same wait in milliseconds for all four queries, in contrast to the fixed 2000 and 20000
  // that identification and saving ask for below.
  for (const auto& r : io.Reads()) EXPECT_EQ(r.timeoutMs, 1234u);
}

TEST_F(VocabTest, IdentificationWaitsTwoSeconds) {
  io.OnSend("?ver\r", {"ZV\r"});
  st.GetVersionStr();
  ASSERT_EQ(io.Reads().size(), 1u);
  // The index is good only because the assertion before it has made sure of exactly one read.
  EXPECT_EQ(io.Reads()[0].timeoutMs, 2000u);
}

// Saving has its own, much longer wait. Only the !save line gets a reply, and exactly one read may
// follow from the whole call.
TEST_F(VocabTest, SaveWaitsTwentySeconds) {
  io.OnSend("!save\r", {"OK\r"});
  st.ZelvoSave();
  ASSERT_EQ(io.Reads().size(), 1u);
  EXPECT_EQ(io.Reads()[0].timeoutMs, 20000u);
}

// Nothing is scripted, so the wait for the answer to !save ends without one. The read error must
// reach the caller; if ZelvoSave swallowed it, a failed save would look like a good one.
TEST_F(VocabTest, SaveWithoutReplyFails) {
  EXPECT_THROW(st.ZelvoSave(), EReadIFACE);
}

}  // namespace
}  // namespace vocab_test

// The table macros end with this file: a unity build compiles other files
// after it in the same unit.
#undef ROW
#undef ROW_GET
#undef CALL
#undef VALUE
