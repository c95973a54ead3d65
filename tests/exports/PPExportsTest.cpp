// Every exported function that reaches an operation of the PP family's
// command set, on a controller index connected over the PP serial interface
// to the simulated four-axis PP controller: the lines that reach the
// controller, and what the function gives back.  The controller keeps what a
// set stores, so a set followed by its get shows the value come back in the
// controller's own form.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/ExportRows.h"

namespace {

using apitest::kX;
using apitest::Show;
using apitest::XCall;
using apitest::XRead;
using apitest::XRead4;
using apitest::XReadAt;

using Run = std::function<std::string(TZelvoControl&)>;

// One call with what it must cause. Rows run in table order against one controller, so a row may
// depend on what an earlier one stored or switched; moving or removing a row can change what later
// ones see.
struct Row {
  // Text for the failure trace only; nothing looks a function up by it, so a row may add words
  // such as "above its limit".
  std::string call;
  // Check hands in the control object, but the wrappers written out here ignore it and reach the
  // controller through kX.
  Run run;
  // Compared as a whole, in order: an extra, missing or swapped line fails the row. An empty list
  // means that the call must send nothing.
  std::vector<std::string> wire;  // the lines the controller receives
  // The result code comes first, then a colon and the outputs separated by blanks, as in "0: 1.5
  // -2 0.25 3". A call without outputs shows the code alone, "0" or "4017".
  std::string shown;              // result and outputs
};

// ---- the families, keyword by keyword ----------------------------------------------
// Each row names the keyword again; the lines expected are built from it.

using SetDV4 = int32_t (*)(int32_t, double, double, double, double);
using GetDV4 = int32_t (*)(int32_t, double*, double*, double*, double*);
using SetIA4 = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
using GetIA4 = int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*, int32_t*);
using SetI = int32_t (*)(int32_t, int32_t);
using GetI = int32_t (*)(int32_t, int32_t*);
using SetD = int32_t (*)(int32_t, double);
using GetD = int32_t (*)(int32_t, double*);

// A set and a get that share one keyword. S and G are the exact function pointer types, so one
// table holds exports of one signature and an export with other parameters does not compile into
// it.
template <class S, class G>
struct Pair {
  // The bare keyword, without the "!" or "?" that AddPairs puts in front and without the values.
  const char* key;
  S set;  // null: the controller's value is only read
  G get;  // null: only set
  const char* setName;
  const char* getName;
  // Stays 0 in entries made without a limit, and AddLimits makes no row for those. With 5000, the
  // row made calls the set with 5001.
  int32_t max = 0;  // the set's limit (integer families)
};
// The names are made from the same tokens as the pointers, so the trace can't name another
// function than the one called: SetStopDecel gives &pub::ZVX_SetStopDecel and "ZVX_SetStopDecel".
// The keyword is typed by hand, which keeps the expected lines independent of the library.
#define PAIR(Set, Get, K) {K, &pub::ZVX_##Set, &pub::ZVX_##Get, "ZVX_" #Set, "ZVX_" #Get}
// Max must come last, since the braces fill the members of Pair in their order of declaration.
#define PAIR_MAX(Set, Get, K, Max) {K, &pub::ZVX_##Set, &pub::ZVX_##Get, "ZVX_" #Set, "ZVX_" #Get, Max}
// The empty set name is not used, because AddPairs tests the pointer before it makes a row. What
// the get reads has to come from kStored, as no set row precedes it.
#define ONLY_GET(Get, K) {K, nullptr, &pub::ZVX_##Get, "", "ZVX_" #Get}
#define ONLY_SET(Set, K) {K, &pub::ZVX_##Set, nullptr, "ZVX_" #Set, ""}

// Four doubles, one per axis. Limits are not tested for this table: FamilyRows gives it to
// AddPairs only, and its entries leave max at 0.
const Pair<SetDV4, GetDV4> kVectors[] = {
    PAIR(SetMaxUserCurrent, GetMaxUserCurrent, "maxusercur"),
    PAIR(SetMotorMaxVel, GetMotorMaxVel, "motormaxvel"),
    PAIR(SetMotorStandForce, GetMotorStandForce, "motorstandforce"),
    PAIR(SetMotorStandMoment, GetMotorStandMoment, "motorstandmoment"),
    PAIR(SetMotorForceConstant, GetMotorForceConstant, "motorforceconstant"),
    PAIR(SetMotorLoad, GetMotorLoad, "motorload"),
    PAIR(SetMotorMomentConstant, GetMotorMomentConstant, "motormomentconstant"),
    PAIR(SetMotorMomentOfInertia, GetMotorMomentOfInertia, "motormomentofinertia"),
    PAIR(SetMotorAutoKommCurrent, GetMotorAutoKommCurrent, "motorautokommcurrent"),
    PAIR(SetMotorpeakCurrent, GetMotorpeakCurrent, "motorpeakcurrent"),
    PAIR(SetMotorPoleScale, GetMotorPoleScale, "motorpolescale"),
    PAIR(SetMotorAutoKommSpeedScale, GetMotorAutoKommSpeedScale, "motorautokommspeedscale"),
    PAIR(SetMotorCurrent, GetMotorCurrent, "motorcurrent"),
    PAIR(SetPosConNominalSpeed, GetPosConNominalSpeed, "posconnominalspeed"),
    PAIR(SetPosConAdaptiveSpeed, GetPosConAdaptiveSpeed, "posconadaptivespeed"),
    PAIR(SetDeceleration, GetDeceleration, "decel"),
    PAIR(SetStopDecel, GetStopDecel, "stopdecel"),
    PAIR(SetAccelJerk, GetAccelJerk, "acceljerk"),
    PAIR(SetDecelJerk, GetDecelJerk, "deceljerk"),
    PAIR(SetStopDecelJerk, GetStopDecelJerk, "stopdeceljerk"),
    PAIR(SetCalibRMVel, GetCalibRMVel, "calibrmvel"),
    PAIR(SetCalibRMAccel, GetCalibRMAccel, "calibrmaccel"),
    PAIR(SetCalibRMJerk, GetCalibRMJerk, "calibrmjerk"),
    PAIR(SetCalibRMBackSpeed, GetCalibRMBackSpeed, "calibrmbspeed"),
    PAIR(SetCSOffset, GetCSOffset, "csoffset"),
    PAIR(SetMixedMovePos, GetMixedMovePos, "mmpos"),
    PAIR(SetMixedMoveAmpl, GetMixedMoveAmpl, "mmampl"),
    PAIR(SetJoyVel, GetJoyVel, "joyvel"),
    PAIR(SetTippVel, GetTippVel, "tippvel"),
    PAIR(SetTrackBallVel, GetTrackBallVel, "tbvel"),
    PAIR(SetHaltSignalVel, GetHaltSignalVel, "haltsignalvel"),
    PAIR(SetThresholdSignalVel, GetThresholdSignalVel, "thresholdsignalvel"),
};

// The controller's values of these are its own; the set-up stores them.
const Pair<SetDV4, GetDV4> kReadVectors[] = {
    ONLY_GET(GetDeviationValue, "deviationvalue"),
    ONLY_GET(GetDevCritValue, "devcritvalue"),
};

