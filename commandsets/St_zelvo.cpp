/*
 * Turns each controller operation into a text line of the krmu vocabulary and hands it to Send;
 * queries set a wait time or take the current one, then turn the text from Read into a number or
 * vector. Distances and positions pass through Scaled and Unscaled together with their axis
 * number. Two values live between calls: GeberMaske, refreshed by GetEncoderMask and used by
 * GetPosEx to choose its source, and AusgangsBits, from which single output changes are built.
 * Replies are read at once, except the trigger's, which is recorded as owed.
 */
#include "commandsets/St_zelvo.h"

#include "common/NumberText.h"
#include "interfaces/KrmUVocab.h"
#include "interfaces/if_Ger.h"

namespace {

// Axis numbers count from 1, a1 from 0. Nothing checks the range here, so callers must keep to
// existing axes.
double AxisOf(const TDV4& v, int axis) { return v.a1[axis - 1]; }
double& AxisOf(TDV4& v, int axis) { return v.a1[axis - 1]; }

// The limit and trigger letter of axis 1..3.
char AxisLetter(int32_t axis) { return "xyz"[axis - 1]; }

}  // namespace

Tst_ZELVO::Tst_ZELVO(TZelvoGer* AControl) : Tst_krm(AControl) { StrgTyp = TStrgTyp::ZELVO; }

void Tst_ZELVO::SetDelay(int32_t) {}

void Tst_ZELVO::ResetStrg() {
  // The controller starts afresh: replies it owed do not come any more.
  IFACE->WriteString(krmu::Line(krmu::ResetController), false);
  ForgetOwedReplies();
}

int32_t Tst_ZELVO::GetEncoderMask() {
  IFACE->ReadWaitTimeRS232 = kPositionWait;
  Send(krmu::Line(krmu::EncoderMask));
  const int32_t v = FirstDigit(Read(kPositionWait));
  // A negative digit becomes 0, after which GetPosEx takes no axis from its encoder.
  GeberMaske = v < 0 ? 0 : v;
  return GeberMaske;
}

void Tst_ZELVO::SetESPolaritaet(bool E0X, bool EEX, bool E0Y, bool EEY, bool E0Z, bool EEZ, bool REX, bool REY,
                                bool REZ) {
  std::string digits;
  // The list order is the character order on the line: E0X and REZ alone give "100000001".
  for (bool f : {E0X, EEX, E0Y, EEY, E0Z, EEZ, REX, REY, REZ}) digits += f ? '1' : '0';
  Send(krmu::Line(krmu::ESPolarity, digits));
}

void Tst_ZELVO::SetESAuswertung(bool E0X, bool EEX, bool E0Y, bool EEY, bool E0Z, bool EEZ, bool REX, bool REY,
                                bool REZ) {
  uint32_t word = 0xFE00;  // bits 9 to 15 always set
  int bit = 0;
  // E0X lands in bit 0 and REZ in bit 8. E0X and REX alone give 0xFE00 + 1 + 64 = 65089, sent as
  // one number.
  for (bool f : {E0X, EEX, E0Y, EEY, E0Z, EEZ, REX, REY, REZ}) word |= (f ? 1u : 0u) << bit++;
  Send(krmu::Line(krmu::ESEvaluation, numtext::UInt(word)));
}

void Tst_ZELVO::SetReglerMode(TReglerMode AReglerMode) {
  Send(krmu::Line(krmu::ReglerMode, numtext::Int(static_cast<int>(AReglerMode))));
}

void Tst_ZELVO::SetToleranzbereich(int32_t ATolRange) { Send(krmu::Line(krmu::TargetRange, numtext::Int(ATolRange))); }

void Tst_ZELVO::SetController(const TIntArray4& Controller) {
  // Only the first entry counts, and values other than 1 and 2 leave the regulator mode as it is.
  if (Controller[0] == 1) SetReglerMode(RAusAnPos);
  else if (Controller[0] == 2) SetReglerMode(RDauerEin);
}

// The window of x serves for the whole controller; 0.001 goes out as 100.
void Tst_ZELVO::SetTargetWindow(const TDV4& TWI) { SetToleranzbereich(RoundInt(TWI.x * 100000)); }

void Tst_ZELVO::SetEncoderPeriod(const TDV4& EncoderPeriod) {
  const int axes = AnzAchsen > 2 ? 3 : 2;
  try {
    for (int axis = 1; axis <= axes; ++axis) {
      double e = AxisOf(EncoderPeriod, axis);
      // Converts the period into periods per pitch: pitch 4 and period 0.02 give 200, sent as
      // 20000000. Zero or negative values skip the division and are only scaled.
      if (e > 0) e = AxisOf(Pitch, axis) / e;
      Send(krmu::Line(krmu::EncoderPeriod, axis, numtext::Int(RoundInt(e * 100000))));
    }
  } catch (...) {
    // A controller that does not take the period keeps its own.
  }
}

void Tst_ZELVO::SetMotorCurrent(const TDV4& MotorCurrent) {
  for (int axis = 1; axis <= UAxes(); ++axis)
    Send(krmu::Line(krmu::MotorCurrent, axis, numtext::Int(RoundInt(AxisOf(MotorCurrent, axis) * 100))));
}

