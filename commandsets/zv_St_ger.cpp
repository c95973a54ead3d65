#include "commandsets/zv_St_ger.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/BuildProfile.h"
#include "common/NumberText.h"

namespace {

// The component of axis i (0 = X .. 3 = A).
double& AxisValue(TDV4& v, int i) { return v.a1[i]; }

template <class T>
void ZeroIfOutput(std::remove_reference_t<T>& value) {
  if constexpr (kStIsOutput<T>) value = std::remove_reference_t<T>{};
}

// An absolute single-axis move: the position is read first, also for an axis
// number outside 1..4, which then moves nothing.
template <class Get, class Move>
void MoveOneAxisAbs(int32_t Axis, double Value, Get get, Move move) {
  TDV4 pos = get();
  if (Axis < 1 || Axis > 4) return;
  AxisValue(pos, Axis - 1) = Value;
  move(pos);
}

// A relative single-axis move: zero on every other axis; nothing at all for
// an axis number outside 1..4.
template <class Move>
void MoveOneAxisRel(int32_t Axis, double Value, Move move) {
  if (Axis < 1 || Axis > 4) return;
  TDV4 delta{};
  AxisValue(delta, Axis - 1) = Value;
  move(delta);
}

// Runs a calibration or range measurement on the axes of Flags only, by
// narrowing the active axes for the run.  An exception of the run passes
// through and leaves the narrowed mask in force, as the controller then
// still has it.
template <class Run>
void RunOnAxes(Tst_ger& st, int32_t Flags, Run run) {
  int32_t active = 0;
  st.GetActiveAxes(active);
  int32_t mask = Flags & active;
  if (mask != active) st.SetActiveAxes(mask);
  run();
  if (mask != active) st.SetActiveAxes(active);
}

}  // namespace

// ---- defaults of the table ----------------------------------------------------

#define ZV_ST_DEFINE_Hand(Name, Result, ...)
#define ZV_ST_DEFINE_Zero(Name, Result, ...) \
  Result Tst_ger::Name(ZV_ST_TYPES(__VA_ARGS__)) { return Result(); }
#define ZV_ST_DEFINE_RetTrue(Name, Result, ...) \
  Result Tst_ger::Name(ZV_ST_TYPES(__VA_ARGS__)) { return true; }
#define ZV_ST_DEFINE_RetChar0(Name, Result, ...) \
  Result Tst_ger::Name(ZV_ST_TYPES(__VA_ARGS__)) { return '0'; }
#define ZV_ST_DEFINE_RetAt4(Name, Result, ...) \
  Result Tst_ger::Name(ZV_ST_TYPES(__VA_ARGS__)) { return "@@@@."; }
#define ZV_ST_ZERO_IF_OUTPUT(T, n) ZeroIfOutput<T>(n);
#define ZV_ST_DEFINE_OutZero(Name, Result, ...)               \
  Result Tst_ger::Name(ZV_ST_PARAMS(__VA_ARGS__)) {            \
    ZV_PP_EACH(ZV_ST_ZERO_IF_OUTPUT, __VA_ARGS__) return Result(); \
  }
#define ZV_ST_OP(Slot, Name, Result, Default, ...) ZV_ST_DEFINE_##Default(Name, Result, __VA_ARGS__)
#include "commandsets/StOps.def"

// ---- construction and the non-virtual operations ----------------------------

Tst_ger::Tst_ger(TZelvoGer* AControl) : myControl(AControl) {
  for (int i = 0; i < 4; ++i) {
    AxisValue(Pitch, i) = 1.0;
    AxisValue(Factor, i) = 1.0;
    Units[i] = suMillimeter;
  }
}

Tst_ger::~Tst_ger() = default;

void Tst_ger::SetCommandTimeout(int32_t AtoRead, int32_t AtoMove, int32_t AtoCalibrate) {
  toRead = AtoRead;
  toMove = static_cast<uint32_t>(AtoMove);
  toCalibrate = AtoCalibrate;
}