// The set row sends 1 -2 0 1 for the whole table, so an entry needs a limit of at least 1.
// "snssource" with its limit of 1 just passes, and the -2 shows that the limit bounds the values
// from above only.
const Pair<SetIA4, GetIA4> kIntVectors[] = {
    PAIR_MAX(SetMotorpeakCurrentTime, GetMotorpeakCurrentTime, "motorpeakcurrenttime", 10000),
    PAIR_MAX(SetMotorType, GetMotorType, "motortype", 50000000),
    PAIR_MAX(SetMotorFieldDir, GetMotorFieldDir, "motorfielddir", 50000000),
    PAIR_MAX(SetMotorPolePairs, GetMotorPolePairs, "motorpolepairs", 50000000),
    PAIR_MAX(SetMotorPolePairRes, GetMotorPolePairRes, "motorpolepairres", 50000000),
    PAIR_MAX(SetMotortempSensormin, GetMotortempSensormin, "motortempsensorminimum", 50000000),
    PAIR_MAX(SetMotortempSensormax, GetMotortempSensormax, "motortempsensormaximum", 50000000),
    PAIR_MAX(SetMotorBrake, GetMotorBrake, "motorbrake", 50000000),
    PAIR_MAX(SetMotorBrakeSwitchOnDelay, GetMotorBrakeSwitchOnDelay, "motorbrakeswitchondelay", 5000),
    PAIR_MAX(SetMotorBrakeSwitchOffDelay, GetMotorBrakeSwitchOffDelay, "motorbrakeswitchoffdelay", 5000),
    PAIR_MAX(SetGearNumerator, GetGearNumerator, "gearnumerator", 50000000),
    PAIR_MAX(SetGearDenominator, GetGearDenominator, "geardenominator", 50000000),
    PAIR_MAX(SetModuloMode, GetModuloMode, "modulomode", 50000000),
    PAIR_MAX(SetEncPolePairs, GetEncPolePairs, "encpolepairs", 50000000),
    PAIR_MAX(SetEnctoAxis, GetEnctoAxis, "enctoaxis", 50000000),
    PAIR_MAX(SetEncType, GetEncType, "enctype", 50000000),
    PAIR_MAX(SetKommEncPolePairs, GetKommEncPolePairs, "kommencpolepairs", 50000000),
    PAIR_MAX(SetKommEnctoAxis, GetKommEnctoAxis, "kommenctoaxis", 50000000),
    PAIR_MAX(SetKommEncType, GetKommEncType, "komm_enctype", 50000000),
    PAIR_MAX(SetMotorAutoKommDelay, GetMotorAutoKommDelay, "motorautokommdelay", 5000),
    PAIR_MAX(SetPosConEnable, GetPosConEnable, "posconenable", 2),
    PAIR_MAX(SetPosConKP, GetPosConKP, "posconkp", 5000),
    PAIR_MAX(SetPosConKI, GetPosConKI, "posconki", 5000),
    PAIR_MAX(SetPosConAdaptiveKP, GetPosConAdaptiveKP, "posconadaptivekp", 5000),
    PAIR_MAX(SetPosConAdaptiveKI, GetPosConAdaptiveKI, "posconadaptiveki", 5000),
    PAIR_MAX(SetPosConOutPass, GetPosConOutPass, "posconoutpass", 100000),
    PAIR_MAX(SetPosConAdaptiveOutPass, GetPosConAdaptiveOutPass, "posconadaptiveoutpass", 100000),
    PAIR_MAX(SetSpeedConKP, GetSpeedConKP, "speedconkp", 5000),
    PAIR_MAX(SetSpeedConKI, GetSpeedConKI, "speedconki", 5000),
    PAIR_MAX(SetSpeedConKD, GetSpeedConKD, "speedconkd", 5000),
    PAIR_MAX(SetSpeedConOutPass, GetSpeedConOutPass, "speedconoutpass", 100000),
    PAIR_MAX(SetActSpeedFilterConst, GetActSpeedFilterConst, "actspeedfilterconst", 50000000),
    PAIR_MAX(SetSpeedFeedForward, GetSpeedFeedForward, "speedfeedforward", 50000000),
    PAIR_MAX(SetActAccelFilterConst, GetActAccelFilterConst, "actaccelfilterconst", 50000000),
    PAIR_MAX(SetAccelFeedForward, GetAccelFeedForward, "accelfeedforward", 50000000),
    PAIR_MAX(SetAccelFeedForwardOutPass, GetAccelFeedForwardOutPass, "accelfeedforwardoutpass", 50000000),
    PAIR_MAX(SetAxisMap, GetAxisMap, "axismap", 50000000),
    PAIR_MAX(SetIndexTableDivider, GetIndexTableDivider, "itd", 1000000),
    PAIR_MAX(SetMixedMoveAxisMode, GetMixedMoveAxisMode, "mmaxism", 50000000),
    PAIR_MAX(SetJoytoAxis, GetJoytoAxis, "joytoaxis", 4),
    PAIR_MAX(SetJoyOutPass, GetJoyOutPass, "joyoutpass", 500000),
    PAIR_MAX(SetTippOutPass, GetTippOutPass, "tippoutpass", 500000),
    PAIR_MAX(SetTrackBallToAxis, GetTrackBallToAxis, "tbtoaxis", 50000000),
    PAIR_MAX(SetTrackBallOutPass, GetTrackBallOutPass, "tboutpass", 50000000),
    PAIR_MAX(SetSnapShotSource, GetSnapShotSource, "snssource", 1),
    PAIR_MAX(SetPosWindowTime, GetPosWindowTime, "poswindowtime", 50000000),
    PAIR_MAX(SetPosWindowTimeout, GetPosWindowTimeout, "poswindowtimeout", 50000000),
    PAIR_MAX(SetDeviationTime, GetDeviationTime, "deviationtime", 50000000),
    PAIR_MAX(SetDevCritMode, GetDevCritMode, "devcritmode", 50000000),
    PAIR_MAX(SetDevCritType, GetDevCritType, "devcrittype", 50000000),
    PAIR_MAX(SetMonitoringVelFilter, GetMonitoringVelFilter, "monitoringvelfilter", 100),
    PAIR_MAX(SetTVRToAxis, GetTVRToAxis, "tvrtoaxis", 50000000),
};

// Each keyword here needs an entry "3 0 -1 7" in kStored, since one expected text serves the whole
// table.
const Pair<SetIA4, GetIA4> kReadIntVectors[] = {
    ONLY_GET(GetMotortempSensorValue, "motortempsensorvalue"),
    ONLY_GET(GetPowerAmplifierMode, "pamode"),
    ONLY_GET(GetPowerAmplifierStatus, "pastatus"),
    ONLY_GET(GetSysStat, "sysstat"),
};

// Flags go out as 1 or 0 and come back as -1 or 0: after 1 0 1 1 the get gives -1 0 -1 -1. "halt"
// has a set but no get, so it adds a single row.
const Pair<SetIA4, GetIA4> kFlags[] = {
    PAIR(SetMotorIITCheck, GetMotorIITCheck, "motorisquaretcheck"),
    PAIR(SetMotortempSensor, GetMotortempSensor, "motortempsensor"),
    PAIR(SetMotorBrakeDigOut, GetMotorBrakeDigOut, "motorbrakedigout"),
    PAIR(SetModulo, GetModulo, "modulo"),
    PAIR(SetEncDir, GetEncDir, "encdir"),
    PAIR(SetKommMode, GetKommMode, "kommmode"),
    PAIR(SetKommEncDir, GetKommEncDir, "kommencdir"),
    PAIR(SetPosMode, GetPosMode, "posmode"),
    PAIR(SetCalibRMOffsetSWAct, GetCalibRMOffsetSWAct, "calibrmoffsetswact"),
    PAIR(SetSpeedEnable, GetSpeedEnable, "senable"),
    PAIR(SetJoyRedCur, GetJoyRedCur, "joyredcur"),
    PAIR(SetTippEnable, GetTippEnable, "tippenable"),
    PAIR(SetTippRedCur, GetTippRedCur, "tippredcur"),
    PAIR(SetTippDir, GetTippDir, "tippdir"),
    PAIR(SetTrackBallEnable, GetTrackBallEnable, "tbenable"),
    PAIR(SetTrackBallRedCur, GetTrackBallRedCur, "tbredcur"),
    PAIR(SetTrackBallDir, GetTrackBallDir, "tbdir"),
    PAIR(SetPosWindowCheck, GetPosWindowCheck, "poswindowcheck"),
    PAIR(SetDeviationCheck, GetDeviationCheck, "deviationcheck"),
    PAIR(SetDevCritEnable, GetDevCritEnable, "devcritenable"),
    PAIR(SetTVR, GetTVR, "tvr"),
    PAIR(SetConfigurated, GetConfigurated, "configurated"),
    ONLY_SET(SetHalt, "halt"),
};

