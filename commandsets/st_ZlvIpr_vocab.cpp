// The vocabulary of the interpreter command set: the keyword families of
// ZlvIprVocab.def, the operations with their own line forms, and the
// configuration read-out.
#include <algorithm>
#include <cstring>
#include <limits>

#include "commandsets/st_ZlvIpr.h"
#include "common/Exceptions.h"
#include "common/NumberText.h"
#include "interfaces/if_Ger.h"

namespace {

// Lines built in this file end with this character, while the query helpers are handed the bare
// key without it.
constexpr char kCR = '\r';
constexpr uint32_t kIdentTimeoutMs = 2000;
constexpr uint32_t kSaveTimeoutMs = 20000;
constexpr uint32_t kReadConfigTimeoutMs = 5000;
// A configuration block is a few hundred lines; a controller that keeps
// talking past this many is not sending one.
constexpr int kMaxConfigLines = 100000;

// Limits of the table rows.
constexpr int32_t NoMax = std::numeric_limits<int32_t>::max();

// Which axis factors a scaled query divides by.
bool FactorNonZero(double f) { return f != 0.0; }
// Differs from FactorNonZero for a negative factor: a reply scaled by -2 is divided there but left
// as it came here. A NaN factor fails this test too, yet passes the other.
bool FactorPositive(double f) { return f > 0.0; }

// How an axis-mask query reads its reply.
enum class MaskReply { Words, IntVector };
// The table rows name these constants as bare words that the macros paste into a comparison, so
// they must be in scope before the table is included.
constexpr MaskReply Words = MaskReply::Words;
constexpr MaskReply IntVector = MaskReply::IntVector;

// When a single-integer query sets its read time-out.
enum class TimeoutAt { BeforeWrite, AfterWrite };
constexpr TimeoutAt BeforeWrite = TimeoutAt::BeforeWrite;
constexpr TimeoutAt AfterWrite = TimeoutAt::AfterWrite;

// The field an on/off flag also keeps in the object.
constexpr bool Tst_ger::*kMirror_NoMirror = nullptr;
// The flag macro joins kMirror_ to the row's last argument to find this pointer, so another
// mirrored flag needs a constant named in the same way. The null one above makes the macro store
// nothing.
constexpr bool Tst_ger::*kMirror_SpeedPoti = &Tst_ger::SpeedPoti;

// Turns a key into the head of a setting line, "vel" into "!vel"; queries start with '?' instead.
// The caller adds the space, the values and the carriage return.
std::string Bang(std::string_view key) {
  std::string s(1, '!');
  return s.append(key);
}

// Meant for axis numbers already known to be valid, since the result of AxisToLetter is not
// tested. Callers here count from 1 up to an axis count; a method that gets its axis from outside
// calls AxisToLetter itself and stops when it fails.
std::string Letter(int32_t Axis) {
  char L;
  AxisToLetter(Axis, L);
  return std::string(1, L);
}

TDV4 ScaledOut(const TDV4& V, const TDV4& Factor) {
  TDV4 r;
  for (int a = 0; a < 4; ++a) r.a1[a] = V.a1[a] * Factor.a1[a];
  return r;
}

// The inverse of ScaledOut: 1000 with a factor of 400 comes back as 2.5. Where the divide test
// rejects the factor, the value stays as the controller sent it, which keeps a zero factor from
// producing infinity.
TDV4 ScaledIn(TDV4 V, const TDV4& Factor, bool (*divide)(double)) {
  for (int a = 0; a < 4; ++a)
    if (divide(Factor.a1[a])) V.a1[a] /= Factor.a1[a];
  return V;
}

// Entry a of the integer vector, shifted left by a-1, ORed together.
int32_t MaskFromEntries(const TIntArray4& v) {
  // Entries {1, 0, 1, 1} give 1 + 4 + 8 = 13. An entry is not reduced to one bit first, so a 2 in
  // the first place sets the same bit as a 1 in the second. Shifting unsigned values keeps a
  // negative entry well defined.
  uint32_t mask = 0;
  for (int a = 0; a < 4; ++a) mask |= static_cast<uint32_t>(v[a]) << a;
  return static_cast<int32_t>(mask);
}

// Only the lowest eight bits count: 256 reads as not set, 257 and -1 as set.
bool LowByteSet(int32_t v) { return static_cast<uint8_t>(v) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// The table's families

#define ZV_IPR_VECTOR(Set, Get, K) \
  void Tst_ZelvoIPR::Set(const TDV4& V) { SendKeyVector(K, V, 4); } \
  TDV4 Tst_ZelvoIPR::Get() { return QueryVector(K); }
#define ZV_IPR_VECTOR_GET(Get, K) \
  TDV4 Tst_ZelvoIPR::Get() { return QueryVector(K); }
// Set multiplies by the object's Factor and Get divides by it, so both depend on the factors that
// SetPitch last had calculated. The row's Divide argument picks the test that guards the division.
#define ZV_IPR_SCALED(Set, Get, K, Divide) \
  void Tst_ZelvoIPR::Set(const TDV4& V) { SendKeyVector(K, ScaledOut(V, Factor), 4); } \
  TDV4 Tst_ZelvoIPR::Get() { return ScaledIn(QueryVector(K), Factor, Divide); }
#define ZV_IPR_TVRO(Set, Get, K) \
  void Tst_ZelvoIPR::Set(const TDV4& V) { SendKeyVectorTVRO(K, V, 4, false); } \
  TDV4 Tst_ZelvoIPR::Get() { return QueryVectorTVRO(K); }
#define ZV_IPR_INTVEC(Set, Get, K, Max) \
  void Tst_ZelvoIPR::Set(const TIntArray4& V) { SendKeyIntVector(K, V, Max); } \
  TIntArray4 Tst_ZelvoIPR::Get() { return QueryIntVector(K); }
#define ZV_IPR_INTVEC_GET(Get, K) \
  TIntArray4 Tst_ZelvoIPR::Get() { return QueryIntVector(K); }
// Only the setter takes the TVRO path; the reply is read as a plain integer vector.
#define ZV_IPR_INTVEC_TVRO(Set, Get, K) \
  void Tst_ZelvoIPR::Set(const TIntArray4& V) { SendKeyIntVectorTVRO(K, V); } \
  TIntArray4 Tst_ZelvoIPR::Get() { return QueryIntVector(K); }
// The mirror field is written after the line has gone out, so a send that throws leaves the old
// value in it. The getter refreshes the same field from the reply, where only 1 counts as on; a
// reply of 2 reads as off.
#define ZV_IPR_FLAG(Set, Get, K, Mirror) \
  void Tst_ZelvoIPR::Set(bool Value) { \
    SendKeyBool(K, Value); \
    if (kMirror_##Mirror) this->*kMirror_##Mirror = Value; \
  } \
  bool Tst_ZelvoIPR::Get() { \
    const bool v = QueryInt(K) == 1; \
    if (kMirror_##Mirror) this->*kMirror_##Mirror = v; \
    return v; \
  }
#define ZV_IPR_INT(Set, Get, K, Max) \
  void Tst_ZelvoIPR::Set(int32_t Value) { SendKeyInt(K, Value, Max); } \
  int32_t Tst_ZelvoIPR::Get() { return QueryInt(K); }
// Both branches yield the same integer and differ only in when the read time-out is set. The row's
// constant decides, so one method always takes the same branch.
#define ZV_IPR_INT_GET(Get, K, Timeout) \
  int32_t Tst_ZelvoIPR::Get() { \
    return Timeout == AfterWrite ? numtext::ParseInt(AskTrimmedTimeoutAfter(K)) : QueryInt(K); \
  }
// The two reply forms treat odd values differently: with Words a bit is set only by the word "1",
// while IntVector shifts in whatever number the entry holds.
#define ZV_IPR_MASK(Set, Get, K, Reply) \
  void Tst_ZelvoIPR::Set(int32_t Flags) { SendKeyAxisMask(K, Flags); } \
  int32_t Tst_ZelvoIPR::Get() { \
    return Reply == Words ? QueryMaskWords(K) : MaskFromEntries(QueryIntVector(K)); \
  }
#define ZV_IPR_MASK_OUT(Set, Get, K) \
  void Tst_ZelvoIPR::Set(int32_t Flags) { SendKeyAxisMask(K, Flags); } \
  void Tst_ZelvoIPR::Get(int32_t& Flags) { Flags = QueryMaskWords(K); }
#define ZV_IPR_DOUBLE(Set, Get, K) \
  void Tst_ZelvoIPR::Set(double Value) { SendKeyDouble(K, Value); } \
  double Tst_ZelvoIPR::Get() { return QueryDouble(K); }
#define ZV_IPR_DOUBLE_BITS(Set, Get, K) \
  void Tst_ZelvoIPR::Set(double Value) { SendKeyDoubleBits(K, Value); } \
  double Tst_ZelvoIPR::Get() { return QueryDoubleBits(K); }
// An axis without a letter sends nothing and reports nothing. A value that is not finite is
// refused before the line is built. Digits of 3 selects ExtToStr43, and any other number selects
// ExtToStr44.
#define ZV_IPR_AXIS_VALUE(Set, K, Digits) \
  void Tst_ZelvoIPR::Set(int32_t Axis, double Value) { \
    char L; \
    if (!AxisToLetter(Axis, L)) return; \
    RequireFinite(Value); \
    SendLine(Bang(K) + ' ' + L + ' ' + (Digits == 3 ? ExtToStr43(Value) : ExtToStr44(Value)) + kCR); \
  }
// The line goes out just as the row spells it; nothing is added here, not even a carriage return.
#define ZV_IPR_FIXED(Op, Line) \
  void Tst_ZelvoIPR::Op() { SendLine(Line); }
// The time-out is set between sending and reading, so it governs the wait for this answer. It is
// not put back afterwards.
#define ZV_IPR_IDENT(Get, K) \
  std::string Tst_ZelvoIPR::Get() { \
    SendLine(std::string("?") + K + kCR); \
    SetReadTimeout(kIdentTimeoutMs); \
    return ReadTrimmed(); \
  }
#include "commandsets/ZlvIprVocab.def"

// ---------------------------------------------------------------------------
// Operations without a line

void Tst_ZelvoIPR::ResetIFACE() { Io().Reset(); }

// The text is passed on untouched, so the caller supplies any '!' or '?' and the line end. An
// answer, if one is expected, must be fetched with ReadString.
void Tst_ZelvoIPR::WriteString(const std::string& s) { SendLine(s); }

// Sets the time-out again before reading, because methods such as ZelvoSave and GetConfig choose
// their own and leave it in place.
std::string Tst_ZelvoIPR::ReadString() {
  SetReadTimeout(static_cast<uint32_t>(toRead));
  return ReadLine();
}

void Tst_ZelvoIPR::SetAutoStateCheck(bool Check) { AutoStateCheck = Check; }
bool Tst_ZelvoIPR::GetAutoStateCheck() { return AutoStateCheck; }

// The word is sent without a leading '!'. AutoStatus is then overwritten with -1, so the object
// does not go on holding the mode it had before the reset.
void Tst_ZelvoIPR::ResetStrg() {
  SendLine("reset\r");
  AutoStatus = -1;
}

// ---------------------------------------------------------------------------
// Pitch, velocity, encoder period, units

// A pitch that is no number would spoil every factor before the line is
// refused, so it is refused before anything changes.
void Tst_ZelvoIPR::SetPitch(const TDV4& APitch) {
  // All four entries are checked, including those of axes the controller may not have, because all
  // four are stored and sent.
  for (double p : APitch.a1) RequireFinite(p);
  // The calculation below receives only its output record, so the member must hold the new pitch
  // before the call. What goes to the controller is newPitch and not the caller's values.
  Pitch = APitch;
  TDV4 newPitch{};
  CalculateFactorsAndNewPitch(newPitch);
  SendKeyVector("pitch", newPitch, 4);
}

void Tst_ZelvoIPR::SetVel(const TDV4& Vel) { SendKeyVectorF("vel", Vel, 1, 4); }

void Tst_ZelvoIPR::SetEncoderPeriod(const TDV4& EncoderPeriod) {
  // At least one axis is written even when the axis count is 0.
  const int n = std::max(1, Axes());
  // Checking every value before the first line keeps a bad third value from leaving the first two
  // axes already changed.
  for (int a = 0; a < n; ++a) RequireFinite(EncoderPeriod.a1[a]);
  for (int a = 1; a <= n; ++a)
    SendLine("!encperiod " + Letter(a) + ' ' + ExtToStr44(EncoderPeriod.a1[a - 1]) + kCR);
}

// Asks once per axis; entries beyond the axis count stay 0.
TDV4 Tst_ZelvoIPR::GetEncoderPeriod() {
  TDV4 r{};
  for (int a = 1; a <= Axes(); ++a) r.a1[a - 1] = numtext::ParseFloat(AskTrimmed("encperiod " + Letter(a)));
  return r;
}

// Codes beyond the known units become millimetres.  A controller that
// refuses the four-value form gets the single-value form with the X code.
void Tst_ZelvoIPR::SetDimensions(TZV_Dimension XU, TZV_Dimension YU, TZV_Dimension ZU, TZV_Dimension RU) {
  const TZV_Dimension given[4] = {XU, YU, ZU, RU};
  TIntArray4 codes{};
  // The replacement is made in codes, which is both sent and kept in Units, so the object never
  // stores a code above suLastUnit here.
  for (int a = 0; a < 4; ++a) codes[a] = given[a] > suLastUnit ? suMillimeter : given[a];
  SendKeyIntVector("dim", codes, 50000000);
  if (GetError() > 0) SendLine("!dim " + numtext::Int(XU) + kCR);
  for (int a = 0; a < 4; ++a) Units[a] = static_cast<TZV_Dimension>(codes[a]);
}

// Besides returning the reply, this refreshes Units, and GetControlPars calls it for that effect
// alone. Units gets only the low byte of each code, while the returned vector keeps the full
// numbers: 258 is returned as 258 but stored as 2.
TIntArray4 Tst_ZelvoIPR::GetDimensions() {
  const TIntArray4 v = QueryIntVector("dim");
  for (int a = 0; a < 4; ++a) Units[a] = static_cast<TZV_Dimension>(static_cast<uint8_t>(v[a]));
  return v;
}

// ---------------------------------------------------------------------------
// Software limits and limit switches

void Tst_ZelvoIPR::SetLimit(int32_t Axis, double aMin, double aMax) {
  char L;
  if (!AxisToLetter(Axis, L)) return;
  const double lo = Axis2ZV(Axis, aMin);
  const double hi = Axis2ZV(Axis, aMax);
  // The check follows the conversion, so it also catches a finite input whose converted value is
  // not finite. Both limits are checked before the line is sent.
  RequireFinite(lo);
  RequireFinite(hi);
  SetReadTimeout(static_cast<uint32_t>(toRead));
  // The literal is wrapped in a std::string first because adding a char to a plain literal would
  // move a pointer instead of appending.
  SendLine(std::string("!lim ") + L + ' ' + ExtToStr44(lo) + ' ' + ExtToStr44(hi) + kCR);
}

// Both words are read whatever the axis count: a one-axis controller has an
// upper limit too.
void Tst_ZelvoIPR::QueryLimits(char L, double& aMin, double& aMax) {
  const std::string reply = AskTrimmed(std::string("lim ") + L);
  aMin = WordAsNumber(reply, 0);
  aMax = WordAsNumber(reply, 1);
}

// The result is 0 in every case. For an axis without a letter no query is sent and aMin and aMax
// keep what the caller put in them.
int32_t Tst_ZelvoIPR::GetLimit(int32_t Axis, double& aMin, double& aMax) {
  char L;
  if (AxisToLetter(Axis, L)) QueryLimits(L, aMin, aMax);
  return 0;
}

void Tst_ZelvoIPR::SetLimitControl(int32_t Axis, bool Active) {
  char L;
  if (!AxisToLetter(Axis, L)) return;
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine(std::string("!limctr ") + L + ' ' + FlagStr(Active) + kCR);
}

// An axis without a letter gives false, the same answer as a limit control that is off.
bool Tst_ZelvoIPR::GetLimitControl(int32_t Axis) {
  char L;
  if (!AxisToLetter(Axis, L)) return false;
  return QueryInt(std::string("limctr ") + L) == 1;
}

// Sends one line per axis, with its three flags in the order zero switch, reference switch, end
// switch. QuerySwitchBits and GetControlPars read the words back in that order, so a change here
// must be made there too.
void Tst_ZelvoIPR::SendSwitchLines(std::string_view key, const TSwitchFlags& flags, int lastAxis) {
  for (int a = 1; a <= lastAxis; ++a) {
    const auto& f = flags[a - 1];
    SendLine(Bang(key) + ' ' + Letter(a) + ' ' + FlagStr(f[0]) + ' ' + FlagStr(f[1]) + ' ' + FlagStr(f[2]) + kCR);
  }
}

// The parameters come as zero and end switch per axis with the reference switches last; the table
// regroups them into the order of the line. Its empty fourth row only fills the type, because the
// clamp stops at axis 3 even on a four-axis controller.
void Tst_ZelvoIPR::SetESAuswertung(bool E0X, bool EEX, bool E0Y, bool EEY, bool E0Z, bool EEZ, bool REX,
                                   bool REY, bool REZ) {
  const TSwitchFlags f{{{E0X, REX, EEX}, {E0Y, REY, EEY}, {E0Z, REZ, EEZ}, {}}};
  SendSwitchLines("swact", f, std::clamp(Axes(), 1, 3));
}

void Tst_ZelvoIPR::SetESPolaritaet(bool E0X, bool EEX, bool E0Y, bool EEY, bool E0Z, bool EEZ, bool REX,
                                   bool REY, bool REZ) {
  const TSwitchFlags f{{{E0X, REX, EEX}, {E0Y, REY, EEY}, {E0Z, REZ, EEZ}, {}}};
  SendSwitchLines("swpol", f, std::clamp(Axes(), 1, 3));
}

// Here each axis lists zero, reference, end, unlike the three-axis form. All parameters are bool,
// so arguments arranged for the other form would compile and set the wrong switches.
void Tst_ZelvoIPR::SetESAuswertung4(bool E0X, bool REX, bool EEX, bool E0Y, bool REY, bool EEY, bool E0Z,
                                    bool REZ, bool EEZ, bool E0R, bool RER, bool EER) {
  const TSwitchFlags f{{{E0X, REX, EEX}, {E0Y, REY, EEY}, {E0Z, REZ, EEZ}, {E0R, RER, EER}}};
  SendSwitchLines("swact", f, std::clamp(Axes(), 1, 4));
}

void Tst_ZelvoIPR::SetESPolaritaet4(bool E0X, bool REX, bool EEX, bool E0Y, bool REY, bool EEY, bool E0Z,
                                    bool REZ, bool EEZ, bool E0R, bool RER, bool EER) {
  const TSwitchFlags f{{{E0X, REX, EEX}, {E0Y, REY, EEY}, {E0Z, REZ, EEZ}, {E0R, RER, EER}}};
  SendSwitchLines("swpol", f, std::clamp(Axes(), 1, 4));
}

// Word k of an axis reply becomes bit k: "1 0 1" gives 1 + 4 = 5, zero and end switch set. Only
// the exact word "1" sets a bit, and axes beyond the count stay 0.
TIntArray4 Tst_ZelvoIPR::QuerySwitchBits(std::string_view key) {
  TIntArray4 r{};
  for (int a = 1; a <= Axes(); ++a) {
    const std::string reply = AskTrimmedTimeoutAfter(std::string(key) + ' ' + Letter(a));
    for (int bit = 0; bit < 3; ++bit)
      if (GetAnswerWord(reply, bit) == "1") r[a - 1] |= 1 << bit;
  }
  return r;
}

TIntArray4 Tst_ZelvoIPR::GetESAuswertung() { return QuerySwitchBits("swact"); }
TIntArray4 Tst_ZelvoIPR::GetESPolaritaet() { return QuerySwitchBits("swpol"); }

// ---------------------------------------------------------------------------
// Trigger outputs and snapshot

void Tst_ZelvoIPR::SendTriggerPar(std::string_view suffix, int32_t Axis, int32_t Mode, int32_t Signal,
                                  double Distance) {
  char L;
  if (!AxisToLetter(Axis, L)) return;
  // Refused before the first of the four lines, so a bad distance cannot leave the trigger half
  // changed.
  RequireFinite(Distance);
  const std::string sfx(suffix);
  // The suffix belongs to the keyword and not to the values: "_two" makes the first line start
  // with "!triga_two".
  SendLine("!triga" + sfx + ' ' + L + kCR);
  SendLine("!trigm" + sfx + ' ' + numtext::Int(Mode) + kCR);
  SendLine("!trigs" + sfx + ' ' + numtext::Int(Signal) + kCR);
  SendLine("!trigd" + sfx + ' ' + ExtToStr44(Distance) + kCR);
}

void Tst_ZelvoIPR::ReadTriggerPar(std::string_view suffix, int32_t& Axis, int32_t& Mode, int32_t& Signal,
                                  double& Distance) {
  const std::string sfx(suffix);
  const std::string reply = AskTrimmed("triga" + sfx);
  int32_t axis = 0;
  // An empty reply is passed on as a space, which is no axis letter, so axis keeps its preset 0.
  LetterToAxis(reply.empty() ? ' ' : reply[0], axis);
  Axis = axis;
  // Each output is assigned as soon as its query returns. If a later query throws, the earlier
  // results are already with the caller, which GetControlPars relies on.
  Mode = QueryInt("trigm" + sfx);
  Signal = QueryInt("trigs" + sfx);
  Distance = QueryDouble("trigd" + sfx);
}

void Tst_ZelvoIPR::SetTriggerPar(int32_t Axis, int32_t Mode, int32_t Signal, double Distance) {
  SendTriggerPar("", Axis, Mode, Signal, Distance);
}
void Tst_ZelvoIPR::SetTrigger_TwoPar(int32_t Axis, int32_t Mode, int32_t Signal, double Distance) {
  SendTriggerPar("_two", Axis, Mode, Signal, Distance);
}
void Tst_ZelvoIPR::GetTriggerPar(int32_t& Axis, int32_t& Mode, int32_t& Signal, double& Distance) {
  ReadTriggerPar("", Axis, Mode, Signal, Distance);
}
void Tst_ZelvoIPR::GetTrigger_TwoPar(int32_t& Axis, int32_t& Mode, int32_t& Signal, double& Distance) {
  ReadTriggerPar("_two", Axis, Mode, Signal, Distance);
}

void Tst_ZelvoIPR::SetSnapshotPar(bool High, bool AutoMode) {
  SendKeyBool("snsl", High);
  SendKeyBool("snsm", AutoMode);
}

void Tst_ZelvoIPR::GetSnapshotPar(int32_t& High, int32_t& AutoMode) {
  High = QueryInt("snsl");
  AutoMode = QueryInt("snsm");
}

// Word a-1 of the reply is converted with the settings of axis a, so both snapshot queries return
// axis values and not controller values. Entries beyond the axis count stay 0.
TDV4 Tst_ZelvoIPR::SnapshotPositions(const std::string& reply) {
  TDV4 r{};
  for (int a = 1; a <= Axes(); ++a) r.a1[a - 1] = ZV2Axis(a, numtext::ParseFloat(GetAnswerWord(reply, a - 1)));
  return r;
}

TDV4 Tst_ZelvoIPR::GetSnapshotPos() { return SnapshotPositions(AskTrimmed("snsp")); }

TDV4 Tst_ZelvoIPR::GetSnapshotPosArray(int32_t Index) {
  return SnapshotPositions(AskTrimmed("snsa " + numtext::Int(Index)));
}

// ---------------------------------------------------------------------------
// Encoder and controller

void Tst_ZelvoIPR::ClearEncoder(int32_t Axis) {
  char L;
  if (AxisToLetter(Axis, L)) SendLine(std::string("!clearhwcount ") + L + kCR);
}

void Tst_ZelvoIPR::ClearCtrFastMoveCounter() {
  for (int a = 1; a <= Axes(); ++a) SendLine("!ctrfmc " + Letter(a) + " 0" + kCR);
}

bool Tst_ZelvoIPR::GetControllerFastMove() { return QueryInt("ctrfm") == 1; }

// The line is just two characters and the line end, for example "px" for the positive direction on
// axis x. The std::string around the first character is needed, since adding two chars would add
// their codes.
void Tst_ZelvoIPR::SetTVRInPulse(int32_t Axis, bool Direction) {
  char L;
  if (AxisToLetter(Axis, L)) SendLine(std::string(1, Direction ? 'p' : 'n') + L + kCR);
}

// The long time-out must be in place before the answer is read. The answer is discarded, but it
// has to be fetched, or the next query would take it for its own reply.
void Tst_ZelvoIPR::ZelvoSave() {
  SetAutoStatus(1);
  SetReadTimeout(kSaveTimeoutMs);
  SendLine("!save\r");
  ReadLine();
}

// ---------------------------------------------------------------------------
// Joystick, velocity levels, oscilloscope

void Tst_ZelvoIPR::SetBPZJoyspeed(int32_t APar, double AValue) {
  RequireFinite(AValue);
  SendLine("!joyspeed " + numtext::Int(APar) + ' ' + ExtToStr44(AValue) + kCR);
}

double Tst_ZelvoIPR::GetBPZJoyspeed(int32_t APar) { return QueryDouble("joyspeed " + numtext::Int(APar)); }

// Region r holds the levels 2r-1 (x) and 2r (y); region 4 has only the first.
void Tst_ZelvoIPR::SetVLevel(int32_t Region, const TDV4& Levels) {
  // Region 3 gives levels 5 and 6. The 64-bit calculation keeps the doubling from overflowing for
  // any region number.
  const int64_t first = 2 * int64_t{Region} - 1;
  RequireFinite(Levels.x);
  // Both levels are checked before either is sent. For region 4 the second is ignored, so its
  // content does not matter.
  if (Region < 4) RequireFinite(Levels.y);
  SendLine("!vlevel " + numtext::Int(first) + ' ' + ExtToStr44(Levels.x) + kCR);
  if (Region < 4) SendLine("!vlevel " + numtext::Int(first + 1) + ' ' + ExtToStr44(Levels.y) + kCR);
}

TDV4 Tst_ZelvoIPR::GetVLevel(int32_t Region) {
  const int64_t first = 2 * int64_t{Region} - 1;
  TDV4 r{};
  r.x = QueryDouble("vlevel " + numtext::Int(first));
  // For region 4 no second query is sent and y stays 0.
  if (Region < 4) r.y = QueryDouble("vlevel " + numtext::Int(first + 1));
  return r;
}

double Tst_ZelvoIPR::GetOsziChanScaler(int32_t Chanel) {
  return QueryDoubleBits("oszichanscale " + numtext::Int(Chanel));
}

// This is a query and switches nothing: the result tells whether the controller answered 1.
bool Tst_ZelvoIPR::SetOsziRecordOn() { return QueryInt("oszirecord") == 1; }

void Tst_ZelvoIPR::SetOsziTrigMode(int32_t Trigger, int32_t Chanel) {
  SendLine("!oszitrigmode " + numtext::Int(Trigger) + ' ' + numtext::Int(Chanel) + kCR);
}

void Tst_ZelvoIPR::GetOsziTrigMode(int32_t& Trigger, int32_t& Chanel) {
  const std::string reply = AskTrimmed("oszitrigmode");
  Trigger = numtext::ParseInt(GetAnswerWord(reply, 0));
  Chanel = numtext::ParseInt(GetAnswerWord(reply, 1));
}

// An axis without a letter has nothing the controller could read: no line.
void Tst_ZelvoIPR::SetOsziChanelSignal(int32_t Chanel, int32_t Signal, int32_t Axis) {
  char L;
  if (!AxisToLetter(Axis, L)) return;
  SendLine("!oszichansigsel " + numtext::Int(Chanel) + ' ' + numtext::Int(Signal) + ' ' + L + kCR);
}

// Word number Chanel of the reply reads "signal[letter".
void Tst_ZelvoIPR::GetOsziChanelSignal(int32_t Chanel, int32_t& Signal, int32_t& Axis) {
  const std::string reply = AskTrimmed("oszichansigsel");
  // A negative channel is turned into an empty word, which has no bracket, so the method returns
  // below with Signal and Axis unchanged.
  const std::string word = Chanel >= 0 ? GetAnswerWord(reply, Chanel) : std::string();
  const size_t bracket = word.find('[');
  if (bracket == std::string::npos) return;
  int32_t axis = 0;
  // For "5[y" this looks up the axis of y, and the text before the bracket gives signal 5. A word
  // that ends with the bracket passes a space and so yields axis 0.
  LetterToAxis(bracket + 1 < word.size() ? word[bracket + 1] : ' ', axis);
  Axis = axis;
  Signal = numtext::ParseInt(std::string_view(word).substr(0, bracket));
}

// ---------------------------------------------------------------------------
// Inputs and outputs

void Tst_ZelvoIPR::SetAusgang(uint16_t nr, bool value) {
  // Outputs 0 to 15 use one keyword; higher numbers use the other and count from 0 again, so 18
  // becomes "!edigout 2".
  const std::string head = nr > 15 ? "!edigout " + numtext::Int(nr - 16) : "!digout " + numtext::Int(nr);
  SendLine(head + ' ' + FlagStr(value) + kCR);
}

uint16_t Tst_ZelvoIPR::GetEingaenge() { return QueryDigInMask(false); }
uint16_t Tst_ZelvoIPR::GetDigitalInputsE() { return QueryDigInMask(true); }

// Only the low 16 bits are sent; a value of 65539 acts like 3.
void Tst_ZelvoIPR::SetDigitalOutputs(uint32_t Value) { SendDigOutMask(false, static_cast<uint16_t>(Value)); }
void Tst_ZelvoIPR::SetDigitalOutputsE(uint32_t Value) { SendDigOutMask(true, static_cast<uint16_t>(Value)); }

int32_t Tst_ZelvoIPR::GetAnalogInput(int32_t Index) {
  return numtext::ParseInt(AskTrimmedTimeoutAfter("anain c " + numtext::Int(Index)));
}

void Tst_ZelvoIPR::SetAnalogOutput(int32_t Index, int32_t Value) {
  SendLine("!anaout c " + numtext::Int(Index) + ' ' + numtext::Int(Value) + kCR);
}

// SendDigFkt is given everything that follows the number, so the leading space and the carriage
// return belong to this text.
void Tst_ZelvoIPR::SetDigIO_Off(int32_t Nr) { SendDigFkt(Nr, " 0\r"); }
void Tst_ZelvoIPR::SetDigIO_EmergencyStop(int32_t Nr) { SendDigFkt(Nr, " 1\r"); }

// The controller's polarity flag is 0 for active high.
void Tst_ZelvoIPR::SetDigIO_Polarity(int32_t Nr, bool High) {
  // High gives " 0 0" and low gives " 0 1"; the first 0 is the same code that SetDigIO_Off sends.
  SendDigFkt(Nr, std::string(" 0 ") + (High ? '0' : '1') + kCR);
}

void Tst_ZelvoIPR::SetDigIO_Distance(int32_t Nr, bool Fkt, double Strecke, int32_t Axis) {
  char L;
  if (!AxisToLetter(Axis, L)) return;
  // Factor may be indexed only after AxisToLetter has accepted the axis, so the test above must
  // stay first. Checking the product instead of the input also catches a multiplication that
  // overflows.
  const double distance = Strecke * Factor.a1[Axis - 1];
  RequireFinite(distance);
  SendDigFkt(Nr, std::string(" ") + (Fkt ? '3' : '2') + ' ' + ExtToStr44(distance) + ' ' + L + kCR);
}

void Tst_ZelvoIPR::GetDigIO(int32_t Nr, int32_t& InFkt, int32_t& OutFkt) {
  const std::string reply = QueryDigFkt(Nr, "\r");
  InFkt = numtext::ParseInt(GetAnswerWord(reply, 0));
  OutFkt = numtext::ParseInt(GetAnswerWord(reply, 1));
}

void Tst_ZelvoIPR::GetDigIO_Polarity(int32_t Nr, bool& High) {
  High = numtext::ParseInt(QueryDigFkt(Nr, " 0\r")) == 0;
}

// A reply without a valid axis letter has no factor to divide by: the
// distance comes back as the controller gave it, and Axis is 0.
void Tst_ZelvoIPR::GetDigIO_Distance(int32_t Nr, bool Fkt, double& Strecke, int32_t& Axis) {
  const std::string reply = QueryDigFkt(Nr, std::string(" ") + (Fkt ? '3' : '2') + kCR);
  const std::string letter = GetAnswerWord(reply, 1);
  int32_t axis = 0;
  LetterToAxis(letter.empty() ? ' ' : letter[0], axis);
  Axis = axis;
  // Word 0 is the distance and word 1 the axis letter, so the letter has to be resolved before the
  // scaling below: 1000 with a factor of 400 becomes 2.5.
  double distance = numtext::ParseFloat(GetAnswerWord(reply, 0));
  if (axis >= 1 && Factor.a1[axis - 1] != 0.0) distance /= Factor.a1[axis - 1];
  Strecke = distance;
}

// One character per switch, the first for bit 0; a reply longer than the
// 32 bits of Flags is read for its first 32 characters.
void Tst_ZelvoIPR::GetSwitches(int32_t& Flags) {
  const std::string reply = AskTrimmedTimeoutAfter("readsw");
  // "101" gives 1 + 4 = 5. The bits are collected unsigned so that the 32nd character can set the
  // top bit.
  uint32_t flags = 0;
  const size_t n = std::min<size_t>(reply.size(), 32);
  for (size_t k = 0; k < n; ++k)
    if (reply[k] == '1') flags |= 1u << k;
  Flags = static_cast<int32_t>(flags);
}

// The reply "1 0 1" on a three-axis controller gives 5. Words beyond the axis count are ignored,
// and any word other than "1" leaves its bit clear.
int32_t Tst_ZelvoIPR::QueryMaskWords(std::string_view key) {
  const std::string reply = AskTrimmedTimeoutAfter(key);
  int32_t mask = 0;
  for (int a = 0; a < Axes(); ++a)
    if (GetAnswerWord(reply, a) == "1") mask |= 1 << a;
  return mask;
}

// ---------------------------------------------------------------------------
// Configuration read-out

// The block ends with a line holding "END" as bytes; a controller whose block
// does not fit is read on until its empty line or its silence.
void Tst_ZelvoIPR::GetConfig(void* B, int32_t BSize, int32_t& BRead) {
  auto* buf = static_cast<uint8_t*>(B);
  // A null buffer or a size of 0 or less stores nothing, but the block is still requested and
  // read, so its lines do not linger as replies to later queries.
  const size_t size = buf != nullptr && BSize > 0 ? static_cast<size_t>(BSize) : 0;
  if (size > 0) std::memset(buf, 0, size);
  BRead = 0;
  SendLine("?readconfig\r");
  SetReadTimeout(kReadConfigTimeoutMs);
  size_t n = 0;
  size_t lineStart = 0;
  for (int lines = 0; lines < kMaxConfigLines; ++lines) {
    std::string line;
    try {
      // After its first line the block may end in silence: a read that
      // finds it leaves nothing owed.  One that ends early otherwise leaves
      // the rest of the block owed.
      Io().ReadReply(line, lines == 0 ? TReplyKind::Block : TReplyKind::BlockRest);
    } catch (const EAbort&) {
      // This handler must stand before the general one, which would otherwise end the loop quietly
      // and return a partial block as if it were complete.
      throw;  // the user's abort is reported, not taken for the block's end
    } catch (const std::exception&) {
      // Lines stored before the failure are kept and counted in BRead; silence on the very first
      // line gives 0.
      break;  // silence ends the block
    }
    TrimStr(line);
    if (line.empty()) break;
    size_t pos = 0;
    // A line such as "69,78,68" is stored as three bytes. When the buffer is full the rest of the
    // line is dropped, but the outer loop goes on reading. An empty field ends the line, so "1,,3"
    // stores only the 1.
    while (n < size) {
      const size_t comma = line.find(',', pos);
      const std::string_view field =
          std::string_view(line).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      if (field.empty()) break;
      buf[n++] = static_cast<uint8_t>(numtext::ParseInt(field));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    bool end = false;
    // The search starts at this line's first byte, so an END spread over two lines is not
    // recognised. Comparing i + 2 with n, instead of subtracting from n, avoids unsigned
    // wrap-around when fewer than two bytes are stored.
    for (size_t i = lineStart; i + 2 < n && !end; ++i) end = buf[i] == 69 && buf[i + 1] == 78 && buf[i + 2] == 68;
    if (end) break;
    lineStart = n;
  }
  // Counts bytes stored, not bytes received, so it never exceeds BSize; the rest of the buffer
  // keeps the zeros written at the start.
  BRead = static_cast<int32_t>(n);
}

namespace {

// A reply too large for the record's integer is no value the controller can
// mean.
int32_t PercentOf(double v) {
  // 0.5 becomes 50, and 0.125 becomes 12 because the tie at 12.5 goes to the even number.
  const double p = numtext::RoundHalfToEven(v * 100.0);
  // The range test is written as a negated conjunction so that NaN, for which both comparisons are
  // false, is refused too.
  if (!(p >= std::numeric_limits<int32_t>::min() && p <= std::numeric_limits<int32_t>::max()))
    throw EConvertError("'" + numtext::General(v) + "' is not a valid percentage");
  return static_cast<int32_t>(p);
}

// Runs one optional group of the read-out: a controller that lacks the
// feature answers with a time-out or an error, which ends the group and
// nothing else.  An abort still ends the whole read-out.
template <class Body>
void OptionalGroup(Body&& body) {
  // Values stored before the failure remain, and the queries after it in the same group are
  // skipped, so the order inside a group decides what survives.
  try {
    body();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
  }
}

}  // namespace

// Queries outside an OptionalGroup are required: if one throws, the read-out ends there and the
// fields filled so far stay. Fields not reached, and axis records beyond the axis count, keep the
// caller's content.
void Tst_ZelvoIPR::GetControlPars(TZV_ControlPars& AControlPars) {
  TZV_ControlPars& P = AControlPars;
  const int n = Axes();
  // One query, its word a-1 into axis record a, for the axes there are.
  auto numbers = [&](std::string_view key, auto store) {
    const TDV4 v = QueryVector(key);
    for (int a = 0; a < n; ++a) store(P.AxisPars[a], v.a1[a]);
  };
  auto integers = [&](std::string_view key, auto store) {
    const TIntArray4 v = QueryIntVector(key);
    for (int a = 0; a < n; ++a) store(P.AxisPars[a], v[a]);
  };
  using X = TZV_AxisPar;

  // A text that is no number counts as 0, which sets no feature bit. The groups tested against D
  // are then skipped, while the axisdir and xycomp groups are still tried.
  const int32_t D = numtext::ParseIntDef(GetVersionStrDet(), 0);

  integers("axis", [](X& x, int32_t v) { x.Active = v == 1; });
  numbers("pitch", [](X& x, double v) { x.Pitch = v; });
  numbers("cur", [](X& x, double v) { x.MotorCurrent = v; });
  // PercentOf may throw, and as this step is not in an optional group, an out-of-range reply ends
  // the whole read-out.
  numbers("reduction", [](X& x, double v) { x.CurrentReduction = PercentOf(v); });
  // Called only to refresh Units, which the next loop copies; the returned codes are not used.
  GetDimensions();
  for (int a = 0; a < n; ++a) P.AxisPars[a].Dimension = Units[a];
  numbers("gear", [](X& x, double v) { x.Gear = v; });
  integers("joydir", [](X& x, int32_t v) { x.JoystickDir = v; });
  numbers("accel", [](X& x, double v) { x.Accel = v; });
  numbers("vel", [](X& x, double v) { x.Vel = v; });
  // Multiplies the velocity stored by the query just before, so the two must stay in this order:
  // 10 with a factor of 0.5 ends as 5.
  numbers("velfac", [](X& x, double v) { x.Vel = x.Vel * v; });
  for (int a = 0; a < n; ++a) {
    const char L = "xyza"[a];
    X& x = P.AxisPars[a];
    double lo = 0.0, hi = 0.0;
    QueryLimits(L, lo, hi);
    x.LimitMin = lo;
    x.LimitMax = hi;
    // Held in 64 bits so that adding the second reply cannot overflow. SoftLimit is 0 when the
    // control is off; when it is on, the nosetlimit reply is added, so 1 and 1 give 2. The first
    // value is stored at once and survives if the second query fails.
    int64_t soft = QueryInt(std::string("limctr ") + L);
    x.SoftLimit = static_cast<int32_t>(soft);
    if (soft > 0) {
      soft += QueryInt(std::string("nosetlimit ") + L);
      x.SoftLimit = static_cast<int32_t>(soft);
    }
  }
  for (int a = 0; a < n; ++a) {
    // Any nonzero low byte counts as active here, whereas QuerySwitchBits accepts only the word
    // "1".
    const TIntArray4 v = QueryIntVector(std::string("swact ") + "xyza"[a]);
    X& x = P.AxisPars[a];
    x.LimSw0.Active = LowByteSet(v[0]);
    x.LimSwRef.Active = LowByteSet(v[1]);
    x.LimSwEnd.Active = LowByteSet(v[2]);
  }
  for (int a = 0; a < n; ++a) {
    const TIntArray4 v = QueryIntVector(std::string("swpol ") + "xyza"[a]);
    auto polarity = [](int32_t s) { return LowByteSet(s) ? lspHigh : lspLow; };
    X& x = P.AxisPars[a];
    x.LimSw0.Polarity = polarity(v[0]);
    x.LimSwRef.Polarity = polarity(v[1]);
    x.LimSwEnd.Polarity = polarity(v[2]);
  }

  OptionalGroup([&] { integers("axisdir", [](X& x, int32_t v) { x.AxisDirection = v; }); });

  // Any one of the four lowest bits is enough to open this group: 4 does so just as 15 does.
  if ((D & 15) != 0) {
    OptionalGroup([&] {
      numbers("encperiod", [](X& x, double v) { x.EncoderPeriod = v; });
      integers("encref", [](X& x, int32_t v) { x.EncoderRefSignal = LowByteSet(v); });
      numbers("twi", [](X& x, double v) { x.TargetWindow = v; });
      integers("ctr", [](X& x, int32_t v) { x.ControllerMode = v; });
      numbers("ctrs", [](X& x, double v) { x.ControllerSteps = v; });
      numbers("ctrf", [](X& x, double v) { x.ControllerFactor = v; });
      // These three are single values for the whole controller and therefore go into P itself, not
      // into the axis records.
      P.ControllerCall = QueryInt("ctrc");
      P.ControllerTWDelay = QueryInt("ctrd");
      P.ControllerTimeout = QueryInt("ctrt");
    });
  }

  if ((D & 8192) != 0) {
    OptionalGroup([&] {
      P.Trigger = QueryInt("trig");
      // What was read before a failure stays, as in every other step.
      int32_t trigAxis = P.TriggerAxis, mode = P.TriggerMode, signal = P.TriggerSignal;
      double distance = P.TriggerDistance;
      // The locals start with the record's own values, so writing all four back changes only those
      // that GetTriggerPar managed to read. Both the normal path and the failure path use it.
      auto keep = [&] {
        P.TriggerAxis = trigAxis;
        P.TriggerMode = mode;
        P.TriggerSignal = signal;
        P.TriggerDistance = distance;
      };
      try {
        GetTriggerPar(trigAxis, mode, signal, distance);
      } catch (...) {
        // The catch takes everything, an abort included, because it only saves the values and
        // passes the exception on to OptionalGroup.
        keep();
        throw;
      }
      keep();
    });
  }

  if ((D & 2048) != 0) {
    OptionalGroup([&] {
      P.Snapshot = LowByteSet(QueryInt("sns"));
      P.SnapshotHigh = LowByteSet(QueryInt("snsl"));
      P.SnapshotAuto = LowByteSet(QueryInt("snsm"));
    });
  }

  if ((D & 4096) != 0) {
    OptionalGroup([&] {
      integers("tvr", [](X& x, int32_t v) { x.TVRMode = v; });
      numbers("tvrf", [](X& x, double v) { x.FactorTVR = v; });
    });
  }

  // Needs no feature bit and has its own group, so a controller without this key still completes
  // the read-out.
  OptionalGroup([&] { P.XYAxisComp = QueryInt("xycomp"); });
}

// None of the three queries is optional: a failure reaches the caller, with the fields read before
// it already filled.
void Tst_ZelvoIPR::GetCalibPar(TZV_CalibPar& ACalibPar) {
  ACalibPar.CalibOffset = QueryVector("caliboffset");
  ACalibPar.RMOffset = QueryVector("rmoffset");
  ACalibPar.CalDir = QueryIntVector("caldir");
}