void Tst_ZELVO::SetTriggerPar(int32_t Axis, int32_t Mode, int32_t, double Distance) {
  // The range test returns without a word, so axis 4 has to reach RefuseAxis4 first.
  RefuseAxis4(Axis);
  if (Axis < 1 || Axis > 3) return;
  Send(krmu::Line(krmu::TriggerAxis, std::string(1, AxisLetter(Axis))));
  Send(krmu::Line(krmu::TriggerMode, numtext::Int(Mode)));
  Send(krmu::Line(krmu::TriggerDistance, Scaled(Axis, Distance)));
}

void Tst_ZELVO::SetTrigger(TZVTrigger ATrigger) {
  if (ATrigger) {
    Send(krmu::ActionLine(krmu::Trigger) + krmu::ReplyLine());
    OweReply(kShortWait);  // read before the next command goes out
  } else {
    // Switching off uses the same key as the distance of SetTriggerPar, so that distance has to be
    // sent again before the next use.
    Send(krmu::Line(krmu::TriggerDistance, "0"));
  }
}

void Tst_ZELVO::SetSnapshotPar(bool, bool AutoMode) {
  Send(krmu::ActionLine(AutoMode ? krmu::SnapshotAuto : krmu::SnapshotManual));
}

int32_t Tst_ZELVO::GetSnapshotCount() {
  IFACE->ReadWaitTimeRS232 = kShortWait;
  Send(krmu::Line(krmu::SnapshotCount));
  return IntOrZero(Read(kShortWait));
}

TDV4 Tst_ZELVO::GetSnapshotPos() {
  TDV4 pos{};
  // One query and one reply per axis; entries beyond UAxes() stay 0.
  for (int axis = 1; axis <= UAxes(); ++axis) {
    IFACE->ReadWaitTimeRS232 = kShortWait;
    Send(krmu::Line(krmu::SnapshotPosition, axis));
    AxisOf(pos, axis) = Unscaled(axis, Read(kShortWait));
  }
  return pos;
}

void Tst_ZELVO::SetTVRMode(const TIntArray4& TVR) {
  const int axes = AnzAchsen == 3 ? 3 : 2;
  for (int axis = 1; axis <= axes; ++axis) {
    IFACE->ReadWaitTimeRS232 = kShortWait;
    Send(krmu::ActionLine(TVR[axis - 1] != 0 ? krmu::TvrOn : krmu::TvrOff, std::string(1, AxisLetter(axis))));
    Read(kShortWait);
  }
}

void Tst_ZELVO::SetLimit(int32_t Axis, double aMin, double aMax) {
  RefuseAxis4(Axis);
  if (Axis < 1 || Axis > 3) return;
  const std::string letter(1, AxisLetter(Axis));
  IFACE->ReadWaitTimeRS232 = kShortWait;
  Send(krmu::ActionLine(krmu::LimitMin, letter + Scaled(Axis, aMin)));
  // Each limit is acknowledged; a reply left unread here would be taken for the answer to the next
  // query.
  Read(kShortWait);
  IFACE->ReadWaitTimeRS232 = kShortWait;
  Send(krmu::ActionLine(krmu::LimitMax, letter + Scaled(Axis, aMax)));
  Read(kShortWait);
}

void Tst_ZELVO::ReplaceOutputBit(uint16_t nr, bool value) {
  // The modulo keeps the shift defined for large numbers: nr 33 acts on bit 1.
  const uint32_t mask = 1u << (nr % 32);
  uint32_t bits = AusgangsBits & ~mask;
  if (value) bits |= mask;
  AusgangsBits = static_cast<uint16_t>(bits);
}

void Tst_ZELVO::SetAusgang(uint16_t nr, bool value) {
  ReplaceOutputBit(nr, value);
  Send(krmu::Line(krmu::DigitalOutputs, numtext::UInt(AusgangsBits)));
}

void Tst_ZELVO::SetDigitalOutputs(uint32_t Value) { Send(krmu::Line(krmu::DigitalOutputs, numtext::UInt(Value))); }

uint16_t Tst_ZELVO::GetEingaenge() {
  // Uses whatever wait time the interface currently has instead of setting one of its own.
  const uint32_t wait = IFACE->ReadWaitTimeRS232;
  Send(krmu::Line(krmu::Inputs));
  return static_cast<uint16_t>(IntOrZero(Read(wait)));
}

void Tst_ZELVO::SetAnalogAusgang(uint16_t nr, uint16_t value) {
  if (nr == 0) Send(krmu::Line(krmu::AnalogOut0, numtext::UInt(value)));
  else if (nr == 1) Send(krmu::Line(krmu::AnalogOut1, numtext::UInt(value)));
}

int32_t Tst_ZELVO::GetAnalogInput(int32_t Index) {
  if (Index != 0 && Index != 1) return 0;
  IFACE->ReadWaitTimeRS232 = kShortWait;
  Send(krmu::Line(krmu::AnalogIn, numtext::Int(Index)));
  return IntOrZero(Read(kShortWait));
}

TDV4 Tst_ZELVO::GetPosEx(bool Encoder) {
  TDV4 pos{};
  for (int axis = 1; axis <= UAxes(); ++axis) {
    // Decided per axis: with Encoder set and GeberMaske 5, axes 1 and 3 read the encoder and axis
    // 2 the plain position.
    const bool enc = Encoder && ((GeberMaske >> (axis - 1)) & 1);
    IFACE->ReadWaitTimeRS232 = kPositionWait;
    Send(krmu::Line(enc ? krmu::EncoderPosition : krmu::Position, axis));
    std::string line = Read(kPositionWait);
    TrimStr(line);
    AxisOf(pos, axis) = line.empty() ? 0.0 : Unscaled(axis, line);
  }
  return pos;
}