// The flags of the set-up are stored as "1 1 0 0", so these read as -1 -1 0 0.
const Pair<SetIA4, GetIA4> kReadFlags[] = {
    ONLY_GET(GetMotorBrakeOut, "motorbrakeout"),
    ONLY_GET(GetAutoKomm, "autokomm"),
};

// One value for the whole controller. The largest limit, 2000000000, leaves room for the limit
// plus one in an int32_t (at most 2147483647); a limit at the very top of the type would overflow
// in AddLimits.
const Pair<SetI, GetI> kInts[] = {
    PAIR_MAX(SetEqepConfig, GetEqepConfig, "eqepconfig", 2000000000),
    PAIR_MAX(SetTTLOutConfig, GetTTLOutConfig, "ttloutconfig", 2000000000),
    PAIR_MAX(SetManModePreselection, GetManModePreselection, "manmodepreselection", 3),
    PAIR_MAX(SetTriggerSource, GetTriggerSource, "trigsource", 1),
    PAIR_MAX(SetTriggerPLength, GetTriggerPLength, "trigp", 2000000000),
    PAIR_MAX(SetTriggerPulsCount, GetTriggerPulsCount, "trigc", 2000000000),
    PAIR_MAX(SetTriggerDim, GetTriggerDim, "trigdim", 1),
    PAIR_MAX(SetTrigger_Two, GetTrigger_Two, "trig_two", 1),
    PAIR_MAX(SetTrigger_TwoSource, GetTrigger_TwoSource, "trigsource_two", 1),
    PAIR_MAX(SetTrigger_TwoPLength, GetTrigger_TwoPLength, "trigp_two", 2000000000),
    PAIR_MAX(SetTrigger_TwoPulsCount, GetTrigger_TwoPulsCount, "trigc_two", 2000000000),
    PAIR_MAX(SetTrigger_TwoDim, GetTrigger_TwoDim, "trigdim_two", 1),
    PAIR_MAX(SetTrigCount, GetTrigCount, "trigcount", 2000000000),
    PAIR_MAX(SetStopMode, GetStopMode, "stopmode", 2000000000),
    PAIR_MAX(SetStopSwitchOffDelay, GetStopSwitchOffDelay, "stopswitchoffdelay", 5000),
    PAIR_MAX(SetBaud, GetBaud, "baud", 2000000000),
    PAIR_MAX(SetSysSampleRate, GetSysSampleRate, "syssamplerate", 2000000000),
};

// The set-up stores 12 for these keywords. OwnRows sets "diginstatus" to other values, but in
// another test with a controller of its own.
const Pair<SetI, GetI> kReadInts[] = {
    ONLY_GET(GetDigInStatus, "diginstatus"),
    ONLY_GET(GetDigInExtStatus, "diginextstatus"),
    ONLY_GET(GetTTLDigIn, "ttldigin"),
};

// A single double per keyword, not one per axis. 2.5 goes out as "2.5000" and is read back as 2.5.
const Pair<SetD, GetD> kDoubles[] = {
    PAIR(SetRoomVel, GetRoomVel, "roomvel"),
    PAIR(SetRoomAccel, GetRoomAccel, "roomaccel"),
    PAIR(SetRoomDecel, GetRoomDecel, "roomdecel"),
    PAIR(SetRoomStopDecel, GetRoomStopDecel, "roomstopdecel"),
    PAIR(SetRoomAccelJerk, GetRoomAccelJerk, "roomacceljerk"),
    PAIR(SetRoomDecelJerk, GetRoomDecelJerk, "roomdeceljerk"),
    PAIR(SetRoomStopJerk, GetRoomStopJerk, "roomstopjerk"),
};

// The switches: set 1, read back as -1.
const Pair<SetI, GetI> kSwitches[] = {
    PAIR(SetMoveSeqStatusPos, GetMoveSeqStatusPos, "mssp"),
    PAIR(SetTipp, GetTipp, "tipp"),
    PAIR(SetTrackBall, GetTrackBall, "tb"),
};

// The tail brings its own leading blank, so an empty tail leaves the bare keyword: "decel" with "
// 1.5000 -2 0.2500 3" gives "decel 1.5000 -2 0.2500 3".
std::string Words(const std::string& key, const std::string& tail) { return key + tail; }

// Turns a table into rows. setCall and getCall make a runnable call from a function pointer;
// setTail and shown hold for the whole table, so its entries must all take the same values and
// give them back in the same form. N is deduced from the array, so a table can grow without a
// count to update.
template <class S, class G, size_t N, class SetCall, class GetCall>
void AddPairs(std::vector<Row>& rows, const Pair<S, G> (&pairs)[N], SetCall setCall, const std::string& setTail,
              GetCall getCall, const std::string& shown) {
  // The set row goes in directly before the get row of the same keyword, because the get expects
  // the value that the set has just stored. Collecting the sets and gets apart would work only
  // while no two entries share a keyword.
  for (const auto& p : pairs) {
    // A std::string is needed for "?" + k below: adding a literal to the plain const char* would
    // not compile.
    const std::string k = p.key;
    // A set must return 0 and send exactly one line. For a null pointer setCall isn't called, so
    // no row can run a function that is not there.
    if (p.set) rows.push_back({p.setName, setCall(p.set), {"!" + Words(k, setTail)}, "0"});
    // The query is the keyword alone, whatever tail the set has.
    if (p.get) rows.push_back({p.getName, getCall(p.get), {"?" + k}, shown});
  }
}

// A value above the set's limit on the second axis: 4017, nothing sent.
template <class S, class G, size_t N, class AboveCall>
void AddLimits(std::vector<Row>& rows, const Pair<S, G> (&pairs)[N], AboveCall above) {
  // Entries with neither a set nor a limit add nothing. For "posconkp" with 5000 the row calls the
  // set with 5001 and expects 4017 and an empty wire, so the value stored earlier stays as it was.
  for (const auto& p : pairs)
    if (p.set && p.max != 0) rows.push_back({std::string(p.setName) + " above its limit", above(p.set, p.max), {}, "4017"});
}

// Builds the rows table by table. Each table gets one set of argument values, one tail as it
// appears on the wire and one text as it is read back; these three must be changed together.
std::vector<Row> FamilyRows() {
  std::vector<Row> rows;
  // Four different values, so that two axes swapped on the way would show. They cover both number
  // forms: whole numbers go out without decimals (-2, 3), others with four (1.5000, 0.2500).
  const auto setV = [](SetDV4 f) { return XCall(f, 1.5, -2.0, 0.25, 3.0); };
  const auto getV = [](GetDV4 f) { return XRead4(f); };
  AddPairs(rows, kVectors, setV, " 1.5000 -2 0.2500 3", getV, "0: 1.5 -2 0.25 3");
  // The table has no sets, so setV is passed only to fill the parameter and is not called; the
  // empty tail is unused for the same reason.
  AddPairs(rows, kReadVectors, setV, "", getV, "0: 0.5 -1 2 4");

  // 1 is the largest value that the smallest limit in kIntVectors, 1 for "snssource", lets
  // through. A larger value here would make that set return 4017.
  const auto setIA = [](SetIA4 f) { return XCall(f, 1, -2, 0, 1); };
  const auto getIA = [](GetIA4 f) { return XRead4(f); };
  AddPairs(rows, kIntVectors, setIA, " 1 -2 0 1", getIA, "0: 1 -2 0 1");
  // Only the second value is too large; the zeros around it are within every limit, so the 4017
  // must come from the check of that axis.
  AddLimits(rows, kIntVectors, [](SetIA4 f, int32_t max) { return XCall(f, 0, max + 1, 0, 0); });
  AddPairs(rows, kReadIntVectors, setIA, "", getIA, "0: 3 0 -1 7");

  // The zero on the second axis shows that the flags are passed on one by one and not as one
  // switch for all axes.
  const auto setFlags = [](SetIA4 f) { return XCall(f, 1, 0, 1, 1); };
  AddPairs(rows, kFlags, setFlags, " 1 0 1 1", getIA, "0: -1 0 -1 -1");
  AddPairs(rows, kReadFlags, setFlags, "", getIA, "0: -1 -1 0 0");

  // A negative value passes the upper limits of the table, even those of 1, and shows that the
  // sign survives the way out and back.
  const auto setI = [](SetI f) { return XCall(f, -7); };
  const auto getI = [](GetI f) { return XRead(f); };
  AddPairs(rows, kInts, setI, " -7", getI, "0: -7");
  // These exports take a single value, so the limit plus one is the only argument: "trigdim" with
  // limit 1 is called with 2.
  AddLimits(rows, kInts, [](SetI f, int32_t max) { return XCall(f, max + 1); });
  AddPairs(rows, kReadInts, setI, "", getI, "0: 12");
  // The number sent and the number read differ here: 1 goes out, and the get turns the stored 1
  // into -1.
  AddPairs(rows, kSwitches, [](SetI f) { return XCall(f, 1); }, " 1", getI, "0: -1");

  AddPairs(rows, kDoubles, [](SetD f) { return XCall(f, 2.5); }, " 2.5000", [](GetD f) { return XRead(f); }, "0: 2.5");
  return rows;
}