void Tst_ger::TrimStr(std::string& s) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t end = s.size();
  while (end > 0 && blank(s[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && blank(s[begin])) ++begin;
  s = s.substr(begin, end - begin);
}

// ---- operations with real base logic ----------------------------------------

void Tst_ger::InitStrg(uint8_t AAnzAchsen) { AnzAchsen = AAnzAchsen; }
void Tst_ger::InitTVRO(uint8_t AAnzOutAchsen) { AnzOutAchsen = AAnzOutAchsen; }
uint8_t Tst_ger::GetInitStrg() { return AnzAchsen; }

// The "U" protocol carries values as integers in 1/10000 of the user's unit.
// Ties go to the even neighbour; values beyond the 32-bit range saturate and
// NaN gives 0, so a wild host value never becomes undefined behaviour.
int32_t Tst_ger::ExtToLi(double e) {
  double r = numtext::RoundHalfToEven(e * 10000.0);
  if (std::isnan(r)) return 0;
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

double Tst_ger::LiToExt(int32_t l) { return l / 10000.0; }

std::string Tst_ger::ExtToLiStr(double e) { return numtext::Int(ExtToLi(e)); }

double Tst_ger::LiStrToExt(const std::string& s) {
  std::string_view t(s);
  if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int32_t value = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) return 0.0;
  return LiToExt(value);
}

int32_t Tst_ger::GetEncoderMask() {
  GeberMaske = 0;
  return 0;
}

void Tst_ger::SetFactorMode(bool AFactorMode, const TDV4& AFactorPitch) {
  FactorMode = AFactorMode;
  FactorPitch = AFactorPitch;
}

void Tst_ger::CalculateFactorsAndNewPitch(TDV4& NewPitch) {
  for (int i = 0; i < 4; ++i) {
    double pitch = AxisValue(Pitch, i);
    double newPitch = FactorMode ? AxisValue(FactorPitch, i) : pitch;
    AxisValue(NewPitch, i) = newPitch;
    double b = pitch != 0.0 ? newPitch / pitch : 1.0;
    // Code 5 (nm, the 32-bit build's inch) is the unit counted in millimetres.
    AxisValue(Factor, i) = Units[i] == suLastUnit ? b * kBuild.unit5Millimetres : b;
  }
}

void Tst_ger::SetDimensions(TZV_Dimension XU, TZV_Dimension YU, TZV_Dimension ZU,
                            TZV_Dimension RU) {
  Units[0] = XU;
  Units[1] = YU;
  Units[2] = ZU;
  Units[3] = RU;
}

TIntArray4 Tst_ger::GetDimensions() {
  TIntArray4 result{};
  for (int i = 0; i < 4; ++i) result[i] = static_cast<int32_t>(Units[i]);
  return result;
}

void Tst_ger::PosAbsSingleAxis(int32_t Axis, double Value, bool Wait) {
  MoveOneAxisAbs(Axis, Value, [&] { return GetPos(); }, [&](const TDV4& p) { PosAbs(p, Wait); });
}

void Tst_ger::PosRelSingleAxis(int32_t Axis, double Value, bool Wait) {
  MoveOneAxisRel(Axis, Value, [&](const TDV4& d) { PosRel(d, Wait); });
}

void Tst_ger::PosAbsTVROSingleAxis(int32_t Axis, double Value, bool Wait) {
  MoveOneAxisAbs(Axis, Value, [&] { return GetPosTVRO(); },
                 [&](const TDV4& p) { PosAbsTVRO(p, Wait); });
}

void Tst_ger::PosRelTVROSingleAxis(int32_t Axis, double Value, bool Wait) {
  MoveOneAxisRel(Axis, Value, [&](const TDV4& d) { PosRelTVRO(d, Wait); });
}

void Tst_ger::CalibrateEx(int32_t Flags) {
  RunOnAxes(*this, Flags, [&] { Calibrate(false); });
}

void Tst_ger::RMeasureEx(int32_t Flags) {
  RunOnAxes(*this, Flags, [&] { RMeasure(false); });
}

// The twelve-flag forms drop the A axis and pass the reference switches last.
void Tst_ger::SetESPolaritaet4(bool E0X, bool REX, bool EEX, bool E0Y, bool REY, bool EEY,
                               bool E0Z, bool REZ, bool EEZ, bool, bool, bool) {
  SetESPolaritaet(E0X, EEX, E0Y, EEY, E0Z, EEZ, REX, REY, REZ);
}

void Tst_ger::SetESAuswertung4(bool E0X, bool REX, bool EEX, bool E0Y, bool REY, bool EEY,
                               bool E0Z, bool REZ, bool EEZ, bool, bool, bool) {
  SetESAuswertung(E0X, EEX, E0Y, EEY, E0Z, EEZ, REX, REY, REZ);
}

void Tst_ger::SetAnalogOutput(int32_t Index, int32_t Value) {
  SetAnalogAusgang(static_cast<uint16_t>(Index), static_cast<uint16_t>(Value));
}

TDV4 Tst_ger::GetPosEx(bool) { return GetPos(); }

void Tst_ger::SetSpeedPoti(bool Value) { SpeedPoti = Value; }
bool Tst_ger::GetSpeedPoti() { return SpeedPoti; }
void Tst_ger::SetAutoStatus(int32_t Value) { AutoStatus = Value; }
int32_t Tst_ger::GetAutoStatus() { return AutoStatus; }

// Fills the caller's buffer with zeros; a null buffer or a negative size
// fills nothing.  BRead stays as the caller set it.
void Tst_ger::GetConfig(void* B, int32_t BSize, int32_t&) {
  if (B != nullptr && BSize > 0) std::memset(B, 0, static_cast<size_t>(BSize));
}
