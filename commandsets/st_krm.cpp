#include "commandsets/st_krm.h"

#include <cmath>
#include <limits>

#include "common/NumberText.h"
#include "interfaces/KrmUVocab.h"
#include "interfaces/if_Ger.h"

namespace {

// Owed replies kept at most; a host that starts more moves without ever
// asking anything loses track of the oldest, not the memory.
constexpr size_t kMaxOwed = 64;

double& AxisOf(TDV4& v, int axis) { return v.a1[axis - 1]; }
double AxisOf(const TDV4& v, int axis) { return v.a1[axis - 1]; }

}  // namespace

Tst_krm::Tst_krm(TZelvoGer* AControl) : Tst_ger(AControl) { StrgTyp = TStrgTyp::KRM; }

// ---- helpers -------------------------------------------------------------------

int Tst_krm::UAxes() const { return AnzAchsen < krmu::kMaxAxes ? AnzAchsen : krmu::kMaxAxes; }

void Tst_krm::RefuseAxis4(int32_t Axis) {
  if (Axis == 4) throw EWrongParaValue("Axis 4 is not served by this controller");
}

int32_t Tst_krm::RoundInt(double v) {
  const double r = numtext::RoundHalfToEven(v);
  if (std::isnan(r)) return 0;
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

int32_t Tst_krm::IntOrZero(std::string reply) {
  TrimStr(reply);
  int32_t v = 0;
  return numtext::TryParseInt(reply, v) ? v : 0;
}

int32_t Tst_krm::FirstDigit(const std::string& reply) {
  if (reply.empty() || reply[0] < '0' || reply[0] > '9') return -1;
  return reply[0] - '0';
}

std::string Tst_krm::Scaled(int axis, double v) { return ExtToLiStr(v * AxisOf(Factor, axis)); }

double Tst_krm::Unscaled(int axis, const std::string& reply) {
  const double v = LiStrToExt(reply);
  const double f = AxisOf(Factor, axis);
  // A factor of 0 (a pitch of 0 in factor mode) would give no number at all.
  return f != 0.0 ? v / f : v;
}

void Tst_krm::TakeOwedReplies() {
  if (owed_.empty()) return;
  // The protocol's own wait for the reply before the next command: this
  // call's exchange begins here, so an abort ends this wait (and this call)
  // and no later one.
  IFACE->BeginWaitExchange();
  const uint32_t keep = IFACE->ReadWaitTimeRS232;
  while (!owed_.empty()) {
    IFACE->ReadWaitTimeRS232 = owed_.front();
    std::string s;
    try {
      IFACE->ReadReply(s, TReplyKind::ActionReply);
    } catch (const EAbort&) {
      IFACE->ReadWaitTimeRS232 = keep;
      throw;  // still owed: the controller sends it once it has stopped
    } catch (...) {
      // Given up: what it may still send is the line's to settle.
      owed_.pop_front();
      IFACE->ReadWaitTimeRS232 = keep;
      throw;
    }
    owed_.pop_front();
  }
  IFACE->ReadWaitTimeRS232 = keep;
}

void Tst_krm::OweReply(uint32_t waitMs) {
  if (owed_.size() >= kMaxOwed) owed_.pop_front();
  owed_.push_back(waitMs);
}

void Tst_krm::Send(const std::string& s) {
  TakeOwedReplies();
  IFACE->WriteString(s, false);
}

std::string Tst_krm::Read(uint32_t ms) {
  IFACE->ReadWaitTimeRS232 = ms;
  std::string s;
  IFACE->ReadString(s);
  return s;
}

void Tst_krm::ActionAndReply(const std::string& action, uint32_t waitMs) {
  IFACE->ReadWaitTimeRS232 = waitMs;
  Send(action + krmu::ReplyLine());
  Read(waitMs);
}

// ---- interface pass-through ---------------------------------------------------------

void Tst_krm::ResetIFACE() {
  if (!IFACE) return;
  IFACE->Reset();
  owed_.clear();  // the reset drops what was on its way
}

void Tst_krm::SetAbortFlag() {
  if (IFACE) IFACE->SetAbortFlag(true);
}

void Tst_krm::SendAbortFlag() { IFACE->WriteString(std::string(krmu::Abort), false); }

bool Tst_krm::AbortEnable(bool flag) { return IFACE ? IFACE->AbortEnable(flag) : true; }

void Tst_krm::WriteString(const std::string& s) { IFACE->WriteString(s, false); }

// The host's own read may be the one that takes an owed reply.
std::string Tst_krm::ReadString() {
  std::string s = Read(kShortWait);
  if (!owed_.empty()) owed_.pop_front();
  return s;
}

// ---- values -------------------------------------------------------------------------

void Tst_krm::SetDelay(int32_t Delay) { Send(krmu::Line(krmu::Delay, numtext::Int(Delay))); }

void Tst_krm::SetResolution(int32_t Resolution) {
  const char* text;
  switch (Resolution) {
    case 0: text = "1"; break;
    case 2: text = "100"; break;
    case 3: text = "1000"; break;
    case 4: text = "10000"; break;
    default: text = "10";
  }
  Send(krmu::Line(AnzAchsen <= 2 ? krmu::Resolution2 : krmu::Resolution3, text));
  SleepMs(kPauseMs);
}

void Tst_krm::SetPitch(const TDV4& APitch) {
  Pitch = APitch;
  TDV4 newPitch{};
  CalculateFactorsAndNewPitch(newPitch);
  const bool three = AnzAchsen > 2;
  const krmu::AxisSet& cmd = three ? krmu::Pitch3 : krmu::Pitch2;
  for (int axis = 1; axis <= cmd.axes; ++axis) {
    if (axis > 1) SleepMs(kPauseMs);
    Send(krmu::Line(cmd, axis, ExtToLiStr(AxisOf(newPitch, axis))));
  }
}

void Tst_krm::SetActiveAxes(int32_t Flags) {
  Send(krmu::Line(krmu::ActiveAxes, std::string(1, static_cast<char>(Flags | 0x30))));
}

void Tst_krm::GetActiveAxes(int32_t& Flags) {
  IFACE->ReadWaitTimeRS232 = kQueryWait;
  Send(krmu::Line(krmu::ActiveAxesQuery));
  const std::string reply = Read(kQueryWait);
  const int32_t v = FirstDigit(reply);
  if (v < 0) throw EConvertError("'" + reply.substr(0, 1) + "' is not a valid integer value");
  Flags = v;
}

void Tst_krm::SetVel(const TDV4& Vel) { SetVelSingleAxis(1, Vel.x); }

// One velocity serves every axis; the axis is not sent.
void Tst_krm::SetVelSingleAxis(int32_t, double Vel) { Send(krmu::Line(krmu::Vel, numtext::Int(RoundInt(Vel * 10)))); }

void Tst_krm::SetAccel(const TDV4& Accel) { SetAccelSingleAxis(1, Accel.x); }

void Tst_krm::SetAccelSingleAxis(int32_t, double Accel) {
  Send(krmu::Line(krmu::Accel, numtext::Int(RoundInt(Accel * 100))));
}

void Tst_krm::SetReduction(const TDV4& Reduction) {
  SleepMs(kPauseMs);
  int32_t p = RoundInt(Reduction.x * 100);
  if (p < 0) p = 0;
  if (p > 100) p = 100;
  Send(krmu::Line(krmu::Reduction, numtext::Int(p / 10)));
}

// ---- moves and positions ----------------------------------------------------------------

void Tst_krm::Move(const TDV4& Pos, bool Wait, bool Relative) {
  IFACE->ReadWaitTimeRS232 = kMoveWait;
  for (int axis = 1; axis <= UAxes(); ++axis) Send(krmu::Line(krmu::Target, axis, Scaled(axis, AxisOf(Pos, axis))));
  const krmu::Action& start =
      Relative ? (SpeedPoti ? krmu::MoveRelPoti : krmu::MoveRel) : (SpeedPoti ? krmu::MoveAbsPoti : krmu::MoveAbs);
  IFACE->ReadWaitTimeRS232 = kMoveWait;
  Send(krmu::ActionLine(start) + krmu::ReplyLine());
  if (Wait) {
    Read(kMoveWait);
  } else {
    OweReply(kMoveWait);  // the controller answers when the move has ended
  }
}

void Tst_krm::PosAbs(const TDV4& Pos, bool Wait) { Move(Pos, Wait, false); }
void Tst_krm::PosRel(const TDV4& Pos, bool Wait) { Move(Pos, Wait, true); }

void Tst_krm::PosAbsSingleAxis(int32_t Axis, double Value, bool Wait) {
  RefuseAxis4(Axis);
  Tst_ger::PosAbsSingleAxis(Axis, Value, Wait);
}

void Tst_krm::PosRelSingleAxis(int32_t Axis, double Value, bool Wait) {
  RefuseAxis4(Axis);
  Tst_ger::PosRelSingleAxis(Axis, Value, Wait);
}

void Tst_krm::PosRelShort() {
  IFACE->ReadWaitTimeRS232 = kMoveWait;
  Send(krmu::ReplyLine());
  Read(kMoveWait);
}

void Tst_krm::SetPos(const TDV4& Pos) {
  IFACE->ReadWaitTimeRS232 = kShortWait;
  for (int axis = 1; axis <= UAxes(); ++axis) Send(krmu::Line(krmu::Target, axis, Scaled(axis, AxisOf(Pos, axis))));
  ActionAndReply(krmu::ActionLine(krmu::SetPosition), kShortWait);
}

void Tst_krm::SetDistance(const TDV4& Distance) {
  for (int axis = 1; axis <= UAxes(); ++axis)
    Send(krmu::Line(krmu::Target, axis, Scaled(axis, AxisOf(Distance, axis))));
  Send(krmu::ActionLine(krmu::SetDistance));
}

double Tst_krm::GetPosSingleAxis(int32_t Axis) {
  RefuseAxis4(Axis);
  if (Axis < 1 || Axis > AnzAchsen) return 0.0;
  IFACE->ReadWaitTimeRS232 = kPositionWait;
  const bool encoder = (GeberMaske >> (Axis - 1)) & 1;
  Send(krmu::Line(encoder ? krmu::EncoderPosition : krmu::Position, Axis));
  const std::string read = Read(kPositionWait);
  std::string line = read;
  TrimStr(line);
  if (line.empty()) throw Exception("Readpos failed! :\"" + read + "\"");
  return Unscaled(Axis, line);
}

TDV4 Tst_krm::GetPos() {
  TDV4 pos{};
  for (int axis = 1; axis <= UAxes(); ++axis) AxisOf(pos, axis) = GetPosSingleAxis(axis);
  return pos;
}

// ---- actions ---------------------------------------------------------------------------

void Tst_krm::Calibrate(bool) { ActionAndReply(krmu::ActionLine(krmu::Calibrate), kCalibrateWait); }

void Tst_krm::RMeasure(bool) { ActionAndReply(krmu::ActionLine(krmu::RangeMeasure), kCalibrateWait); }

void Tst_krm::SetJoystick(int32_t Mode) {
  switch (Mode) {
    case 0:
      // Switching off ends the joystick's action, whose reply comes now.
      IFACE->ReadWaitTimeRS232 = kQueryWait;
      Send(std::string(krmu::JoystickOff));
      SleepMs(200);
      Read(kQueryWait);
      return;
    case 1:
      SleepMs(kPauseMs);
      Send(krmu::ActionLine(krmu::JoystickSpeed) + krmu::ReplyLine());
      return;
    case 2:
    case 4:
      SleepMs(kPauseMs);
      Send(krmu::ActionLine(krmu::Joystick) + krmu::ReplyLine());
      return;
    default:
      return;
  }
}

std::string Tst_krm::GetVersionStr() {
  Send(krmu::ActionLine(krmu::Version) + krmu::ReplyLine());
  return Read(kVersionWait);
}

std::string Tst_krm::GetStatus() {
  IFACE->ReadWaitTimeRS232 = kShortWait;
  Send(krmu::Line(krmu::Status));
  return Read(kShortWait);
}