// What the set-up stores in the controller for the rows that only read.
const std::vector<std::pair<std::string, std::string>> kStored = {
    {"deviationvalue", "0.5 -1 2 4"}, {"devcritvalue", "0.5 -1 2 4"},  {"motortempsensorvalue", "3 0 -1 7"},
    {"pamode", "3 0 -1 7"},           {"pastatus", "3 0 -1 7"},        {"sysstat", "3 0 -1 7"},
    {"motorbrakeout", "1 1 0 0"},     {"autokomm", "1 1 0 0"},         {"diginstatus", "12"},
    {"diginextstatus", "12"},         {"ttldigin", "12"},              {"ptemp", "25.5\t30 x 2"},
    {"pt100res", "R=108.25 Ohm"},     {"speedcontn", "1.5 9 2.5 9 3 9 4 9"},
    {"autokommresult", "1 2 3 4 5 6 7 -8"},
    {"stopstatus", "1"},              {"sysstatus", "  ready 7  "},    {"nosetlimit", "0 5 0 0"},
    {"encperiod", "1 0.02 1 1"},
};

// ---- every export with a form of its own --------------------------------------------

// A feedback text handed out by the library (null when empty).
Run Feedback(std::function<int32_t(char**)> fn) {
  // fn is captured by value because the Run outlives this call: it is stored in a row and runs
  // later. The feedback text is only read here and not freed.
  return [fn](TZelvoControl&) {
    // Starting from null tells a call that hands out no text from one that hands out a blank one.
    char* text = nullptr;
    const int32_t result = fn(&text);
    // The quotes make trailing blanks count in the comparison, as in 'OK  '. The text is copied
    // into the result at once, so it doesn't matter what later calls do with the library's own
    // text.
    return Show(result) + ": " + (text ? "'" + std::string(text) + "'" : std::string("null"));
  };
}
// The call with the feedback variable `text` as its last argument.
#define FEEDBACK(...) Feedback([](char** text) { return pub::__VA_ARGS__; })

// A flag handed out as one byte through an untyped output, which starts at 7.
Run ReadByte(int32_t (*fn)(int32_t, void*)) {
  // An output left untouched would show as 7, which neither a flag of 0 or 1 nor one of -1 could
  // be mistaken for. The expected value is 1, not the -1 that the int32_t gets of switches give.
  return [fn](TZelvoControl&) {
    uint8_t v = 7;
    const int32_t result = fn(kX, &v);
    return Show(result, v);
  };
}
// A letter handed out through an output that starts at '#'.
Run Letter(std::function<int32_t(char*)> fn) {
  // '#' is no axis letter, so an output that the export did not write can't pass for an answer.
  return [fn](TZelvoControl&) {
    char v = '#';
    const int32_t result = fn(&v);
    // The char is appended to a string and so shows as a letter; passed to Show as a number it
    // would have to be compared by its code.
    return Show(result) + ": " + v;
  };
}
// The call with the output `letter` as its last argument.
#define LETTER(...) Letter([](char* letter) { return pub::__VA_ARGS__; })

