// The PP family's vocabulary, one table: a call on a three-axis controller,
// the exact lines it sends, the replies it gets, the value it makes of them
// and the read time-out it reads with.  Every family appears with all its
// keywords (each limited one at and above its limit), and every operation
// with a form of its own appears by itself.
#include <cmath>
#include <limits>

#include "VocabRows.h"
#include "ZlvIprVocabFixture.h"
#include "commandsets/St_ZlvPP.h"

namespace pp_vocab_test {
namespace {

using vocab_test::Ex;
using vocab_test::Outcome;
using vocab_test::V4;
using PP = TSt_ZelvoPP;

// The fixture puts this into st.toRead, and Case::readTimeout defaults to it. It must differ from
// kBefore: a call that sets the object's own time-out reads with 1234, one that leaves the
// interface alone reads with 77, and equal numbers would hide which of the two happened.
constexpr uint32_t kToRead = 1234;
// The read time-out the interface holds before a call: a query that does not
// set its own reads with this one.
constexpr uint32_t kBefore = 77;

// The Str overloads turn a getter's result into the text held in Case::value. The getter's static
// type picks the overload, so a result type new to the tables needs one of its own here, and
// changing a format here changes the expected texts below.
std::string Str(double v) { return vocab_test::Str(v); }
std::string Str(int32_t v) { return vocab_test::Str(v); }
// Unsigned counters go up to 4294967295, beyond int32_t. Without this overload the argument would
// convert equally well to double, int32_t, bool or char, and the call would not compile.
std::string Str(uint32_t v) { return numtext::UInt(v); }
std::string Str(bool v) { return vocab_test::Str(v); }
// The quotes make a blank visible: the untrimmed link reply " y" is expected as ' ' in quotes,
// which would otherwise look like an empty result.
std::string Str(char c) { return std::string("'") + c + "'"; }
std::string Str(const TDV4& v) { return vocab_test::Str(v); }
std::string Str(const TIntArray4& v) { return vocab_test::Str(v); }
// One digit per flag with no separator, over all four axes, so flags on, off, on, off print as
// 1010.
std::string Str(const TBOV4& v) {
  std::string s;
  for (bool b : v) s += b ? '1' : '0';
  return s;
}
// Exactly two integers, so a third word in the reply cannot show up in the text.
std::string Str(const TIntArray2& v) { return numtext::Int(v[0]) + " " + numtext::Int(v[1]); }
// The value is two groups of four, each printed by the TDV4 overload: the reply "1 2 3 4 5" gives
// "1 2 3 4 / 5 0 0 0".
std::string Str(const TDV8& v) { return Str(v[0]) + " / " + Str(v[1]); }
// Five numbers with one blank between them; s is empty only before the first number, so no blank
// leads the text.
std::string Str(const TDV5& v) {
  std::string s;
  for (double d : v) s += (s.empty() ? "" : " ") + numtext::General(d);
  return s;
}
// The brackets keep empty texts countable: a reply of two words gives [1F][20][][], where plain
// joining would lose the last two.
std::string Str(const TStrV4& v) {
  std::string s;
  for (const std::string& t : v) s += "[" + t + "]";
  return s;
}

// One test parameter: what to call, what has to pass over the wire and what has to come back. The
// test compares value with the text of the result or of the exception, so a refusal is an expected
// value like any other, for example "!EWrongParaValue".
struct Case {
  // It becomes the last part of the GoogleTest name, so it must be unique across all cases and
  // made of letters, digits and underscores only.
  std::string name;
  // Runs against an object the fixture has just prepared and returns the printed result; a call
  // without a result returns an empty string.
  std::function<std::string(PP&)> call;
  // In the order of sending. An exchange given without a reply scripts none, and an empty list
  // states that the call sends nothing at all.
  std::vector<Ex> wire;
  std::string value;               // the printed result; empty when the call has none
  // Cases whose query does not set a time-out override this with kBefore. A call that reads
  // nothing passes with either number, since the check runs over the recorded reads.
  uint32_t readTimeout = kToRead;  // of every read the call makes

