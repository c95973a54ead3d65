// The controller object sends its parameter records to the controller: the
// whole set (or one group of it) as a sequence of its own commands, or the
// controller command lines its configuration file brought.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api/ZelvoControl.h"
#include "commandsets/ZelvoDefPars.h"
#include "common/NumberText.h"
#include "execution/ZVLog.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"

namespace {

// Runs every step of a sequence and keeps the first failure.
class TFirstFailure {
 public:
  int32_t operator()(int32_t result) {
    if (result != kZvOk && first_ == kZvOk) first_ = result;
    return result;
  }
  int32_t Result() const { return first_; }

 private:
  int32_t first_ = kZvOk;
};

// One value per axis 1..axes, 0 beyond.
template <class F>
TDV4 PerAxis(const TZV_ControlPars& p, int axes, F value) {
  TDV4 v = MakeDV4(0, 0, 0, 0);
  for (int i = 0; i < axes; ++i) v.a0[static_cast<size_t>(i)] = value(p.AxisPars[i]);
  return v;
}
template <class F>
TIntArray4 PerAxisInt(const TZV_ControlPars& p, int axes, F value) {
  TIntArray4 v{};
  for (int i = 0; i < axes; ++i) v[static_cast<size_t>(i)] = value(p.AxisPars[i]);
  return v;
}
// Bit i-1 for each axis i in 1..axes that passes.
template <class F>
int32_t AxisMask(const TZV_ControlPars& p, int axes, F test) {
  int32_t mask = 0;
  for (int i = 0; i < axes; ++i) {
    if (test(p.AxisPars[i])) mask |= 1 << i;
  }
  return mask;
}

// The regulator settings, for a controller with encoders on some axis.  The
// axes whose regulator is switched are those the controller reports
// encoders for; without that answer nothing is switched.
void ControllerGroup(TZelvoControl& c, const TZV_ControlPars& p, int axes, int32_t encoderMask, TFirstFailure& step) {
  if (encoderMask == 0) return;
  step(c.SetTargetWindow(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.TargetWindow; })));
  step(c.SetControllerCall(p.ControllerCall));
  step(c.SetControllerSteps(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.ControllerSteps; })));
  step(c.SetControllerFactor(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.ControllerFactor; })));
  step(c.SetControllerTWDelay(p.ControllerTWDelay));
  step(c.SetControllerTimeout(p.ControllerTimeout));
  int32_t withEncoder = 0;
  if (step(c.GetEncoderMask(withEncoder)) != kZvOk) return;
  TIntArray4 modes{};
  for (int i = 0; i < 4; ++i) {
    if ((withEncoder >> i) & 1) modes[static_cast<size_t>(i)] = p.AxisPars[i].ControllerMode;
  }
  step(c.SetController(modes));
}

void TriggerGroup(TZelvoControl& c, const TZV_ControlPars& p, TFirstFailure& step) {
  if (p.Trigger != 0) step(c.SetTriggerPar(p.TriggerAxis, p.TriggerMode, p.TriggerSignal, p.TriggerDistance));
  step(c.SetTrigger(p.Trigger));
}

void SnapshotGroup(TZelvoControl& c, const TZV_ControlPars& p, TFirstFailure& step) {
  if (p.Snapshot) step(c.SetSnapshotPar(p.SnapshotHigh, p.SnapshotAuto));
  step(c.SetSnapshot(p.Snapshot));
}

// The "!valid" wait: the query is asked again while its answer holds a "0",
// for at most this long, with this pause between two queries.
constexpr uint32_t kValidWaitMs = 12000;
constexpr uint32_t kValidPauseMs = 50;
constexpr int32_t kValidQueryTimeoutMs = 1000;
// "!configmaxaxis" and the number after it.
constexpr std::string_view kConfigMaxAxis = "!configmaxaxis";

std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The query of a "!valid" line: "?" in place of "!", without a trailing
// axis letter's value ("!valid x 1" asks "?valid x").
std::string ValidQuery(std::string line) {
  if (line.size() >= 3 && std::string_view("AXYZaxyz").find(line[line.size() - 3]) != std::string_view::npos)
    line.resize(line.size() - 2);
  line[0] = '?';
  return line + "\r\n";
}

}  // namespace

int32_t TZelvoControl::SetControlPars() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(FRecordLock);
    lines = FSettingsLst;
  }
  if (lines.empty()) return SetControlParsEx(0);

  // Every line is sent whatever the one before gave; the first failure is
  // the result.  Only a failed axis configuration stops the sending.
  TFirstFailure step;
  for (const std::string& text : lines) {
    const std::string line = platform::Utf8ToCp1252(text);
    if (line.find(kConfigMaxAxis) != std::string::npos) {
      int32_t n = 0;
      const std::string_view rest = line.size() > kConfigMaxAxis.size()
                                        ? std::string_view(line).substr(kConfigMaxAxis.size())
                                        : std::string_view();
      if (!numtext::TryParseInt(TrimControls(rest), n)) continue;
      const int32_t result = ConfigMaxAxes(n);
      if (result != kZvOk) return result;
      continue;
    }
    std::string answer;
    step(SendString(line + "\r", answer, false, 0));
    if (line.find("!valid") == std::string::npos) continue;
    // The controller checks what it was sent; its answer holds a "0" until
    // it is done.  A failed query ends the wait.
    const uint32_t start = platform::TickCount();
    const std::string query = ValidQuery(line);
    for (;;) {
      answer = "--------";
      const int32_t result = SendString(query, answer, true, kValidQueryTimeoutMs);
      if (result != kZvOk || answer.find('0') == std::string::npos) break;
      platform::SleepMs(kValidPauseMs);
      if (platform::TicksSince(start) > kValidWaitMs) break;
    }
  }
  return step.Result();
}