// Exports whose lines or outputs don't fit a table. The order matters: the old command set is
// switched on, used and switched off again, the axis count goes to 3 and back to 4, and gets
// follow their sets. The gear factor of 2 that ZVX_ReadControlPars shows near the end was stored
// by ZVX_SetGear far above.
std::vector<Row> OwnRows() {
  using namespace pub;
  using C = TZelvoControl;
  // Some values change form on the way. Gear 1.5 goes out as 150 over 100 and is divided again on
  // reading. In a mask the lowest bit is the first axis: 0b1010 gives 0 1 0 1 and is read back as
  // 10. Digital outputs also go lowest bit first, so 5 becomes 1010 and twelve zeros. In the
  // stored answer of "ptemp" the word x counts as 0, and of "speedcontn" every second number is
  // skipped.
  return {
      // Vectors with a number text of their own.
      {"ZVX_SetPosWindowRange", XCall(&ZVX_SetPosWindowRange, 0.5, 3.0, 0.1234567, 1.0),
       {"!poswindowrange 0.500000 3 0.123457 1"}, "0"},
      {"ZVX_GetPosWindowRange", XRead4(&ZVX_GetPosWindowRange), {"?poswindowrange"}, "0: 0.5 3 0.123457 1"},
      {"ZVX_SetDeviationRange", XCall(&ZVX_SetDeviationRange, 0.5, 3.0, 0.1234567, 1.0),
       {"!deviationrange 0.5000 3 0.1235 1"}, "0"},
      {"ZVX_GetDeviationRange", XRead4(&ZVX_GetDeviationRange), {"?deviationrange"}, "0: 0.5 3 0.1235 1"},
      {"ZVX_GetPTemp", XRead4(&ZVX_GetPTemp), {"?ptemp"}, "0: 25.5 30 0 2"},
      {"ZVX_GetSpeedConTN", XRead4(&ZVX_GetSpeedConTN), {"?speedcontn"}, "0: 1.5 2.5 3 4"},
      {"ZVX_GetAutoKommResult", XRead(&ZVX_GetAutoKommResult), {"?autokommresult"}, "0: 1 2 3 4 5 6 7 -8"},
      {"ZVX_GetPT100Resistance", XRead(&ZVX_GetPT100Resistance), {"?pt100res"}, "0: 108.25"},

      // Velocity, acceleration and gear as the family takes them.
      {"ZVX_SetVel", XCall(&ZVX_SetVel, 1.0, 2.5, 0.0, 4.0), {"!vel 1 2.5000 0 4"}, "0"},
      {"ZVX_SetAccel", XCall(&ZVX_SetAccel, 10.0, 20.0, 30.0, 0.5), {"!accel 10 20 30 0.5000"}, "0"},
      {"ZVX_SetVelSingleAxis", XCall(&ZVX_SetVelSingleAxis, 2, 0.5), {"!vel y 0.5000"}, "0"},
      {"ZVX_SetAccelSingleAxis", XCall(&ZVX_SetAccelSingleAxis, 3, 7.0), {"!accel z 7"}, "0"},
      {"ZVX_SetDecelSingleAxis", XCall(&ZVX_SetDecelSingleAxis, 4, 1.25), {"!decel a 1.2500"}, "0"},
      {"ZVX_UseOldCommandset(1)", XCall(&ZVX_UseOldCommandset, 1), {}, "0"},
      {"ZVX_SetVel with the old command set", XCall(&ZVX_SetVel, 1.0, 2.0, 3.0, 4.0),
       {"!vel 1 2 3 4", "!calibrmvel 1 2 3 4"}, "0"},
      {"ZVX_SetAccel with the old command set", XCall(&ZVX_SetAccel, 1.0, 2.0, 3.0, 4.0),
       {"!accel 1 2 3 4", "!decel 1 2 3 4", "!calibrmaccel 1 2 3 4"}, "0"},
      {"ZVX_SetAccelSingleAxis with the old command set", XCall(&ZVX_SetAccelSingleAxis, 1, 2.0),
       {"!accel x 2", "!decel x 2", "!calibrmaccel x 2"}, "0"},
      {"ZVX_SetDecelSingleAxis with the old command set", XCall(&ZVX_SetDecelSingleAxis, 1, 2.0), {"!decel x 2"}, "0"},
      {"ZVX_UseOldCommandset(0)", XCall(&ZVX_UseOldCommandset, 0), {}, "0"},
      {"ZVX_SetVelSingleAxis without the old command set", XCall(&ZVX_SetVelSingleAxis, 1, 3.0), {"!vel x 3"}, "0"},
      {"ZVX_SetGear", XCall(&ZVX_SetGear, 1.5, 2.0, 0.25, 1.0),
       {"!gearnumerator 150 200 25 100", "!geardenominator 100 100 100 100"}, "0"},
      {"ZVX_GetGear", XRead4(&ZVX_GetGear), {"?gearnumerator", "?geardenominator"}, "0: 1.5 2 0.25 1"},

      // Interpreter settings the family lacks: nothing on the wire.
      {"ZVX_SetVelFac", XCall(&ZVX_SetVelFac, 2.0, 2.0, 2.0, 2.0), {}, "0"},
      {"ZVX_SetVelFacSingleAxis", XCall(&ZVX_SetVelFacSingleAxis, 1, 2.0), {}, "0"},
      {"ZVX_GetVelFac", XRead4(&ZVX_GetVelFac), {}, "0: 1 1 1 1"},
      {"ZVX_SetControllerSteps", XCall(&ZVX_SetControllerSteps, 1.0, 2.0, 3.0, 4.0), {}, "0"},
      {"ZVX_GetControllerSteps", XRead4(&ZVX_GetControllerSteps), {}, "0: 0 0 0 0"},
      {"ZVX_SetControllerFactor", XCall(&ZVX_SetControllerFactor, 1.0, 2.0, 3.0, 4.0), {}, "0"},
      {"ZVX_GetControllerFactor", XRead4(&ZVX_GetControllerFactor), {}, "0: 0 0 0 0"},
      {"ZVX_SetController", XCall(&ZVX_SetController, 1, 2, 3, 4), {}, "0"},
      {"ZVX_GetController", XRead4(&ZVX_GetController), {}, "0: 0 0 0 0"},
      {"ZVX_GetCtrFastMoveCounter", XRead4(&ZVX_GetCtrFastMoveCounter), {}, "0: 0 0 0 0"},
      {"ZVX_SetDelay", XCall(&ZVX_SetDelay, 5), {}, "0"},
      {"ZVX_GetDelay", XRead(&ZVX_GetDelay), {}, "0: 0"},
      {"ZVX_SetCalibBackSpeed", XCall(&ZVX_SetCalibBackSpeed, 5), {}, "0"},
      {"ZVX_GetCalibBackSpeed", XRead(&ZVX_GetCalibBackSpeed), {}, "0: 0"},
      {"ZVX_SetRefSpeed", XCall(&ZVX_SetRefSpeed, 5), {}, "0"},
      {"ZVX_GetRefSpeed", XRead(&ZVX_GetRefSpeed), {}, "0: 0"},
      {"ZVX_SetControllerTWDelay", XCall(&ZVX_SetControllerTWDelay, 5), {}, "0"},
      {"ZVX_GetControllerTWDelay", XRead(&ZVX_GetControllerTWDelay), {}, "0: 0"},
      {"ZVX_SetControllerTimeout", XCall(&ZVX_SetControllerTimeout, 5), {}, "0"},
      {"ZVX_GetControllerTimeout", XRead(&ZVX_GetControllerTimeout), {}, "0: 0"},
      {"ZVX_SetCtrFastMoveOn", XCall(&ZVX_SetCtrFastMoveOn), {}, "0"},
      {"ZVX_SetCtrFastMoveOff", XCall(&ZVX_SetCtrFastMoveOff), {}, "0"},
      {"ZVX_GetCtrFastMove", XRead(&ZVX_GetCtrFastMove), {}, "0: 0"},
      {"ZVX_ClearCtrFastMoveCounter", XCall(&ZVX_ClearCtrFastMoveCounter), {}, "0"},
      {"ZVX_SetJoystickFilter", XCall(&ZVX_SetJoystickFilter, 1), {}, "0"},
      {"ZVX_GetSnapshotPar", XRead(&ZVX_GetSnapshotPar), {}, "0: 0 0"},

      // One value per axis, switched as a whole.
      {"ZVX_SetEncoderPosition", XCall(&ZVX_SetEncoderPosition, 1), {"!encpos 1 1 1 1"}, "0"},
      {"ZVX_GetEncoderPosition", XRead(&ZVX_GetEncoderPosition), {"?encpos"}, "0: -1"},
      {"ZVX_SetPowerAmplifier", XCall(&ZVX_SetPowerAmplifier, 0), {"!pa 0 0 0 0"}, "0"},
      {"ZVX_GetPowerAmplifier", XRead(&ZVX_GetPowerAmplifier), {"?pa"}, "0: 0"},
      {"ZVX_SetPoscon", XCall(&ZVX_SetPoscon, 1), {"!poscon 1"}, "0"},
      {"ZVX_GetPoscon", ReadByte(&ZVX_GetPoscon), {"?poscon"}, "0: 1"},
      {"ZVX_GetStopStatus", ReadByte(&ZVX_GetStopStatus), {"?stopstatus"}, "0: 1"},

      // Masks, one flag per axis.
      {"ZVX_SetJoystickAxes", XCall(&ZVX_SetJoystickAxes, 0b1010), {"!joyenable 0 1 0 1"}, "0"},
      {"ZVX_GetJoystickAxes", XRead(&ZVX_GetJoystickAxes), {"?joyenable"}, "0: 10"},
      {"ZVX_SetSwChange", XCall(&ZVX_SetSwChange, 0b0011), {"!swchange 1 1 0 0"}, "0"},
      {"ZVX_GetSwChange", XRead(&ZVX_GetSwChange), {"?swchange"}, "0: 3"},

      // Single-axis forms.
      {"ZVX_SetSnapShotSource_", XCall(&ZVX_SetSnapShotSource_, 2, 1), {"!snssource y 1"}, "0"},
      {"ZVX_GetSnapShotSource after one axis", XRead4(&ZVX_GetSnapShotSource), {"?snssource"}, "0: 0 1 0 0"},
      {"ZVX_SetSnapShotSource_ of axis 5", XCall(&ZVX_SetSnapShotSource_, 5, 0), {}, "4017"},
      {"ZVX_SetSnapShotSource_ above its limit", XCall(&ZVX_SetSnapShotSource_, 1, 2), {}, "4017"},

      // Tables, speed texts, move sequences.
      {"ZVX_SetTablePos", XCall(&ZVX_SetTablePos, 3, 1.0, 2.5, 0.0, -1.0), {"!tpos 3 1 2.5000 0 -1"}, "0"},
      {"ZVX_GetTablePos", XReadAt(&ZVX_GetTablePos, 3), {"?tpos 3"}, "0: 1 2.5 0 -1"},
      {"ZVX_GetTablePos of an entry never set", XReadAt(&ZVX_GetTablePos, 4), {"?tpos 4"}, "0: 0 0 0 0"},
      {"ZVX_SetSpeed", XCall(&ZVX_SetSpeed, 1, 255, -1, 0, 0), {"!s $00001 $000FF $FFFFF $00000"}, "0"},
      {"ZVX_GetSpeed",
       [](C&) {
         // -7 is not among the expected values, so an output that was not written shows.
         int32_t v[4] = {-7, -7, -7, -7};
         const int32_t r = ZVX_GetSpeed(kX, &v[0], &v[1], &v[2], &v[3], 0);
         // The speeds went out as five hex digits, 20 bits: the -1 was sent as $FFFFF and is read
         // back without a sign, as 1048575.
         return Show(r, v[0], v[1], v[2], v[3]);
       },
       {"?s"}, "0: 1 255 1048575 0"},
      {"ZVX_SetMoveSeqVar", XCall(&ZVX_SetMoveSeqVar, 1.0, 2.5, 0.0, -3.0, 4.0),
       {"!msv a 1", "!msv b 2.5000", "!msv c 0", "!msv d -3", "!msv e 4"}, "0"},
      {"ZVX_GetMoveSeqVar", XRead(&ZVX_GetMoveSeqVar), {"?msv"}, "0: 1 2.5 0 -3 4"},
      {"ZVX_SetMoveSeqStatus(1)", FEEDBACK(ZVX_SetMoveSeqStatus(kX, 1, text)), {"!mss 1"}, "0: 'OK  '"},
      {"ZVX_SetMoveSeqStatus(0)", FEEDBACK(ZVX_SetMoveSeqStatus(kX, 0, text)), {}, "0: null"},
      {"ZVX_GetMoveSeqStatus", XRead(&ZVX_GetMoveSeqStatus), {"?mss"}, "0: 1 0"},
      {"ZVX_SetAutoKomm", FEEDBACK(ZVX_SetAutoKomm(kX, text)), {"!autokomm"}, "0: 'OK  '"},

      // Inputs and outputs.
      {"ZVX_SetDigitalOutputs", XCall(&ZVX_SetDigitalOutputs, 5), {"!digout *1010000000000000"}, "0"},
      {"ZVX_SetDigitalOutputsE", XCall(&ZVX_SetDigitalOutputsE, 0x8001), {"!digoutext *1000000000000001"}, "0"},
      {"ZVX_SetDigitalOutput(17)", XCall(&ZVX_SetDigitalOutput, 17, 1), {"!digoutext 17 1"}, "0"},
      {"ZVX_GetDigitalInputsE", XRead(&ZVX_GetDigitalInputsE), {"?diginext"}, "0: 32771"},
      {"ZVX_SetDigitalOutput(3)", XCall(&ZVX_SetDigitalOutput, 3, 1), {"!digout 3 1"}, "0"},
      {"ZVX_SetDigInStatus(1)", FEEDBACK(ZVX_SetDigInStatus(kX, 1, text)), {"!diginstatus 1"},
       "0: '1011000000000000" + std::string(24, ' ') + "'"},
      {"ZVX_SetDigInExtStatus(2)", FEEDBACK(ZVX_SetDigInExtStatus(kX, 2, text)), {"!diginextstatus 2"},
       "0: '1100000000000001" + std::string(24, ' ') + "'"},
      {"ZVX_SetDigInStatus(5)", FEEDBACK(ZVX_SetDigInStatus(kX, 5, text)), {"!diginstatus 5"}, "0: null"},
      {"ZVX_GetDigInStatus after a set", XRead(&ZVX_GetDigInStatus), {"?diginstatus"}, "0: 5"},
      {"ZVX_SetTTLDigOut", XCall(&ZVX_SetTTLDigOut, 6), {"!ttldigout *6"}, "0"},
      {"ZVX_GetTTLDigOut", XRead(&ZVX_GetTTLDigOut), {"?ttldigout"}, "0: 6"},
      {"ZVX_SetAnaOutPreset", XCall(&ZVX_SetAnaOutPreset, 2, -300), {"!anaoutpreset c 2 -300"}, "0"},
      {"ZVX_GetAnaOutPreset", XRead(&ZVX_GetAnaOutPreset), {"?anaoutpreset"}, "0: 2 -300"},
      {"ZVX_SetDigOutLinktoSignal", XCall(&ZVX_SetDigOutLinktoSignal, 4, 9), {"!digoutlinktosignal 4 9"}, "0"},
      {"ZVX_GetDigOutLinktoSignal", XReadAt(&ZVX_GetDigOutLinktoSignal, 4), {"?digoutlinktosignal 4"}, "0: 9"},
      {"ZVX_SetInvertDigOutSignal", XCall(&ZVX_SetInvertDigOutSignal, 4, 1), {"!invertdigoutsignal 4 1"}, "0"},
      {"ZVX_GetInvertDigOutSignal", XReadAt(&ZVX_GetInvertDigOutSignal, 4), {"?invertdigoutsignal 4"}, "0: -1"},

      // Triggers.
      {"ZVX_SetTriggerHysterese", XCall(&ZVX_SetTriggerHysterese, 0.125), {"!trigh 0.12500000"}, "0"},
      {"ZVX_GetTriggerHysterese", XRead(&ZVX_GetTriggerHysterese), {"?trigh"}, "0: 0.125"},
      {"ZVX_SetTrigger_TwoHysterese", XCall(&ZVX_SetTrigger_TwoHysterese, 2.0), {"!trigh_two 2"}, "0"},
      {"ZVX_GetTrigger_TwoHysterese", XRead(&ZVX_GetTrigger_TwoHysterese), {"?trigh_two"}, "0: 2"},
      {"ZVX_SetTriggerCount", XCall(&ZVX_SetTriggerCount, 4000000000u), {"!trigcount 4000000000"}, "0"},
      {"ZVX_GetTriggerCount", XRead(&ZVX_GetTriggerCount), {"?trigcount"}, "0: 4000000000"},
      {"ZVX_SetTrigger_TwoCount", XCall(&ZVX_SetTrigger_TwoCount, 7u), {"!trigcount_two 7"}, "0"},
      {"ZVX_GetTrigger_TwoCount", XRead(&ZVX_GetTrigger_TwoCount), {"?trigcount_two"}, "0: 7"},

      // Manual mode links.
      {"ZVX_SetManModeLinktoAxis", XCall(&ZVX_SetManModeLinktoAxis, int32_t{'y'}, int32_t{'x'}),
       {"!manmodelinktoaxis y x"}, "0"},
      {"ZVX_GetManModeLinktoAxis(2)", LETTER(ZVX_GetManModeLinktoAxis(kX, 2, letter)), {"?manmodelinktoaxis y"},
       "0: x"},
      {"ZVX_GetManModeLinktoAxis(5)",
       [](C&) {
         // Axis 5 is refused without a line being sent, but the output is still written: the '#'
         // must be gone afterwards.
         char v = '#';
         const int32_t r = ZVX_GetManModeLinktoAxis(kX, 5, &v);
         // The letter is expected to be the zero character, which would be invisible in a text, so
         // it is shown by its code: "4017: 0".
         return Show(r, static_cast<int32_t>(v));
       },
       {}, "4017: 0"},
      {"ZVX_GetManModeLinktoAxisX", LETTER(ZVX_GetManModeLinktoAxisX(kX, letter)), {"?manmodelinktoaxis x"},
       "0: x"},
      {"ZVX_GetManModeLinktoAxisY", LETTER(ZVX_GetManModeLinktoAxisY(kX, letter)), {"?manmodelinktoaxis y"},
       "0: x"},
      {"ZVX_GetManModeLinktoAxisZ", LETTER(ZVX_GetManModeLinktoAxisZ(kX, letter)), {"?manmodelinktoaxis z"},
       "0: z"},
      {"ZVX_GetManModeLinktoAxisA", LETTER(ZVX_GetManModeLinktoAxisA(kX, letter)), {"?manmodelinktoaxis a"},
       "0: a"},

      // Limits, which the controller may lack.
      {"ZVX_GetLimit(2)", XReadAt(&ZVX_GetLimit, 2), {"?lim y"}, "0: -10.5 200"},
      {"ZVX_GetLimit(3) without limit values", XReadAt(&ZVX_GetLimit, 3), {"?lim z"}, "4032: 0 0"},

      // Axes, configuration, system.
      {"ZVX_ConfigMaxAxes(3)", XCall(&ZVX_ConfigMaxAxes, 3), {"!configmaxaxis 3", "?configmaxaxis"}, "0"},
      {"ZVX_SetMotorType on three axes", XCall(&ZVX_SetMotorType, 1, 2, 3, 4), {"!motortype 1 2 3"}, "0"},
      {"ZVX_ConfigMaxAxes(4)", XCall(&ZVX_ConfigMaxAxes, 4), {"!configmaxaxis 4", "?configmaxaxis"}, "0"},
      {"ZVX_ValidConfig(4)", XCall(&ZVX_ValidConfig, 4), {"!validconfig a", "?validconfig", "?statusaxis"}, "0"},
      {"ZVX_ValidConfig(0)", XCall(&ZVX_ValidConfig, 0), {"!validconfig", "?validconfig", "?statusaxis"}, "0"},
      {"ZVX_ValidPar(0)", XCall(&ZVX_ValidPar, 0), {"!validpar 1 1 1 1"}, "0"},
      {"ZVX_ValidPar(2)", XCall(&ZVX_ValidPar, 2), {"!validpar y"}, "0"},
      {"ZVX_GetSysStatus",
       [](C&) {
         // The buffer is filled with '#' so that a text without its terminator would show the
         // filler after the answer.
         char text[32];
         std::memset(text, '#', sizeof text);
         // The length given is 31 for 32 bytes, which leaves one byte over. The stored answer has
         // blanks on both sides, "  ready 7  ", and the expected text has none.
         const int32_t r = ZVX_GetSysStatus(kX, text, 31);
         return Show(r) + ": '" + text + "'";
       },
       {"?sysstatus"}, "0: 'ready 7'"},
      {"ZVX_SetJoystickOn", XCall(&ZVX_SetJoystickOn, 1, 0), {"!joy 1"}, "0"},
      {"ZVX_SetJoystickOff", XCall(&ZVX_SetJoystickOff), {"!joy 0"}, "0"},
      {"ZVX_ReadControlPars",
       [](C&) {
         // Asks the controller for its whole parameter set; the long list of queries below is the
         // expected order. "?nosetlimit" is asked for y only, the one axis whose limit control the
         // set-up switched on.
         const int32_t r = ZVX_ReadControlPars(kX);
         // A local record that the next call fills from what was read. Both calls together may
         // send no more than the queries listed.
         pub::TZV_ControlPars pars;
         std::memset(&pars, 0, sizeof pars);
         // Set after the memset, which would clear it again, and before the call that receives the
         // record.
         pars.Size = sizeof pars;
         // On failure the row returns a text that can't match the expected one, so the cause is
         // readable in the output and the unfilled record is not shown.
         if (ZVX_GetCtrlPars(kX, &pars) != 0) return std::string("no parameter set");
         // The record is packed: its fields are copied out before they are shown.
         const double lo = pars.AxisPars[1].LimitMin, hi = pars.AxisPars[1].LimitMax, gear = pars.AxisPars[1].Gear;
         // Index 1 is axis y. The expected 6 is the 1 of its limit control plus the 5 stored for y
         // under "nosetlimit" ("0 5 0 0").
         const int32_t soft = pars.AxisPars[1].SoftLimit;
         // The second number of the stored "encperiod", 0.02; the other axes have 1, so a mix-up
         // of axes would show.
         const double period = pars.AxisPars[1].EncoderPeriod;
         // The result code is that of ZVX_ReadControlPars. The limits -10.5 and 200 come from the
         // "!lim y" line of the set-up.
         return Show(r, lo, hi, soft, gear, period);
       },
       {"?det", "?axis", "?pitch", "?motorcurrent", "?reduction", "?dim", "?gearnumerator", "?geardenominator",
        "?joydir", "?accel", "?vel", "?lim x", "?limctr x", "?lim y", "?limctr y", "?nosetlimit y", "?lim z",
        "?limctr z", "?lim a", "?limctr a", "?swact x", "?swact y", "?swact z", "?swact a", "?swpol x", "?swpol y",
        "?swpol z", "?swpol a", "?axisdir", "?encperiod", "?encref"},
       "0: -10.5 200 6 2 0.02"},
      {"ZVX_Quit", XCall(&ZVX_Quit), {"!quit"}, "0"},

      // Moves of the selected axes.
      {"ZVX_MoveAbsSel", XCall(&ZVX_MoveAbsSel, 1.0, 2.0, 3.0, 4.0, 1, 1, 0, 1, 0), {"!moa 1 * 3 *"}, "0"},
      {"ZVX_MoveRelSel", XCall(&ZVX_MoveRelSel, 1.0, 2.0, 3.0, 4.0, 1, 0, 1, 0, 1), {"!mor * 2 * 4"}, "0"},
  };
}