  // Makes the Str overloads reachable through the type, for templates that know the case type only
  // as a parameter. For built-in and standard types only overloads declared above this struct are
  // found, so a new one belongs there too.
  static std::string Show(const auto& v) { return Str(v); }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failure then shows the case's name instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ---- the families, keyword by keyword -------------------------------------------
// The keywords are written out again here: a slip in the library's table
// shows up as a line the controller would not know.

template <class SetArg, class R>
using Row = vocab_test::Row<PP, SetArg, R>;
// The method names are stringized to build the case names, so renaming a method renames its tests.
// Where a setter is overloaded, as SetJoyRedCur is with a vector and a single-axis form, the
// member pointer type in Row selects the form that is meant.
#define ROW(Set, Get, K) {K, &PP::Set, &PP::Get, #Set, #Get}
// Max is the largest value that still goes out. AddLimits tries Max itself and Max + 1, so Max has
// to stay below the largest int32_t.
#define ROW_MAX(Set, Get, K, Max) {K, &PP::Set, &PP::Get, #Set, #Get, Max}
// A null setter marks a keyword that is only asked here; AddLimits skips such rows.
#define ROW_GET(Get, K) {K, nullptr, &PP::Get, "", #Get}
// A null getter marks a keyword that is only set here; its reply and expected value in the AddRows
// call are left empty.
#define ROW_SET(Set, K) {K, &PP::Set, nullptr, #Set, ""}

// Numbers with a fraction go out with four decimals, whole ones without: 1.5 becomes 1.5000, -2
// stays -2 and 0.123456 is rounded to 0.1235. Keywords with another number of decimals, such as
// poswindowrange with six, do not fit this table and stand in OwnCases.
const Row<const TDV4&, TDV4> kVectors[] = {
    ROW(SetMaxUserCurrent, GetMaxUserCurrent, "maxusercur"),
    ROW(SetMotorMaxVel, GetMotorMaxVel, "motormaxvel"),
    ROW(SetMotorStandForce, GetMotorStandForce, "motorstandforce"),
    ROW(SetMotorStandMoment, GetMotorStandMoment, "motorstandmoment"),
    ROW(SetMotorForceConstant, GetMotorForceConstant, "motorforceconstant"),
    ROW(SetMotorLoad, GetMotorLoad, "motorload"),
    ROW(SetMotorMomentConstant, GetMotorMomentConstant, "motormomentconstant"),
    ROW(SetMotorMomentOfInertia, GetMotorMomentOfInertia, "motormomentofinertia"),
    ROW(SetMotorAutoKommCurrent, GetMotorAutoKommCurrent, "motorautokommcurrent"),
    ROW(SetMotorpeakCurrent, GetMotorpeakCurrent, "motorpeakcurrent"),
    ROW(SetMotorPoleScale, GetMotorPoleScale, "motorpolescale"),
    ROW(SetMotorAutoKommSpeedScale, GetMotorAutoKommSpeedScale, "motorautokommspeedscale"),
    ROW(SetPosConNominalSpeed, GetPosConNominalSpeed, "posconnominalspeed"),
    ROW(SetPosConAdaptiveSpeed, GetPosConAdaptiveSpeed, "posconadaptivespeed"),
    ROW(SetDeceleration, GetDeceleration, "decel"),
    ROW(SetStopDecel, GetStopDecel, "stopdecel"),
    ROW(SetAccelJerk, GetAccelJerk, "acceljerk"),
    ROW(SetDecelJerk, GetDecelJerk, "deceljerk"),
    ROW(SetStopDecelJerk, GetStopDecelJerk, "stopdeceljerk"),
    ROW(SetCalibRMVel, GetCalibRMVel, "calibrmvel"),
    ROW(SetCalibRMAccel, GetCalibRMAccel, "calibrmaccel"),
    ROW(SetCalibRMJerk, GetCalibRMJerk, "calibrmjerk"),
    ROW(SetCalibRMBackSpeed, GetCalibRMBackSpeed, "calibrmbspeed"),
    ROW(SetCSOffset, GetCSOffset, "csoffset"),
    ROW(SetMixedMovePos, GetMixedMovePos, "mmpos"),
    ROW(SetMixedMoveAmpl, GetMixedMoveAmpl, "mmampl"),
    ROW(SetJoyVel, GetJoyVel, "joyvel"),
    ROW(SetTippVel, GetTippVel, "tippvel"),
    ROW(SetTrackBallVel, GetTrackBallVel, "tbvel"),
    ROW(SetHaltSignalVel, GetHaltSignalVel, "haltsignalvel"),
    ROW(SetThresholdSignalVel, GetThresholdSignalVel, "thresholdsignalvel"),
    ROW_GET(GetDeviationValue, "deviationvalue"),
    ROW_GET(GetDevCritValue, "devcritvalue"),
};

// The last column is the upper limit per axis; there is no lower one. The sample 1, -2, 0 has to
// pass in each row with a setter, so its first three values may not exceed the smallest limit, the
// 1 of snssource. The fourth sample value, 7, may, because a three-axis controller never gets it.
const Row<const TIntArray4&, TIntArray4> kIntVectors[] = {
    ROW_MAX(SetMotorpeakCurrentTime, GetMotorpeakCurrentTime, "motorpeakcurrenttime", 10000),
    ROW_MAX(SetMotorType, GetMotorType, "motortype", 50000000),
    ROW_MAX(SetMotorFieldDir, GetMotorFieldDir, "motorfielddir", 50000000),
    ROW_MAX(SetMotorPolePairs, GetMotorPolePairs, "motorpolepairs", 50000000),
    ROW_MAX(SetMotorPolePairRes, GetMotorPolePairRes, "motorpolepairres", 50000000),
    ROW_MAX(SetMotortempSensormin, GetMotortempSensormin, "motortempsensorminimum", 50000000),
    ROW_MAX(SetMotortempSensormax, GetMotortempSensormax, "motortempsensormaximum", 50000000),
    ROW_MAX(SetMotorBrake, GetMotorBrake, "motorbrake", 50000000),
    ROW_MAX(SetGearNumerator, GetGearNumerator, "gearnumerator", 50000000),
    ROW_MAX(SetGearDenominator, GetGearDenominator, "geardenominator", 50000000),
    ROW_MAX(SetModuloMode, GetModuloMode, "modulomode", 50000000),
    ROW_MAX(SetEncPolePairs, GetEncPolePairs, "encpolepairs", 50000000),
    ROW_MAX(SetEnctoAxis, GetEnctoAxis, "enctoaxis", 50000000),
    ROW_MAX(SetEncType, GetEncType, "enctype", 50000000),
    ROW_MAX(SetKommEncPolePairs, GetKommEncPolePairs, "kommencpolepairs", 50000000),
    ROW_MAX(SetKommEnctoAxis, GetKommEnctoAxis, "kommenctoaxis", 50000000),
    ROW_MAX(SetKommEncType, GetKommEncType, "komm_enctype", 50000000),
    ROW_MAX(SetMotorAutoKommDelay, GetMotorAutoKommDelay, "motorautokommdelay", 5000),
    ROW_MAX(SetPosConEnable, GetPosConEnable, "posconenable", 2),
    ROW_MAX(SetPosConKP, GetPosConKP, "posconkp", 5000),
    ROW_MAX(SetPosConKI, GetPosConKI, "posconki", 5000),
    ROW_MAX(SetPosConAdaptiveKP, GetPosConAdaptiveKP, "posconadaptivekp", 5000),
    ROW_MAX(SetPosConAdaptiveKI, GetPosConAdaptiveKI, "posconadaptiveki", 5000),
    ROW_MAX(SetPosConOutPass, GetPosConOutPass, "posconoutpass", 100000),
    ROW_MAX(SetPosConAdaptiveOutPass, GetPosConAdaptiveOutPass, "posconadaptiveoutpass", 100000),
    ROW_MAX(SetSpeedConKP, GetSpeedConKP, "speedconkp", 5000),
    ROW_MAX(SetSpeedConKI, GetSpeedConKI, "speedconki", 5000),
    ROW_MAX(SetSpeedConKD, GetSpeedConKD, "speedconkd", 5000),
    ROW_MAX(SetSpeedConOutPass, GetSpeedConOutPass, "speedconoutpass", 100000),
    ROW_MAX(SetActSpeedFilterConst, GetActSpeedFilterConst, "actspeedfilterconst", 50000000),
    ROW_MAX(SetSpeedFeedForward, GetSpeedFeedForward, "speedfeedforward", 50000000),
    ROW_MAX(SetActAccelFilterConst, GetActAccelFilterConst, "actaccelfilterconst", 50000000),
    ROW_MAX(SetAccelFeedForward, GetAccelFeedForward, "accelfeedforward", 50000000),
    ROW_MAX(SetAccelFeedForwardOutPass, GetAccelFeedForwardOutPass, "accelfeedforwardoutpass", 50000000),
    ROW_MAX(SetAxisMap, GetAxisMap, "axismap", 50000000),
    ROW_MAX(SetIndexTableDivider, GetIndexTableDivider, "itd", 1000000),
    ROW_MAX(SetMixedMoveAxisMode, GetMixedMoveAxisMode, "mmaxism", 50000000),
    ROW_MAX(SetJoytoAxis, GetJoytoAxis, "joytoaxis", 4),
    ROW_MAX(SetJoyOutPass, GetJoyOutPass, "joyoutpass", 500000),
    ROW_MAX(SetTippOutPass, GetTippOutPass, "tippoutpass", 500000),
    ROW_MAX(SetTrackBallToAxis, GetTrackBallToAxis, "tbtoaxis", 50000000),
    ROW_MAX(SetTrackBallOutPass, GetTrackBallOutPass, "tboutpass", 50000000),
    ROW_MAX(SetSnapShotSource, GetSnapShotSource, "snssource", 1),
    ROW_MAX(SetPosWindowTime, GetPosWindowTime, "poswindowtime", 50000000),
    ROW_MAX(SetPosWindowTimeout, GetPosWindowTimeout, "poswindowtimeout", 50000000),
    ROW_MAX(SetDeviationTime, GetDeviationTime, "deviationtime", 50000000),
    ROW_MAX(SetDevCritMode, GetDevCritMode, "devcritmode", 50000000),
    ROW_MAX(SetDevCritType, GetDevCritType, "devcrittype", 50000000),
    ROW_MAX(SetMonitoringVelFilter, GetMonitoringVelFilter, "monitoringvelfilter", 100),
    ROW_MAX(SetTVRToAxis, GetTVRToAxis, "tvrtoaxis", 50000000),
    ROW_GET(GetMotortempSensorValue, "motortempsensorvalue"),
    ROW_GET(GetPowerAmplifierMode, "pamode"),
    ROW_GET(GetPowerAmplifierStatus, "pastatus"),
    ROW_GET(GetSysStat, "sysstat"),
};

// Sent as integers, read back as numbers cut toward zero.
const Row<const TIntArray4&, TIntArray4> kCutVectors[] = {
    ROW_MAX(SetMotorBrakeSwitchOnDelay, GetMotorBrakeSwitchOnDelay, "motorbrakeswitchondelay", 5000),
    ROW_MAX(SetMotorBrakeSwitchOffDelay, GetMotorBrakeSwitchOffDelay, "motorbrakeswitchoffdelay", 5000),
};

// Flags go out as 1 and 0, but a reply may also spell them: "1 0 True false" reads as 1010. Words
// that are no flag, such as x, raise EConvertError, which FlagsReplyNoFlag covers.
const Row<const TBOV4&, TBOV4> kFlags[] = {
    ROW(SetMotorIITCheck, GetMotorIITCheck, "motorisquaretcheck"),
    ROW(SetMotortempSensor, GetMotortempSensor, "motortempsensor"),
    ROW(SetMotorBrakeDigOut, GetMotorBrakeDigOut, "motorbrakedigout"),
    ROW(SetModulo, GetModulo, "modulo"),
    ROW(SetEncDir, GetEncDir, "encdir"),
    ROW(SetKommMode, GetKommMode, "kommmode"),
    ROW(SetKommEncDir, GetKommEncDir, "kommencdir"),
    ROW(SetPosMode, GetPosMode, "posmode"),
    ROW(SetCalibRMOffsetSWAct, GetCalibRMOffsetSWAct, "calibrmoffsetswact"),
    ROW(SetSpeedEnable, GetSpeedEnable, "senable"),
    ROW(SetJoyRedCur, GetJoyRedCur, "joyredcur"),
    ROW(SetTippenable, GetTippenable, "tippenable"),
    ROW(SetTippRedCur, GetTippRedCur, "tippredcur"),
    ROW(SetTippDir, GetTippDir, "tippdir"),
    ROW(SetTrackBallEnable, GetTrackBallEnable, "tbenable"),
    ROW(SetTrackBallRedCur, GetTrackBallRedCur, "tbredcur"),
    ROW(SetTrackBallDir, GetTrackBallDir, "tbdir"),
    ROW(SetPosWindowCheck, GetPosWindowCheck, "poswindowcheck"),
    ROW(SetDeviationCheck, GetDeviationCheck, "deviationcheck"),
    ROW(SetDevCritEnable, GetDevCritEnable, "devcritenable"),
    ROW(SetTVR, GetTVR, "tvr"),
    ROW(SetConfigurated, GetConfigurated, "configurated"),
    ROW_GET(GetMotorBrakeOut, "motorbrakeout"),
    ROW_GET(GetAutoKomm, "autokomm"),
    ROW_SET(SetHalt, "halt"),
};

// Single integers with an upper limit only, which is why the one sample -7 suits a row limited to
// 1 as well as one limited to 2000000000.
const Row<int32_t, int32_t> kInts[] = {
    ROW_MAX(SetEqepConfig, GetEqepConfig, "eqepconfig", 2000000000),
    ROW_MAX(SetTTLOutConfig, GetTTLOutConfig, "ttloutconfig", 2000000000),
    ROW_MAX(SetManModePreselection, GetManModePreselection, "manmodepreselection", 3),
    ROW_MAX(SetTriggerSource, GetTriggerSource, "trigsource", 1),
    ROW_MAX(SetTriggerPLength, GetTriggerPLength, "trigp", 2000000000),
    ROW_MAX(SetTriggerPulsCount, GetTriggerPulsCount, "trigc", 2000000000),
    ROW_MAX(SetTriggerDim, GetTriggerDim, "trigdim", 1),
    ROW_MAX(SetTrigger_Two, GetTrigger_Two, "trig_two", 1),
    ROW_MAX(SetTrigger_TwoSource, GetTrigger_TwoSource, "trigsource_two", 1),
    ROW_MAX(SetTrigger_TwoPLength, GetTrigger_TwoPLength, "trigp_two", 2000000000),
    ROW_MAX(SetTrigger_TwoPulsCount, GetTrigger_TwoPulsCount, "trigc_two", 2000000000),
    ROW_MAX(SetTrigger_TwoDim, GetTrigger_TwoDim, "trigdim_two", 1),
    ROW_MAX(SetTrigCount, GetTrigCount, "trigcount", 2000000000),
    ROW_MAX(SetStopMode, GetStopMode, "stopmode", 2000000000),
    ROW_MAX(SetStopSwitchOffDelay, GetStopSwitchOffDelay, "stopswitchoffdelay", 5000),
    ROW_MAX(SetBaud, GetBaud, "baud", 2000000000),
    ROW_MAX(SetSysSampleRate, GetSysSampleRate, "syssamplerate", 2000000000),
    ROW_GET(GetDigInStatus, "diginstatus"),
    ROW_GET(GetDigInExtStatus, "diginextstatus"),
    ROW_GET(GetTTLDigOut, "ttldigout"),
    ROW_GET(GetTTLDigIn, "ttldigin"),
};

// These getters read with the time-out the interface already holds, so FamilyCases passes kBefore
// for them. They look at the first character of the reply: "2 0" is true, while " 1" with a
// leading blank raises EConvertError.
const Row<bool, bool> kSwitches[] = {
    ROW(SetPoscon, GetPoscon, "poscon"),
    ROW(SetMoveSeqStatusPos, GetMoveSeqStatusPos, "mssp"),
    ROW(SetTipp, GetTipp, "tipp"),
    ROW(SetTrackBall, GetTrackBall, "tb"),
    ROW_GET(GetStopStatus, "stopstatus"),
};

// No limit applies here, so there are no limit cases; the one value shown to be refused is
// not-a-number, in OwnCases.
const Row<double, double> kDoubles[] = {
    ROW(SetRoomVel, GetRoomVel, "roomvel"),
    ROW(SetRoomAccel, GetRoomAccel, "roomaccel"),
    ROW(SetRoomDecel, GetRoomDecel, "roomdecel"),
    ROW(SetRoomStopDecel, GetRoomStopDecel, "roomstopdecel"),
    ROW(SetRoomAccelJerk, GetRoomAccelJerk, "roomacceljerk"),
    ROW(SetRoomDecelJerk, GetRoomDecelJerk, "roomdeceljerk"),
    ROW(SetRoomStopJerk, GetRoomStopJerk, "roomstopjerk"),
};

// Bit 0 is the first axis. The matching getters return through a reference parameter, which Row's
// getter column does not take, so OwnCases tests them through Mask.
const Row<int32_t, int32_t> kMasks[] = {
    ROW_SET(SetJoystickAxes, "joyenable"),
    ROW_SET(SetSwChange, "swchange"),
};

// There are no setters, so the int32_t argument type only fills the template's place. The getters
// return the first two integers of the reply.
const Row<int32_t, TIntArray2> kLists[] = {
    ROW_GET(GetMoveSeqStatus, "mss"),
    ROW_GET(GetAnaOutPreset, "anaoutpreset"),
};

// Each limited set: the value at(max) goes out as "!K" + atTail(max); the
// value above(max) sends nothing.
template <class SetArg, class R, size_t N>
void AddLimits(std::vector<Case>& cases, const Row<SetArg, R> (&rows)[N], std::decay_t<SetArg> (*at)(int32_t),
               std::string (*atTail)(int32_t), std::decay_t<SetArg> (*above)(int32_t)) {
  // Each row with a setter yields two cases, one on either side of its limit. The three functions
  // supply the value at the limit, the text expected after the keyword and the value above it, so
  // vectors and single integers share this loop.
  for (const auto& r : rows) {
    // Without this, a read-only row would store a null member pointer to be called later, and rows
    // with an empty setter name would produce the same case name twice.
    if (!r.set) continue;
    const std::string k = r.key;
    // For posconkp with limit 5000 this is SetPosConKPAtLimit, which expects "!posconkp 5000 -7
    // 0". The setter and the value are captured by copy because the call runs long after this loop
    // has ended.
    cases.push_back({r.setName + "AtLimit",
                     [s = r.set, v = at(r.max)](PP& st) {
                       (st.*s)(v);
                       // A setter has no result, so the empty text stands for a call that returned
                       // without an exception.
                       return std::string();
                     },
                     {{"!" + k + atTail(r.max)}}, ""});
    // The empty exchange list matters as much as the exception: the value has to be refused before
    // a line goes out.
    cases.push_back({r.setName + "AboveLimit",
                     [s = r.set, v = above(r.max)](PP& st) {
                       // Outcome turns the exception into its name with an exclamation mark in
                       // front. If the setter accepted the value, the empty text returned here
                       // would not match and the case would fail.
                       return Outcome([&] {
                         (st.*s)(v);
                         return std::string();
                       });
                     },
                     {}, "!EWrongParaValue"});
  }
}

// Vectors: the first axis at the limit goes out (and a value above it on an
// axis the controller lacks is neither sent nor looked at); the second axis
// one above it sends nothing.
template <class R, size_t N>
void AddVectorLimits(std::vector<Case>& cases, const Row<const TIntArray4&, R> (&rows)[N]) {
  // With limit 5000 the accepted vector is 5000, -7, 0, 5001 and the refused one 0, 5001, 0, 0.
  // Putting the excess on the second axis shows that the check goes past the first. The lambdas
  // must stay without captures, since AddLimits takes plain function pointers.
  AddLimits(
      cases, rows, [](int32_t max) { return TIntArray4{max, -7, 0, max + 1}; },
      [](int32_t max) { return " " + numtext::Int(max) + " -7 0\r"; },
      [](int32_t max) { return TIntArray4{0, max + 1, 0, 0}; });
}

// The same pair of cases for keywords with a single integer; row and limit are all that varies.
template <size_t N>
void AddIntLimits(std::vector<Case>& cases, const Row<int32_t, int32_t> (&rows)[N]) {
  // For trigp the accepted value is 2000000000 and the refused one 2000000001, which still fits an
  // int32_t. A limit of 2147483647 would overflow in max + 1.
  AddLimits(
      cases, rows, [](int32_t max) { return max; }, [](int32_t max) { return " " + numtext::Int(max) + "\r"; },
      [](int32_t max) { return max + 1; });
}

// Runs each table through one sample. The arguments after the table are the value to set, the text
// expected after the keyword, the reply to the query and the printed result; a name suffix and a
// read time-out may follow.
std::vector<Case> FamilyCases() {
  std::vector<Case> cases;
  // The 9 is for the axis the controller lacks and does not appear in the line. On reading, the
  // fourth word is dropped as well: the reply ends in 4 and the result in 0.
  AddRows(cases, kVectors, V4(1.5, -2, 0.123456, 9), " 1.5000 -2 0.1235\r", "1 2.5 -3 4\r", "1 2.5 -3 0");
  // Unlike the vectors of doubles, integer vectors keep a fourth word even with three axes, so the
  // 17 is expected back.
  AddRows(cases, kIntVectors, TIntArray4{1, -2, 0, 7}, " 1 -2 0\r", "1 -1 0 17\r", "1 -1 0 17");
  AddVectorLimits(cases, kIntVectors);
  // Cutting toward zero makes 12.7 into 12 and -3.9 into -3, where rounding down would give -4.
  // The fourth word, 1, comes back as 0 here.
  AddRows(cases, kCutVectors, TIntArray4{1, -2, 0, 7}, " 1 -2 0\r", "12.7 -3.9 5 1\r", "12 -3 5 0");
  AddVectorLimits(cases, kCutVectors);
  // The fourth flag is set in the sample but not sent, so the line carries three digits.
  AddRows(cases, kFlags, TBOV4{true, false, true, true}, " 1 0 1\r", "1 0 True false\r", "1010");
  // A three-axis controller answers three words: the fourth flag is off.
  AddGets(cases, kFlags, "1 0 1\r", "1010", "ThreeWords");
  // The blanks around -7 in the reply show that the getter accepts an integer with blanks on both
  // sides.
  AddRows(cases, kInts, -7, " -7\r", " -7 \r", "-7");
  AddIntLimits(cases, kInts);
  // The table runs twice, for true and for false. The suffixes On and Off keep the names apart, as
  // GoogleTest does not accept two parameters with the same name.
  AddRows(cases, kSwitches, true, " 1\r", "1\r", "true", "On", kBefore);
  AddRows(cases, kSwitches, false, " 0\r", "0\r", "false", "Off", kBefore);
  // Only the first word of the reply counts: "1.25 7" reads as 1.25.
  AddRows(cases, kDoubles, 2.5, " 2.5000\r", "1.25 7\r", "1.25");
  // Binary 1101 sets bits 0, 2 and 3. The line gives one digit per axis starting at bit 0, hence 1
  // 0 1, and bit 3 is left out because there is no fourth axis.
  AddRows(cases, kMasks, 0b1101, " 1 0 1\r", "", "");
  // The 0 and the first empty text are placeholders for the setters these rows lack. The reply
  // mixes blanks and a tab to show that a run of them separates only once, and its third number is
  // ignored.
  AddRows(cases, kLists, 0, "", "5  \t -6 7\r", "5 -6");
  return cases;
}

// ---- every form of its own ------------------------------------------------------

#define CALL(expr) [](PP& st) { st.expr; return std::string(); }
// For getters expected to return a value. An exception would still be caught by the Outcome in the
// test body and show up as a mismatch.
#define VALUE(expr) [](PP& st) { return Str(st.expr); }
// For setters expected to throw; a call that goes through yields the empty text and fails the
// comparison. Commas in the argument are allowed only inside the call's own parentheses, because
// the preprocessor does not treat braces as grouping.
#define REFUSED(expr) [](PP& st) { return Outcome([&] { st.expr; return std::string(); }); }
// For getters whose reply may not convert. It prints the value if there is one, so it also serves
// cases that succeed, such as FlagsReplyOneWord with 1000.
#define OUTCOME(expr) [](PP& st) { return Outcome([&] { return Str(st.expr); }); }

// Standing at namespace scope, it can be used in the macros' lambdas, which capture nothing.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Adapts operations that return their text through a reference. The result is put in quotes so
// that the padding counts: the reply "  OK  " is trimmed, filled up to four characters and
// expected as 'OK  '.
std::function<std::string(PP&)> Feedback(std::function<void(PP&, std::string&)> op) {
  return [op](PP& st) {
    // The text starts out non-empty so that a call which leaves it alone is noticed:
    // SetMoveSeqStatus(2, ...) sends nothing, yet has to clear it.
    std::string text = "junk";
    op(st, text);
    return "'" + text + "'";
  };
}
// Adapts the getters that return an axis mask through a reference parameter, so a table entry
// needs only the member pointer.
std::function<std::string(PP&)> Mask(void (PP::*op)(int32_t&)) {
  return [op](PP& st) {
    // All bits start set, so the expected 1 or 5 appears only if the getter writes the whole word
    // and not just the bits it finds.
    int32_t flags = -1;
    (st.*op)(flags);
    // Printed in decimal: axes one and three are bits 0 and 2, which make 5.
    return Str(flags);
  };
}

// Holds the cases that fit no table row. An entry gives name, call, exchanges and printed value,
// then a read time-out where kToRead does not apply. Cases that need two axes or the old command
// set change the object inside their own call, after the fixture has prepared it for three axes. A
// query without a reply, as in IntNoReply, expects EReadIFACE, which is different from an empty
// reply.
std::vector<Case> OwnCases() {
  using S = std::string;
  // Some expected values need working out. With two axes, GetSpeedConTN takes words one and three
  // of "1.5 10 2.5 20 3.5 30", giving 1.5 and 2.5. From "1 0 2" joyenable counts each non-zero
  // word and yields 5, while swchange counts only ones and yields 1. A pt100res reply with a
  // less-than or greater-than sign gives 500; otherwise its digits and point are taken, so
  // "R=108.25 Ohm" gives 108.25. The counter reply 4294967296 is one more than a uint32_t holds
  // and has to raise EConvertError.
  return {
      // Families at their edges.
      {"VectorNotANumberSendsNothing", REFUSED(SetJoyVel(V4(1, kNaN, 1, 1))), {}, "!EWrongParaValue"},
      {"VectorWholeAndLargeNumbers", CALL(SetJoyVel(V4(3, 12345678, -0.00001, 0))),
       {{"!joyvel 3 12345678 0.0000\r"}}, ""},
      {"VectorReplyNotANumber", OUTCOME(GetJoyVel()), {{"?joyvel\r", "1 x 3\r"}}, "!EConvertError"},
      {"VectorReplyMissingWords", VALUE(GetJoyVel()), {{"?joyvel\r", "4\r"}}, "4 0 0 0"},
      {"PosWindowRangeSixDecimals", CALL(SetPosWindowRange(V4(0.5, 3, 0.1234567, 9))),
       {{"!poswindowrange 0.500000 3 0.123457\r"}}, ""},
      {"DeviationRangeFourDecimals", CALL(SetDeviationRange(V4(0.5, 3, 0.1234567, 9))),
       {{"!deviationrange 0.5000 3 0.1235\r"}}, ""},
      {"PosWindowRangeRead", VALUE(GetPosWindowRange()), {{"?poswindowrange\r", "0.25 2\r"}}, "0.25 2 0 0"},
      {"DeviationRangeRead", VALUE(GetDeviationRange()), {{"?deviationrange\r", "0.5\r"}}, "0.5 0 0 0"},
      {"IntVectorNoLowerLimit", CALL(SetPosConEnable({-2147483647 - 1, 0, 0, 0})),
       {{"!posconenable -2147483648 0 0\r"}}, ""},
      {"IntVectorReplyFewerWords", VALUE(GetPosConKP()), {{"?posconkp\r", "5\r"}}, "5 0 0 0"},
      {"CutReplyBeyondAnInteger", OUTCOME(GetMotorBrakeSwitchOnDelay()),
       {{"?motorbrakeswitchondelay\r", "1e12 0 0\r"}}, "!EConvertError"},
      {"FlagsReplyNoFlag", OUTCOME(GetEncDir()), {{"?encdir\r", "1 0 x 1\r"}}, "!EConvertError"},
      {"FlagsReplyOneWord", OUTCOME(GetEncDir()), {{"?encdir\r", "True\r"}}, "1000"},
      {"FlagsReplyNoWord", OUTCOME(GetEncDir()), {{"?encdir\r", " \r"}}, "0000"},
      {"IntReplyNotAnInteger", OUTCOME(GetBaud()), {{"?baud\r", "ERR 4\r"}}, "!EConvertError"},
      {"IntNoReply", OUTCOME(GetBaud()), {{"?baud\r"}}, "!EReadIFACE"},
      {"SwitchReadsTheFirstDigit", VALUE(GetTipp()), {{"?tipp\r", "2 0\r"}}, "true", kBefore},
      {"SwitchReplyNoDigit", OUTCOME(GetTipp()), {{"?tipp\r", " 1\r"}}, "!EConvertError", kBefore},
      {"DoubleWhole", CALL(SetRoomVel(3)), {{"!roomvel 3\r"}}, ""},
      {"DoubleNotANumber", REFUSED(SetRoomVel(kNaN)), {}, "!EWrongParaValue"},
      {"DoubleEmptyReply", VALUE(GetRoomVel()), {{"?roomvel\r", " \r"}}, "0"},
      {"MaskOfTwoAxes", [](PP& st) { st.AnzAchsen = 2; st.SetJoystickAxes(6); return S(); },
       {{"!joyenable 0 1\r"}}, ""},
      {"Quit", CALL(Quit()), {{"!quit\r"}}, ""},

      // Replies of their own.
      {"SpeedConTNEveryOtherWord", [](PP& st) { st.AnzAchsen = 2; return Str(st.GetSpeedConTN()); },
       {{"?speedcontn\r", "1.5 10 2.5 20 3.5 30\r"}}, "1.5 2.5 0 0"},
      {"SpeedConTNThreeAxes", VALUE(GetSpeedConTN()), {{"?speedcontn\r", "1 9 2 9 3\r"}}, "1 2 3 0"},
      {"AutoKommResultEightWords", VALUE(GetAutoKommResult()),
       {{"?autokommresult\r", "1 2 3 4 5 6 7 -8\r"}}, "1 2 3 4 / 5 6 7 -8"},
      {"AutoKommResultMissingWords", VALUE(GetAutoKommResult()), {{"?autokommresult\r", "1 2 3 4 5\r"}},
       "1 2 3 4 / 5 0 0 0"},
      {"JoystickAxesEveryWordButZero", Mask(&PP::GetJoystickAxes), {{"?joyenable\r", "1 0 2\r"}}, "5"},
      {"JoystickAxesMissingWordsSetNoBit", Mask(&PP::GetJoystickAxes), {{"?joyenable\r", "1\r"}}, "1"},
      {"SwChangeOnlyOnes", Mask(&PP::GetSwChange), {{"?swchange\r", "1 0 2\r"}}, "1"},
      {"SwChangeOnlyItsAxes", Mask(&PP::GetSwChange), {{"?swchange\r", "1 1 1 1\r"}}, "7"},
      {"PTempWordsAtBlanksAndTabs", VALUE(GetPTemp()), {{"?ptemp\r", "25.5\t30\r"}}, "25.5 30 0 0"},
      {"PTempLeadingNumbers", VALUE(GetPTemp()), {{"?ptemp\r", "12.5C  3x\t-4 5 6\r"}}, "12.5 3 -4 5"},
      {"PTempNoNumber", VALUE(GetPTemp()), {{"?ptemp\r", "abc\r"}}, "0 0 0 0"},
      {"PT100OutOfRange", VALUE(GetPT100Resistance()), {{"?pt100res\r", "<100\r"}}, "500"},
      {"PT100AboveRange", VALUE(GetPT100Resistance()), {{"?pt100res\r", "R>400\r"}}, "500"},
      {"PT100DigitsOnly", VALUE(GetPT100Resistance()), {{"?pt100res\r", "R=108.25 Ohm\r"}}, "108.25"},
      {"PT100NoDigits", VALUE(GetPT100Resistance()), {{"?pt100res\r", "none\r"}}, "0"},
      {"PT100TwoPoints", OUTCOME(GetPT100Resistance()), {{"?pt100res\r", "1.2.3\r"}}, "!EConvertError"},

      // Tables and speed texts: always four values.
      {"TablePosFourValues", [](PP& st) { st.AnzAchsen = 2; st.SetTablePos(3, V4(1, 2.5, 0, 0)); return S(); },
       {{"!tpos 3 1 2.5000 0 0\r"}}, ""},
      {"TablePosNotANumber", REFUSED(SetTablePos(1, V4(0, 0, 0, kNaN))), {}, "!EWrongParaValue"},
      {"TablePosRead", VALUE(GetTablePos(-3)), {{"?tpos -3\r", "1 2 3\r"}}, "1 2 3 0"},
      {"SpeedTextsAsGiven", CALL(SetSpeed(TStrV4{"1F", "ff", "", "7"})), {{"!s 1F ff  7\r"}}, ""},
      {"SpeedTextWithALineEnd", REFUSED(SetSpeed(TStrV4{"1", "2\r!quit", "3", "4"})), {}, "!EWrongParaValue"},
      {"SpeedTextWithABlank", REFUSED(SetSpeed(TStrV4{"1 2", "", "", ""})), {}, "!EWrongParaValue"},
      {"SpeedTextsRead", VALUE(GetSpeed()), {{"?s\r", "1F 20\r"}}, "[1F][20][][]"},

      // Manual mode links.
      {"ManModeLinkTwoCharacters", CALL(SetManModeLinktoAxis("xyz")), {{"!manmodelinktoaxis x y\r"}}, ""},
      {"ManModeLinkTooShort", REFUSED(SetManModeLinktoAxis("x")), {}, "!EWrongParaValue"},
      {"ManModeLinkLineEnd", REFUSED(SetManModeLinktoAxis("x\r")), {}, "!EWrongParaValue"},
      {"ManModeLinkOfAxis", VALUE(GetManModeLinktoAxis(2)), {{"?manmodelinktoaxis y\r", "z \r"}}, "'z'"},
      {"ManModeLinkUntrimmed", VALUE(GetManModeLinktoAxis(1)), {{"?manmodelinktoaxis x\r", " y\r"}}, "' '"},
      {"ManModeLinkNoAxis", OUTCOME(GetManModeLinktoAxis(5)), {}, "!EWrongParaValue"},
      {"ManModeLinkEmptyReply", OUTCOME(GetManModeLinktoAxis(3)), {{"?manmodelinktoaxis z\r", "\r"}},
       "!EConvertError"},
      {"ManModeLinkX", VALUE(GetManModeLinktoAxisX()), {{"?manmodelinktoaxis x\r", "a\r"}}, "'a'"},
      {"ManModeLinkY", VALUE(GetManModeLinktoAxisY()), {{"?manmodelinktoaxis y\r", "x\r"}}, "'x'"},
      {"ManModeLinkZ", VALUE(GetManModeLinktoAxisZ()), {{"?manmodelinktoaxis z\r", "y\r"}}, "'y'"},
      {"ManModeLinkA", VALUE(GetManModeLinktoAxisA()), {{"?manmodelinktoaxis a\r", "z\r"}}, "'z'"},

      // Single-axis forms: an axis 1..4, a value within its limit.
      {"JoyRedCurOneAxis", CALL(SetJoyRedCur(2, true)), {{"!joyredcur y 1\r"}}, ""},
      {"JoyRedCurAxisFour", CALL(SetJoyRedCur(4, false)), {{"!joyredcur a 0\r"}}, ""},
      {"JoyRedCurAxisFive", REFUSED(SetJoyRedCur(5, true)), {}, "!EWrongParaValue"},
      {"JoyRedCurAxisZero", REFUSED(SetJoyRedCur(0, true)), {}, "!EWrongParaValue"},
      {"SnapShotSourceOneAxis", CALL(SetSNapShotSource(2, 1)), {{"!snssource y 1\r"}}, ""},
      {"SnapShotSourceAxisFive", REFUSED(SetSNapShotSource(5, 0)), {}, "!EWrongParaValue"},
      {"SnapShotSourceAxisZero", REFUSED(SetSNapShotSource(0, 1)), {}, "!EWrongParaValue"},
      {"SnapShotSourceAboveLimit", REFUSED(SetSNapShotSource(1, 2)), {}, "!EWrongParaValue"},

      // Trigger hysteresis and counters.
      {"TriggerHystereseEightDecimals", CALL(SetTriggerHysterese(0.5)), {{"!trigh 0.50000000\r"}}, ""},
      {"TriggerHystereseWhole", CALL(SetTriggerHysterese(3)), {{"!trigh 3\r"}}, ""},
      {"TriggerHystereseNotANumber", REFUSED(SetTriggerHysterese(kNaN)), {}, "!EWrongParaValue"},
      {"TriggerTwoHysterese", CALL(SetTrigger_TwoHysterese(-0.125)), {{"!trigh_two -0.12500000\r"}}, ""},
      {"TriggerHystereseRead", VALUE(GetTriggerHysterese()), {{"?trigh\r", " 0.125 \r"}}, "0.125"},
      {"TriggerTwoHystereseRead", VALUE(GetTrigger_TwoHysterese()), {{"?trigh_two\r", "2\r"}}, "2"},
      {"TriggerHystereseNoNumber", OUTCOME(GetTriggerHysterese()), {{"?trigh\r", "1 2\r"}}, "!EConvertError"},
      {"TriggerCountWithoutLimit", CALL(SetTriggerCount(4000000000u)), {{"!trigcount 4000000000\r"}}, ""},
      {"TriggerTwoCount", CALL(SetTrigger_TwoCount(4294967295u)), {{"!trigcount_two 4294967295\r"}}, ""},
      {"TriggerCountRead", VALUE(GetTriggerCount()), {{"?trigcount\r", "4000000000\r"}}, "4000000000"},
      {"TriggerTwoCountRead", VALUE(GetTrigger_TwoCount()), {{"?trigcount_two\r", "7\r"}}, "7"},
      {"TriggerCountNegative", OUTCOME(GetTriggerCount()), {{"?trigcount\r", "-1\r"}}, "!EConvertError"},
      {"TriggerCountBeyond32Bits", OUTCOME(GetTriggerCount()), {{"?trigcount\r", "4294967296\r"}},
       "!EConvertError"},

      // Inputs and outputs.
      {"TTLDigOutStar", CALL(SetTTLDigOut(-5)), {{"!ttldigout *-5\r"}}, ""},
      {"AnaOutPreset", CALL(SetAnaOutPreset(-3, 1000)), {{"!anaoutpreset c -3 1000\r"}}, ""},
      {"DigOutLinktoSignal", CALL(SetDigOutLinktoSignal(2, 7)), {{"!digoutlinktosignal 2 7\r"}}, ""},
      {"DigOutLinktoSignalRead", VALUE(GetDigOutLinktoSignal(2)), {{"?digoutlinktosignal 2\r", " -7 \r"}}, "-7"},
      {"DigOutLinktoSignalNoInteger", OUTCOME(GetDigOutLinktoSignal(2)),
       {{"?digoutlinktosignal 2\r", "7.5\r"}}, "!EConvertError"},
      {"InvertDigOutSignal", CALL(SetInvertDigOutSignal(3, true)), {{"!invertdigoutsignal 3 1\r"}}, ""},
      {"InvertDigOutSignalOff", CALL(SetInvertDigOutSignal(-1, false)), {{"!invertdigoutsignal -1 0\r"}}, ""},
      {"InvertDigOutSignalZero", VALUE(GetInvertDigOutSignal(3)), {{"?invertdigoutsignal 3\r", "0\r"}}, "false"},
      {"InvertDigOutSignalNumber", VALUE(GetInvertDigOutSignal(3)), {{"?invertdigoutsignal 3\r", "5\r"}},
       "true"},
      {"InvertDigOutSignalWord", VALUE(GetInvertDigOutSignal(3)), {{"?invertdigoutsignal 3\r", "True\r"}},
       "true"},
      {"InvertDigOutSignalNoFlag", OUTCOME(GetInvertDigOutSignal(3)), {{"?invertdigoutsignal 3\r", "x\r"}},
       "!EConvertError"},

      // Feedback texts: four (or forty) characters from the trimmed reply.
      {"AutoKommFeedback", Feedback([](PP& st, S& f) { st.SetAutoKomm(f); }), {{"!autokomm\r", "  OK  \r"}},
       "'OK  '"},
      {"AutoKommLongReply", Feedback([](PP& st, S& f) { st.SetAutoKomm(f); }), {{"!autokomm\r", "ABCDEF\r"}},
       "'ABCD'"},
      {"AutoKommNoReply", [](PP& st) { return Outcome([&] { S f; st.SetAutoKomm(f); return f; }); },
       {{"!autokomm\r"}}, "!EReadIFACE"},
      {"MoveSeqStatusOne", Feedback([](PP& st, S& f) { st.SetMoveSeqStatus(1, f); }), {{"!mss 1\r", "@\r"}},
       "'@   '"},
      {"MoveSeqStatusOtherSendsNothing", Feedback([](PP& st, S& f) { st.SetMoveSeqStatus(2, f); }), {}, "''"},
      {"DigInStatusOne", Feedback([](PP& st, S& f) { st.SetDigInStatus(1, f); }),
       {{"!diginstatus 1\r", "0101\r"}}, "'0101" + S(36, ' ') + "'"},
      {"DigInStatusTwoLongReply", Feedback([](PP& st, S& f) { st.SetDigInStatus(2, f); }),
       {{"!diginstatus 2\r", S(45, '1') + "\r"}}, "'" + S(40, '1') + "'"},
      {"DigInStatusOtherReadsNothing", Feedback([](PP& st, S& f) { st.SetDigInStatus(3, f); }),
       {{"!diginstatus 3\r"}}, "''"},
      {"DigInStatusAboveLimit",
       [](PP& st) { return Outcome([&] { S f = "junk"; st.SetDigInStatus(2000000001, f); return f; }); }, {},
       "!EWrongParaValue"},
      {"DigInExtStatusOne", Feedback([](PP& st, S& f) { st.SetDigInExtStatus(1, f); }),
       {{"!diginextstatus 1\r", " x \r"}}, "'x" + S(39, ' ') + "'"},
      {"DigInExtStatusNegative", Feedback([](PP& st, S& f) { st.SetDigInExtStatus(-1, f); }),
       {{"!diginextstatus -1\r"}}, "''"},

      // Move-sequence variables a to e.
      {"MoveSeqVarFiveLines", CALL(SetMoveSeqVar(TDV5{1, 2.5, 0, -3, 0.000001})),
       {{"!msv a 1\r"}, {"!msv b 2.5000\r"}, {"!msv c 0\r"}, {"!msv d -3\r"}, {"!msv e 0.0000\r"}}, ""},
      {"MoveSeqVarNotANumber", REFUSED(SetMoveSeqVar(TDV5{1, 2, 3, 4, kNaN})), {}, "!EWrongParaValue"},
      {"MoveSeqVarRead", VALUE(GetMoveSeqVar()), {{"?msv\r", "1 2.5 -3\r"}}, "1 2.5 -3 0 0"},

      // Single-axis deceleration: one line, whatever the old command set says.
      {"DecelSingleAxis", [](PP& st) { st.UseOldCommandset(true); st.SetDecelSingleAxis(2, 1.5); return S(); },
       {{"!decel y 1.5000\r"}}, ""},
      {"DecelSingleAxisNoAxis", CALL(SetDecelSingleAxis(5, 1)), {}, ""},
      {"AccelWithTheOldCommandSet", [](PP& st) { st.UseOldCommandset(true); st.SetAccel(V4(1, 2, 3, 4)); return S(); },
       {{"!accel 1 2 3\r"}, {"!decel 1 2 3\r"}, {"!calibrmaccel 1 2 3\r"}}, ""},

      // The interpreter's controller settings the family lacks: nothing on the wire.
      {"DelayNothing", CALL(SetDelay(5)), {}, ""},
      {"DelayZero", VALUE(GetDelay()), {}, "0"},
      {"JoystickFilterNothing", CALL(SetJoystickFilter(true)), {}, ""},
      {"JoystickFilterStillAsked", VALUE(GetJoystickFilter()), {{"?joyfilter\r", "1\r"}}, "true"},
      {"VelFacNothing", CALL(SetVelFac(V4(1, 2, 3, 4))), {}, ""},
      {"VelFacSingleAxisNothing", CALL(SetVelFacSingleAxis(1, 2)), {}, ""},
      {"VelFacOnePerAxis", VALUE(GetVelFac()), {}, "1 1 1 0"},
      {"CalibBackSpeedNothing", CALL(SetCalibBackSpeed(5)), {}, ""},
      {"CalibBackSpeedZero", VALUE(GetCalibBackSpeed()), {}, "0"},
      {"RefSpeedNothing", CALL(SetRefSpeed(5)), {}, ""},
      {"RefSpeedZero", VALUE(GetRefSpeed()), {}, "0"},
      {"ControllerNothing", CALL(SetController({1, 2, 3, 4})), {}, ""},
      {"ControllerZeros", VALUE(GetController()), {}, "0 0 0 0"},
      {"ControllerStepsNothing", CALL(SetControllerSteps(V4(1, 2, 3, 4))), {}, ""},
      {"ControllerStepsZeros", VALUE(GetControllerSteps()), {}, "0 0 0 0"},
      {"ControllerFactorNothing", CALL(SetControllerFactor(V4(1, 2, 3, 4))), {}, ""},
      {"ControllerFactorZeros", VALUE(GetControllerFactor()), {}, "0 0 0 0"},
      {"ControllerTWDelayNothing", CALL(SetControllerTWDelay(5)), {}, ""},
      {"ControllerTWDelayZero", VALUE(GetControllerTWDelay()), {}, "0"},
      {"ControllerTimeoutNothing", CALL(SetControllerTimeout(5)), {}, ""},
      {"ControllerTimeoutZero", VALUE(GetControllerTimeout()), {}, "0"},
      {"ControllerFastMoveOnNothing", CALL(SetControllerFastMoveOn()), {}, ""},
      {"ControllerFastMoveOffNothing", CALL(SetControllerFastMoveOff()), {}, ""},
      {"ControllerFastMoveFalse", VALUE(GetControllerFastMove()), {}, "false"},
      {"ClearCtrFastMoveCounterNothing", CALL(ClearCtrFastMoveCounter()), {}, ""},
      {"CtrFastMoveCounterZeros", VALUE(GetCtrFastMoveCounter()), {}, "0 0 0 0"},
      {"SnapshotParKeepsTheOutputs",
       [](PP& st) {
         // Two different non-zero values, so that zeroed, overwritten or swapped outputs would all
         // change the printed text.
         int32_t h = 9, m = -9;
         st.GetSnapshotPar(h, m);
         return Str(h) + " " + Str(m);
       },
       {}, "9 -9"},
  };
}

// The one list the suite is instantiated with, so names must not repeat between the table cases
// and the separate ones either.
std::vector<Case> AllCases() {
  std::vector<Case> all = FamilyCases();
  // The loop keeps the vector returned by OwnCases alive until it ends, so the cases can be moved
  // out of it instead of copied.
  for (Case& c : OwnCases()) all.push_back(std::move(c));
  return all;
}

// GoogleTest builds a new fixture for each parameter, so an axis count, a command set switch or a
// scripted reply from one case does not reach the next.
class PPVocabulary : public ::testing::TestWithParam<Case> {
 protected:
  PPVocabulary() {
    // Assigned here because the object is constructed with a null pointer; it has to be in place
    // before a case sends or reads.
    st.IFACE = &io;
    // This is why the expected vector lines carry three values although the types hold four.
    st.AnzAchsen = 3;
    st.AutoStatus = 1;
    st.toRead = kToRead;
  }
  // Declared before st, so it is constructed first and destroyed last, and the pointer in st.IFACE
  // stays valid for as long as st exists.
  testsupport::ScriptedInterface io;
  PP st{nullptr};
};

// Scripts the replies, runs the call once and then compares result, lines, leftover replies and
// read time-outs. The checks are EXPECT and not ASSERT, so one failing case reports all its
// differences together.
TEST_P(PPVocabulary, LinesRepliesValueAndReadTimeout) {
  const Case& c = GetParam();
  // Replies are tied to the line that triggers them and must be scripted before the call runs,
  // since the call sends and reads in one go.
  for (const Ex& e : c.wire)
    if (e.reply) io.OnSend(e.sent, {*e.reply});
  // Set just before the call so that the recorded reads tell whether the call replaced it with
  // st.toRead.
  io.ReadWaitTimeRS232 = kBefore;
  // Outcome also covers calls that do not wrap themselves: an unexpected exception becomes text
  // that fails the comparison, and the checks below still run.
  EXPECT_EQ(Outcome([&] { return c.call(st); }), c.value);
  std::vector<std::string> lines;
  for (const Ex& e : c.wire) lines.push_back(e.sent);
  // Compares content, order and number of lines, so an extra line fails too. For a case without
  // exchanges both lists have to be empty.
  EXPECT_EQ(io.Sent(), lines);
  // Catches a call that sends its line but does not fetch the answer, which would then be taken
  // for the reply to a later query.
  EXPECT_EQ(io.PendingReplies(), 0u) << "a reply was left unread";
  // Applies to each read separately, so a call that reads several times has to use the same
  // time-out throughout.
  for (const auto& r : io.Reads()) EXPECT_EQ(r.timeoutMs, c.readTimeout);
}

// The case name ends the full test name, as in
// TSt_ZelvoPP/PPVocabulary.LinesRepliesValueAndReadTimeout/SetBaudAtLimit, so a single keyword can
// be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(TSt_ZelvoPP, PPVocabulary, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace pp_vocab_test

// The table macros end with this file: a unity build compiles other files
// after it in the same unit.
#undef ROW
#undef ROW_GET
#undef CALL
#undef VALUE