int32_t TZelvoControl::SetControlParsEx(int32_t ParFlags) {
  const TZV_ControlPars p = ControlParsRead();
  const int axes = std::clamp(AxesRead(), 0, 4);
  const int32_t encoderMask = AxisMask(p, axes, [](const TZV_AxisPar& a) { return static_cast<bool>(a.Encoder); });
  // Every step runs; the result is the first that failed.
  TFirstFailure step;
  switch (ParFlags) {
    case 0:
      break;
    case 1:
      if (ControlInitParRead().Encoder > 0) ControllerGroup(*this, p, axes, encoderMask, step);
      return step.Result();
    case 2:
      if (ControlInitParRead().Snapshot != 0) SnapshotGroup(*this, p, step);
      return step.Result();
    case 4:
      if (ControlInitParRead().TriggerOut != 0) TriggerGroup(*this, p, step);
      return step.Result();
    default:
      return kZvOk;
  }

  if (fProtfileIni.load() && !FLogHandler->WriteLogText()) SetWriteLogText(1);
  step(SetAutoStatus(1));
  const int32_t activeMask = AxisMask(p, axes, [](const TZV_AxisPar& a) { return static_cast<bool>(a.Active); });
  step(SetActiveAxes(activeMask));

  const TDV4 vel = PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.Vel; });
  if (ControlInitParRead().InterfaceType == 5) {
    step(SetVel(vel));
  } else {
    // The controller takes a velocity with one decimal and a factor.
    TDV4 scaled = vel;
    TDV4 factors = MakeDV4(1, 1, 1, 1);
    for (size_t i = 0; i < 4; ++i) ScaleVelocity(scaled.a0[i], factors.a0[i]);
    step(SetVel(scaled));
    step(SetVelFac(factors));
  }
  step(SetAccel(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.Accel; })));
  step(SetDimensions(PerAxisInt(p, axes, [](const TZV_AxisPar& a) { return static_cast<int32_t>(a.Dimension); })));
  TDV4 factorPitch;  // copied out of the packed record, never referenced there
  std::memcpy(&factorPitch, reinterpret_cast<const unsigned char*>(&p) + offsetof(TZV_ControlPars, FactorPitch),
              sizeof factorPitch);
  step(SetFactorMode(p.FactorMode, factorPitch));
  step(SetPitch(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.Pitch; })));
  step(SetGear(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.Gear; })));
  step(SetAxisDirection(PerAxisInt(p, axes, [](const TZV_AxisPar& a) { return a.AxisDirection; })));
  step(p.CorrTbl ? SetCorrTblOn(p.CorrTblFN.Get()) : SetCorrTblOff());
  step(SetXYAxisComp(p.XYAxisComp));
  step(SetMotorCurrent(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.MotorCurrent; })));
  step(SetReduction(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.CurrentReduction / 100.0; })));
  for (int i = 0; i < axes; ++i) {
    const TZV_AxisPar& a = p.AxisPars[i];
    if (a.SoftLimit == 2) step(SetLimit(i + 1, a.LimitMin, a.LimitMax));
    step(SetLimitControl(i + 1, a.SoftLimit > 0));
  }
  step(SetAutoLimitAfterCalibRM(AxisMask(p, axes, [](const TZV_AxisPar& a) { return a.SoftLimit == 2; })));
  step(SetSwitchActive(PerAxisInt(p, axes, [](const TZV_AxisPar& a) {
    return (a.LimSw0.Active ? 1 : 0) + (a.LimSwRef.Active ? 2 : 0) + (a.LimSwEnd.Active ? 4 : 0);
  })));
  step(SetSwitchPolarity(PerAxisInt(p, axes, [](const TZV_AxisPar& a) {
    return (a.LimSw0.Polarity == lspHigh ? 1 : 0) + (a.LimSwRef.Polarity == lspHigh ? 2 : 0) +
           (a.LimSwEnd.Polarity == lspHigh ? 4 : 0);
  })));
  if (AxisMask(p, axes, [](const TZV_AxisPar& a) { return a.TVRMode > 0; }) != 0)
    step(SetFactorTVR(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.FactorTVR; })));
  step(SetTVRMode(PerAxisInt(p, axes, [](const TZV_AxisPar& a) { return a.TVRMode; })));
  step(SetActiveAxes(activeMask));

  if (ControlInitParRead().Encoder > 0) {
    step(SetEncoderActive(encoderMask));
    if (encoderMask != 0) {
      step(SetEncoderPeriod(PerAxis(p, axes, [](const TZV_AxisPar& a) { return a.EncoderPeriod; })));
      step(SetEncoderRefSignal(PerAxisInt(p, axes, [](const TZV_AxisPar& a) { return a.EncoderRefSignal ? 1 : 0; })));
    }
  }
  if (ControlInitParRead().Encoder > 0) ControllerGroup(*this, p, axes, encoderMask, step);
  if (ControlInitParRead().TriggerOut != 0) TriggerGroup(*this, p, step);
  if (ControlInitParRead().Snapshot != 0) SnapshotGroup(*this, p, step);
  step(SetJoystickDir(PerAxisInt(p, axes, [](const TZV_AxisPar& a) { return a.JoystickDir; })));
  return step.Result();
}