// Moves polled until the controller reports rest; each waits its fixed
// pauses (a relative move whose largest positive component rounds to 0
// waits none).
std::vector<Row> PolledRows() {
  using namespace pub;
  // The rows expect a single "?statusaxis" per move, so the axes must be at rest when the first
  // poll is answered; a second poll would add a line and fail the row. The simulated axes are fast
  // enough for that after the pauses. The row refused with 4017 sends nothing, not even a poll,
  // and its feedback stays null.
  return {
      {"ZVX_MoveAbsV", FEEDBACK(ZVX_MoveAbsV(kX, 1.0, 2.0, 3.0, 4.0, text)),
       {"!moav 1 2 3 4", "?statusaxis"}, "0: '@@@@'"},
      {"ZVX_MoveRelV", FEEDBACK(ZVX_MoveRelV(kX, 0.0, 0.0, 0.0, 0.0, text)),
       {"!morv 0 0 0 0", "?statusaxis"}, "0: '@@@@'"},
      {"ZVX_MixedMoveAbs", FEEDBACK(ZVX_MixedMoveAbs(kX, 0.0, 0.0, 0.0, 0.0, text)),
       {"!mmoa 0 0 0 0", "?statusaxis"}, "0: '@@@@'"},
      {"ZVX_MixedMoveRel", FEEDBACK(ZVX_MixedMoveRel(kX, 0.0, 0.0, 0.0, 0.0, text)),
       {"!mmor 0 0 0 0", "?statusaxis"}, "0: '@@@@'"},
      {"ZVX_MoveTablePosAbs", FEEDBACK(ZVX_MoveTablePosAbs(kX, 1, 2, 3, 1000, text)),
       {"!mtpa 1 2 3 1000", "?statusaxis"}, "0: '@@@@'"},
      {"ZVX_MoveTablePosRel", FEEDBACK(ZVX_MoveTablePosRel(kX, -1, 0, 0, 1001, text)),
       {}, "4017: null"},
      {"ZVX_MoveIndexTable", FEEDBACK(ZVX_MoveIndexTable(kX, 1000000, 0, 0, 0, text)),
       {"!mita 1000000 0 0 0", "?statusaxis"}, "0: '@@@@'"},
  };
}

// A two-axis controller: per-axis lists carry two values (and only those
// are checked against a limit); a table position still carries four.
std::vector<Row> TwoAxisRows() {
  using namespace pub;
  // Values for missing axes are dropped and not checked: 99999 as the fourth value of "posconkp"
  // is far above the limit of 5000, yet the call returns 0. Gets fill the missing axes with 0. In
  // the mask 0b1011 the bit of the fourth axis is lost, so it is read back as 3.
  return {
      {"ZVX_SetMaxUserCurrent", XCall(&ZVX_SetMaxUserCurrent, 1.5, -2.0, 0.25, 3.0), {"!maxusercur 1.5000 -2"}, "0"},
      {"ZVX_GetMaxUserCurrent", XRead4(&ZVX_GetMaxUserCurrent), {"?maxusercur"}, "0: 1.5 -2 0 0"},
      {"ZVX_SetPosConKP", XCall(&ZVX_SetPosConKP, 1, 2, 3, 99999), {"!posconkp 1 2"}, "0"},
      {"ZVX_GetPosConKP", XRead4(&ZVX_GetPosConKP), {"?posconkp"}, "0: 1 2 0 0"},
      {"ZVX_SetEncDir", XCall(&ZVX_SetEncDir, 1, 1, 0, 1), {"!encdir 1 1"}, "0"},
      {"ZVX_GetEncDir", XRead4(&ZVX_GetEncDir), {"?encdir"}, "0: -1 -1 0 0"},
      {"ZVX_SetJoystickAxes", XCall(&ZVX_SetJoystickAxes, 0b1011), {"!joyenable 1 1"}, "0"},
      {"ZVX_GetJoystickAxes", XRead(&ZVX_GetJoystickAxes), {"?joyenable"}, "0: 3"},
      {"ZVX_SetEncoderPosition", XCall(&ZVX_SetEncoderPosition, 1), {"!encpos 1 1"}, "0"},
      {"ZVX_SetTablePos", XCall(&ZVX_SetTablePos, 1, 1.0, 2.0, 3.0, 4.0), {"!tpos 1 1 2 3 4"}, "0"},
      {"ZVX_GetSpeedConTN", XRead4(&ZVX_GetSpeedConTN), {"?speedcontn"}, "0: 1.5 2.5 0 0"},
  };
}

// The library with controller index kX connected over the PP serial
// interface to a simulated PP controller (four axes unless a test says).
class PPExports : public apitest::ExportLibrary {
 protected:
  // The default argument lets the test framework create the fixture without arguments; a derived
  // fixture passes another model name.
  explicit PPExports(const char* model = "pp4") : model_(model) {}
  // The order is fixed: the simulated controller must exist before its path can go into the
  // connection record, and ctl is used only after the base class has set up the library. Values
  // are stored last, over or beside the new connection.
  void SetUp() override {
    // The second argument is the speed in units per second, so a move of a few units is over in
    // milliseconds.
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(model_), 1000.0);
    ExportLibrary::SetUp();
    // A fatal failure in the base class ends only its own SetUp, not this one; without this test
    // the code would go on with a library that is not ready.
    if (HasFatalFailure()) return;
    // The record is filled for the simulated port first, and the next two lines then change the
    // interface and the baud rate, so they have to follow it.
    TZV_ControlInitPar par = apitest::SerialRecord(server->Path());
    par.InterfaceType = 5;
    par.BaudRate = 115200;
    // The outcome comes back in the record's ErrorCode, which is why the next line tests par and
    // not a return value.
    ctl->ConnectEx(par);
    ASSERT_EQ(par.ErrorCode, 0);
    // Put straight into the simulated controller and not sent as commands, so keywords without a
    // set export can have a value too. The texts keep their odd forms, such as "R=108.25 Ohm", to
    // test how the answers are parsed.
    for (const auto& [key, words] : kStored) server->SetStored(key, words);
    // Limits of axis y; axis z has none.
    ASSERT_EQ(pub::ZVX_SendString(kX, "!lim y -10.5 200", nullptr, 0, 0, 1000), 0);
    // The answer to "?lim z" then holds no numbers, and ZVX_GetLimit(3) is expected to return 4032
    // with both outputs 0.
    ASSERT_EQ(pub::ZVX_SendString(kX, "!lim z -.- -.-", nullptr, 0, 0, 1000), 0);
    // Axis y's limit control is on, with 5 more from the calibration.
    ASSERT_EQ(pub::ZVX_SendString(kX, "!limctr y 1", nullptr, 0, 0, 1000), 0);
    // The lines of connecting and of the set-up are taken out here, after the sync; left in, they
    // would be counted as lines of the first row.
    ASSERT_TRUE(server->Sync());
    server->TakeReceived();
  }
  // The reverse of SetUp: the library goes down while the simulated controller is still there to
  // talk to, and only then is the port destroyed.
  void TearDown() override {
    ExportLibrary::TearDown();
    server.reset();
  }
  // The lines the controller received; a line feed after a CR (the queries
  // that end with CR and LF) begins the next line, and the controller skips it.
  std::vector<std::string> Sent() {
    // Check calls this once per row and relies on getting only the lines since the last call, so a
    // second call within a row would spoil the comparison.
    std::vector<std::string> lines = apitest::LinesSent(*server);
    // The loop goes by reference to change the lines in place, and tests for an empty line first
    // because front() needs a character. One line feed is removed at most: "\n?pa" becomes "?pa",
    // while a doubled one would still show as a difference.
    for (std::string& l : lines)
      if (!l.empty() && l.front() == '\n') l.erase(0, 1);
    return lines;
  }
  // Runs the rows in order on one connection. EXPECT lets the rows after a mismatch run too, so
  // one failed set may also show as a failure of the get that follows it.
  void Check(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.call);
      // The call must run before Sent() is asked, or the row would be compared with lines sent
      // before it.
      EXPECT_EQ(row.run(*ctl), row.shown);
      // Checked even when the result was wrong, which also empties the list for the next row.
      EXPECT_EQ(Sent(), row.wire);
    }
  }
  // Owned by the fixture and replaced for each test, so no stored value passes from one test to
  // another.
  std::unique_ptr<simctl::PtyServer> server;

 private:
  // Only the pointer is kept, so the name must live as long as the fixture; the string literals
  // used here do.
  const char* model_;
};

// The same set-up with a two-axis model. The values in kStored still have four numbers per list,
// and ZVX_GetSpeedConTN must give only the first two of the axes' values.
class PPExportsTwoAxes : public PPExports {
 protected:
  PPExportsTwoAxes() : PPExports("pe2") {}
};

TEST_F(PPExports, EachFamilyExportSendsItsLinesAndReturnsTheControllersValue) { Check(FamilyRows()); }

// The rows form one sequence, so a single one can't be tried alone without the rows that prepare
// it.
TEST_F(PPExports, EachExportOfItsOwnFormSendsItsLinesAndReturnsTheAnswer) { Check(OwnRows()); }

// Apart from the other rows because these calls return only when the controller reports rest, and
// so take the time of their pauses.
TEST_F(PPExports, PolledMovesEndAtTheRestTheControllerReports) { Check(PolledRows()); }

TEST_F(PPExportsTwoAxes, PerAxisListsCarryTheControllersAxes) { Check(TwoAxisRows()); }

// A data block the controller cut short, then a query's answer right after
// it or once the block has been given up: the answer is the controller's,
// with nothing of the block in it.
TEST_F(PPExports, ABlockCutShortNeverJoinsTheAnswerAfterIt) {
  // ENQ, kind, count, two channel words, data length, block length from 1,
  // 9, 13, 17, 25; the data from 33.
  const std::string block = simctl::PPScopeBlock({{7, 1.5f}, {-3, 0.25f}});
  // One place per part of the block, so that the reader is stopped in each of its steps and not
  // just within the data.
  const struct {
    const char* where;
    // The number of bytes sent, counted from the start byte: with 40, and the data beginning at
    // 33, seven bytes of data go out and the rest stays away.
    size_t cutAt;
  } cuts[] = {{"in its kind", 3},         {"in its channel count", 7}, {"in a channel word", 15},
              {"in its data length", 22}, {"in its data", 40}};
  // All cuts run on the same connection, so the library must also have got over one broken block
  // before the next one begins.
  for (const auto& cut : cuts) {
    // With 0 the answer follows directly on the broken block, while the reader may still expect
    // more of it; with 400 the line has been quiet long enough for the block to be given up first.
    for (int pauseMs : {0, 400}) {
      SCOPED_TRACE(std::string(cut.where) + ", the answer after " + std::to_string(pauseMs) + " ms");
      // Sent by the controller without a request. The missing rest is not sent later, so the bytes
      // that come next belong to the answer.
      server->Peer().Send(block.substr(0, cut.cutAt));
      // The pause is what is tested: longer than the line may be quiet inside a block.
      if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      // Cleared for each round, so an answer left from the round before can't pass for a new one.
      char status[32] = {};
      EXPECT_EQ(pub::ZVX_GetStatusAxis(kX, status, sizeof status), 0);
      // One '@' per resting axis, four in all. A byte of the block in front of the answer, or a
      // part of the answer taken as block data, would change this text.
      EXPECT_STREQ(status, "@@@@");
    }
  }
}

}  // namespace
