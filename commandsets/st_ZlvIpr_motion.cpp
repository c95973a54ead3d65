// Moves, calibration, range measurement, positions, status, stop, joystick,
// handwheel and position correction of the interpreter command set.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "commandsets/LanguageTexts.h"
#include "commandsets/st_ZlvIpr.h"
#include "common/NumberText.h"
#include "common/ZvErrors.h"
#include "interfaces/if_Ger.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/ProfileFile.h"

namespace {

constexpr char kCR = '\r';
// A move started by an input signal may wait a whole day for it.
constexpr uint32_t kInputTrigMoveTimeout = 86400000;
constexpr uint32_t kJoystickOnTimeout = 500;

}  // namespace

// ---------------------------------------------------------------------------
// Scale conversion

double Tst_ZelvoIPR::Axis2ZV(int32_t Axis, double Pos) {
  if (Axis < 1 || Axis > 4) return 0.0;
  if (CorrTbl && SplCorr) Pos = SplCorr->GetCorrPos(Axis, Pos);
  return Pos * Factor.a1[Axis - 1];
}

double Tst_ZelvoIPR::ZV2Axis(int32_t Axis, double Pos) {
  if (Axis < 1 || Axis > 4) return 0.0;
  Pos = Pos / Factor.a1[Axis - 1];
  if (CorrTbl && SplCorr) return SplCorr->GetSollPos(Axis, Pos);
  return Pos;
}

double Tst_ZelvoIPR::Axis2ZVRel(int32_t Axis, double Pos) {
  if (Axis < 1 || Axis > 4) return 0.0;
  const double base = ActPos.a1[Axis - 1];
  return Axis2ZV(Axis, Pos + base) - Axis2ZV(Axis, base);
}

TDV4 Tst_ZelvoIPR::Pos2ZV(const TDV4& Pos) {
  TDV4 r{};
  for (int a = 1; a <= 4; ++a) r.a1[a - 1] = Axis2ZV(a, Pos.a1[a - 1]);
  return r;
}

TDV4 Tst_ZelvoIPR::ZV2Pos(const TDV4& Pos) {
  TDV4 r{};
  for (int a = 1; a <= 4; ++a) r.a1[a - 1] = ZV2Axis(a, Pos.a1[a - 1]);
  return r;
}

TDV4 Tst_ZelvoIPR::Pos2ZVRel(const TDV4& Pos) {
  TDV4 r{};
  for (int a = 1; a <= 4; ++a) r.a1[a - 1] = Axis2ZVRel(a, Pos.a1[a - 1]);
  return r;
}

// ---------------------------------------------------------------------------
// Moves

void Tst_ZelvoIPR::Move(const TDV4& AVec, int32_t SingleAxis, bool Relative, bool Wait,
                        int32_t AxisCount) {
  TDV4 V = AVec;
  if (SingleAxis < 0) SingleAxis = 0;
  if (!CorrTblXY && SingleAxis > 4) return;
  TDV4 W = V;
  if (CorrTblXY && LinPCorrXY) {
    if (Relative) {
      for (int a = 0; a < Axes(); ++a) V.a1[a] += ActPos.a1[a];
      Relative = false;
    } else if (SingleAxis > 0) {
      for (int a = 1; a <= 4; ++a)
        if (a != SingleAxis) V.a1[a - 1] = ActPos.a1[a - 1];
    }
    W = V;
    TDV2 xy{};
    xy.x = W.x;
    xy.y = W.y;
    LinPCorrXY->GetCorrPos(xy);  // outside the grid: a notice, and the target uncorrected
    W.x = xy.x;
    W.y = xy.y;
    SingleAxis = 0;
  }
  // The values on the wire, checked before anything is sent: a target, a
  // correction or a factor that gives no finite number is refused.
  const int count = std::min(Axes(), AxisCount);
  TDV4 Z{};
  if (SingleAxis == 0) {
    Z = Relative ? Pos2ZVRel(W) : Pos2ZV(W);
    for (int a = 0; a < count; ++a) RequireFinite(Z.a1[a]);
  } else {
    const double w = W.a1[SingleAxis - 1];
    Z.a1[SingleAxis - 1] = Relative ? Axis2ZVRel(SingleAxis, w) : Axis2ZV(SingleAxis, w);
    RequireFinite(Z.a1[SingleAxis - 1]);
  }

  BeginMove(Wait);

  if (SingleAxis == 0) {
    std::string s = Relative ? "!mor" : "!moa";
    for (int a = 1; a <= count; ++a) s += ' ' + PosText(a, Z.a1[a - 1]);
    SendLine(s + kCR, Wait);
  } else {
    char L;
    AxisToLetter(SingleAxis, L);
    SendLine(std::string(Relative ? "!mor " : "!moa ") + L + ' ' + PosText(SingleAxis, Z.a1[SingleAxis - 1]) + kCR,
             Wait);
  }

  if (Wait) CheckPosReply(WaitPosLine(toMove));

  if (SingleAxis > 0) {
    double& p = ActPos.a1[SingleAxis - 1];
    p = Relative ? p + V.a1[SingleAxis - 1] : V.a1[SingleAxis - 1];
  } else {
    for (int a = 0; a < 4; ++a) ActPos.a1[a] = Relative ? ActPos.a1[a] + V.a1[a] : V.a1[a];
  }
}

void Tst_ZelvoIPR::MoveTVRO(const TDV4& AVec, int32_t SingleAxis, bool Relative, bool Wait,
                            int32_t AxisCount) {
#if defined(ZELVO_BUILD32)
  // The output axes' controller sends no position status for them here: the
  // wait asks for the outputs' status until it is no longer "M" (moving), at
  // most toMove ms.
  const bool waitPos = false;
#else
  const bool waitPos = Wait;
  if (Wait) {
    SetTvrAutoStatus(1);
    Io().InitWaitPosCmd();
  } else {
    SetTvrAutoStatus(0);
  }
#endif
  if (SingleAxis <= 0) {
    SendKeyVectorTVRO(Relative ? "tvromor" : "tvromoa", AVec, AxisCount, waitPos);
  } else {
    char L;
    if (!AxisToLetter(SingleAxis, L)) return;
    RequireFinite(AVec.a1[SingleAxis - 1]);
    SendLine(std::string(Relative ? "!tvromor " : "!tvromoa ") + L + ' ' +
                 ExtToStr43(AVec.a1[SingleAxis - 1]) + kCR,
             waitPos);
  }
  if (!Wait) return;
#if defined(ZELVO_BUILD32)
  // The 32-bit library polls the axes' status instead of waiting for the
  // status line; a move still running when the move time is up ends the wait
  // without an error there, and hosts of that library rely on it.
  const uint32_t start = platform::TickCount();
  for (;;) {
    std::string status = GetStatusTVRO();
    while (!status.empty() && (status.back() == '\r' || status.back() == '\n')) status.pop_back();
    if (status != "M" || platform::TicksSince(start) >= toMove) return;
  }
#else
  WaitPosLine(toMove);
#endif
}

namespace {
TDV4 OnAxis(int32_t Axis, double Value) {
  TDV4 v{};
  v.a1[Axis - 1] = Value;
  return v;
}
}  // namespace

void Tst_ZelvoIPR::PosAbs(const TDV4& Pos, bool Wait) { Move(Pos, 0, false, Wait, 4); }
void Tst_ZelvoIPR::PosRel(const TDV4& Pos, bool Wait) { Move(Pos, 0, true, Wait, 4); }

// An axis number outside 1..4 moves nothing: passed on as it is, 0 would make
// it a move of every axis to the zero vector.
void Tst_ZelvoIPR::PosAbsSingleAxis(int32_t Axis, double Value, bool Wait) {
  if (Axis >= 1 && Axis <= 4) Move(OnAxis(Axis, Value), Axis, false, Wait, 4);
}
void Tst_ZelvoIPR::PosRelSingleAxis(int32_t Axis, double Value, bool Wait) {
  if (Axis >= 1 && Axis <= 4) Move(OnAxis(Axis, Value), Axis, true, Wait, 4);
}
void Tst_ZelvoIPR::PosAbsTVRO(const TDV4& Pos, bool Wait) { MoveTVRO(Pos, 0, false, Wait, 4); }
void Tst_ZelvoIPR::PosRelTVRO(const TDV4& Pos, bool Wait) { MoveTVRO(Pos, 0, true, Wait, 4); }
void Tst_ZelvoIPR::PosAbsTVROSingleAxis(int32_t Axis, double Value, bool Wait) {
  if (Axis >= 1 && Axis <= 4) MoveTVRO(OnAxis(Axis, Value), Axis, false, Wait, 4);
}
void Tst_ZelvoIPR::PosRelTVROSingleAxis(int32_t Axis, double Value, bool Wait) {
  if (Axis >= 1 && Axis <= 4) MoveTVRO(OnAxis(Axis, Value), Axis, true, Wait, 4);
}

void Tst_ZelvoIPR::PosRelShort() {
  SetAutoStatus(3);
  SetReadTimeout(toMove);
  SendLine("m\r");
  ReadReport();
}

// The automatic status mode stays as it is; the wait is armed before the
// line goes out, so the status line that ends the sequence reaches it.
void Tst_ZelvoIPR::MSS(int32_t nMode, bool Wait) {
  if (Wait) Io().InitWaitPosCmd();
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine("!mss " + numtext::Int(nMode) + kCR, false);
  if (!Wait) return;
  CheckPosReply(WaitPosLine(toMove));
  ActPos = GetPos();
}

void Tst_ZelvoIPR::SetInputTrigMove(int32_t Mode, bool Wait) {
  if (Mode == 0) {
    // Switched off: no move follows, the automatic status stays.
    Wait = false;
    SetReadTimeout(static_cast<uint32_t>(toRead));
  } else {
    BeginMove(Wait);
  }
  SendLine("!itm " + numtext::Int(Mode) + kCR);
  if (Wait) CheckPosReply(WaitPosLine(kInputTrigMoveTimeout));
}

int32_t Tst_ZelvoIPR::GetInputTrigMove() { return QueryInt("itm"); }

// ---------------------------------------------------------------------------
// Automatic status

void Tst_ZelvoIPR::SetAutoStatus(int32_t Value) {
  if (Value == AutoStatus) return;
  SendLine("!autostatus " + numtext::Int(Value) + kCR);
  AutoStatus = Value;
}

int32_t Tst_ZelvoIPR::GetAutoStatus() {
  if (AutoStatus >= 0) return AutoStatus;
  return numtext::ParseInt(AskTrimmedTimeoutAfter("autostatus"));
}

void Tst_ZelvoIPR::SetTvrAutoStatus(int32_t Value) {
  if (Value == TvrAutoStatus) return;
  SendLine("!tvroautostatus " + numtext::Int(Value) + kCR);
  TvrAutoStatus = Value;
}

int32_t Tst_ZelvoIPR::GetTvrAutoStatus() {
  if (TvrAutoStatus >= 0) return TvrAutoStatus;
  return numtext::ParseInt(AskTrimmedTimeoutAfter("tvroautostatus"));
}

// ---------------------------------------------------------------------------
// Calibration and range measurement

struct Tst_ZelvoIPR::RunKind {
  const char* command;  // "!cal" / "!rm"
  char letter;          // the letter of a finished axis
  const char* failText;
  bool calibration;
};

const Tst_ZelvoIPR::RunKind Tst_ZelvoIPR::kCalibration{"!cal", 'A', "No calibration message AnsiString: ",
                                                       true};
const Tst_ZelvoIPR::RunKind Tst_ZelvoIPR::kRangeMeasure{"!rm", 'D', "No rmeasure message AnsiString: ",
                                                        false};

// "?statuslimit" holds groups of n letters for n axes: "A" in the first group
// for each calibrated axis, "D" in the second for each measured one.  True
// when every active axis shows the letter in the group; false for a reply
// too short to hold one group per axis.
bool Tst_ZelvoIPR::ActiveAxesShow(char letter, size_t group) {
  int32_t active = 0;
  GetActiveAxes(active);
  const std::string s = GetStatusLimit();
  const size_t n = s.size() / 4;
  if (n == 0) return false;
  for (size_t k = 1; k <= n && k <= 31; ++k)
    if (((active >> (k - 1)) & 1) && s[group * n + k - 1] != letter) return false;
  return true;
}

bool Tst_ZelvoIPR::CalibrationRequired() { return !ActiveAxesShow('A', 0); }
bool Tst_ZelvoIPR::RangeMeasured() { return ActiveAxesShow('D', 1); }

void Tst_ZelvoIPR::RunWithFlags(const RunKind& kind, bool IfRequired, int32_t Flags) {
  if (IfRequired && !(kind.calibration ? CalibrationRequired() : !RangeMeasured())) return;
  SetAutoStatus(1);
  SetReadTimeout(static_cast<uint32_t>(toCalibrate));
  SendLine(std::string(kind.command) + kCR);
  std::string r = ReadReport();
  CheckAxisLetters(r, Flags);
  if (ReplyHasLetter(r, kind.letter)) return;
  r = ReadReport();
  CheckAxisLetters(r, Flags);
  if (!ReplyHasLetter(r, kind.letter)) throw EReadIFACE(kind.failText + r + "!!");
}

void Tst_ZelvoIPR::RunOnActive(const RunKind& kind, bool IfRequired) {
  if (IfRequired && !(kind.calibration ? CalibrationRequired() : !RangeMeasured())) return;
  int32_t active = 0;
  GetActiveAxes(active);
  RunWithFlags(kind, IfRequired, active);
}

void Tst_ZelvoIPR::RunEx(const RunKind& kind, int32_t Flags) {
  if (Flags == 0) return;
#if defined(ZELVO_BUILD32)
  // One axis only; no flag or several do nothing.
  if (Flags != 1 && Flags != 2 && Flags != 4 && Flags != 8) return;
  char L;
  AxisToLetter(Flags == 1 ? 1 : Flags == 2 ? 2 : Flags == 4 ? 3 : 4, L);
  RunAllOrOne(kind, false, std::string(1, ' ') + L);
#else
  if (Flags == 1 || Flags == 2 || Flags == 4 || Flags == 8) {
    const int32_t axis = Flags == 1 ? 1 : Flags == 2 ? 2 : Flags == 4 ? 3 : 4;
    char L;
    AxisToLetter(axis, L);
    SetAutoStatus(1);
    SetReadTimeout(static_cast<uint32_t>(toCalibrate));
    SendLine(std::string(kind.command) + ' ' + L + kCR);
    std::string r = ReadReport();
    CheckAxisLetters(r, Flags);
    if (ReplyHasLetter(r, kind.letter)) return;
    r = ReadReport();
    // The second calibration reply is checked on every axis, the second range
    // measurement reply on the chosen one.
    if (kind.calibration) CheckPosReply(r);
    else CheckAxisLetters(r, Flags);
    if (!ReplyHasLetter(r, kind.letter)) throw EReadIFACE(kind.failText + r + "!!");
    return;
  }
  int32_t active = 0;
  GetActiveAxes(active);
  const int32_t chosen = Flags & active;
  const bool narrowed = chosen != active;
  if (narrowed) SetActiveAxes(chosen);
  try {
    if (kind.calibration) RunWithFlags(kind, false, chosen);
    else RMeasure(false);
  } catch (...) {
    if (narrowed) SetActiveAxes(active);
    throw;
  }
  if (narrowed) SetActiveAxes(active);
#endif
}

#if defined(ZELVO_BUILD32)
// The 32-bit build runs on all axes at once ("!cal") or on exactly one
// ("!cal x"), and checks every axis's letter in both replies.
void Tst_ZelvoIPR::RunAllOrOne(const RunKind& kind, bool IfRequired, std::string_view axis) {
  if (IfRequired && !(kind.calibration ? CalibrationRequired() : !RangeMeasured())) return;
  SetAutoStatus(1);
  SetReadTimeout(static_cast<uint32_t>(toCalibrate));
  SendLine(std::string(kind.command) + std::string(axis) + kCR);
  std::string r = ReadReport();
  CheckPosReply(r);
  if (ReplyHasLetter(r, kind.letter)) return;
  r = ReadReport();
  CheckPosReply(r);
  if (!ReplyHasLetter(r, kind.letter)) throw EReadIFACE(kind.failText + r + "!!");
}

void Tst_ZelvoIPR::Calibrate(bool IfRequired) { RunAllOrOne(kCalibration, IfRequired, ""); }
void Tst_ZelvoIPR::RMeasure(bool IfRequired) { RunAllOrOne(kRangeMeasure, IfRequired, ""); }
#else
void Tst_ZelvoIPR::Calibrate(bool IfRequired) { RunOnActive(kCalibration, IfRequired); }
void Tst_ZelvoIPR::RMeasure(bool IfRequired) { RunOnActive(kRangeMeasure, IfRequired); }
#endif
void Tst_ZelvoIPR::CalibrateWithFlags(bool IfRequired, int32_t Flags) {
  RunWithFlags(kCalibration, IfRequired, Flags);
}
void Tst_ZelvoIPR::RMeasureWithFlags(bool IfRequired, int32_t Flags) {
  RunWithFlags(kRangeMeasure, IfRequired, Flags);
}
void Tst_ZelvoIPR::CalibrateEx(int32_t Flags) { RunEx(kCalibration, Flags); }
#if defined(ZELVO_BUILD32)
void Tst_ZelvoIPR::SetTrigCount(int32_t Value) { SendLine("!trigcount " + numtext::Int(Value) + kCR); }
#endif
void Tst_ZelvoIPR::RMeasureEx(int32_t Flags) { RunEx(kRangeMeasure, Flags); }

// ---------------------------------------------------------------------------
// Waiting for the axes to stop

void Tst_ZelvoIPR::CheckWaitStopStatus(std::string_view status) {
  auto has = [&](char c) { return status.find(c) != std::string_view::npos; };
  if (has('F')) {
    const int32_t n = GetError();
    std::string msg;
    switch (n) {
      case 14: case 32: msg = GetLanguageErrorText(n, ControllerErrorDefault(n)); break;
      case 27: msg = GetLanguageErrorText(27, leStopActive.Default); break;
      case 11: case 12: msg = GetLanguageText(ltZelvoErrorMsg) + ' ' + GetLanguageErrorText(n, ""); break;
      default: msg = GetLanguageText(ltZelvoErrorMsgBlank) + ' ' + GetLanguageErrorText(n, "");
    }
    throw EZVCmdError(msg, static_cast<int32_t>(kZvErrController + int64_t{n}));
  }
  if (has('T')) throw EZVCmdError(ZvErrorText(kZvErrMoveTimeout), kZvErrMoveTimeout);
  if (has('S')) throw EZVCmdError(ZvErrorText(kZvErrLimitSwitch), kZvErrLimitSwitch);
  if (has('E')) throw EZVCmdError(ZvErrorText(kZvErrCalibError), kZvErrCalibError);
}

// Polls "?statusaxis" until the axes of Flags rest.  Without a time-out of its
// own the move time-out bounds it, and an abort ends it between two polls as
// well as during one.  "J" is not an error here.
bool Tst_ZelvoIPR::WaitForAxisStop(int32_t Flags, int32_t ATimeout) {
  const uint32_t bound = ATimeout > 0 ? static_cast<uint32_t>(ATimeout) : toMove;
  const uint32_t start = platform::TickCount();
  const uint32_t aborts = abortCount_.load(std::memory_order_acquire);
  const int32_t all = (1 << Axes()) - 1;
  for (;;) {
    std::string s;
    try {
      s = GetStatusAxis();
    } catch (const EAbort&) {
      throw;
    } catch (...) {
      if (!FCommandRetry) throw;
      s = GetStatusAxis();
    }
    CheckWaitStopStatus(s);
    if ((Flags & RestMask(s, Axes())) == (Flags & all)) return true;
    if (platform::TicksSince(start) >= bound) return false;
    if (IFACE && IFACE->WaitForPosCmdProc) IFACE->WaitForPosCmdProc();
    if (abortCount_.load(std::memory_order_acquire) != aborts) throw EAbort("Operation aborted");
  }
}

// ---------------------------------------------------------------------------
// Status and positions

std::string Tst_ZelvoIPR::GetStatusAxis() { return AskStatusTimeoutAfter("statusaxis"); }
std::string Tst_ZelvoIPR::GetStatusLimit() { return AskStatusTimeoutAfter("statuslimit"); }

std::string Tst_ZelvoIPR::GetStatusTVRO() {
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine("?tvrostatus\r");
  return ReadStatusLine();
}

// A position word that is missing or no number is a conversion error: the
// position of an axis is never made up.
TDV4 Tst_ZelvoIPR::GetPos() {
  const std::string reply = AskTrimmed("pos");
  TDV4 r{};
  for (int a = 1; a <= Axes(); ++a) r.a1[a - 1] = ZV2Axis(a, numtext::ParseFloat(GetAnswerWord(reply, a - 1)));
  if (!CorrTblXY) ActPos = r;
  return r;
}

TDV4 Tst_ZelvoIPR::GetPosTVRO() {
  const std::string reply = AskTrimmed("tvropos");
  TDV4 r{};
  for (int a = 0; a < OutAxes(); ++a) r.a1[a] = numtext::ParseFloat(GetAnswerWord(reply, a));
  return r;
}

double Tst_ZelvoIPR::GetPosSingleAxis(int32_t Axis) {
  char L;
  if (!AxisToLetter(Axis, L)) return 0.0;
  const double v = numtext::ParseFloat(AskTrimmed(std::string("pos ") + L));
  if (CorrTblXY) return 0.0;
  const double r = ZV2Axis(Axis, v);
  ActPos.a1[Axis - 1] = r;
  return r;
}

TDV4 Tst_ZelvoIPR::GetPosEx(bool Encoder) {
  SetEncoderPosition(Encoder);
  return GetPos();
}

void Tst_ZelvoIPR::SetPos(const TDV4& Pos) { SendKeyVector("pos", Pos2ZV(Pos), 4); }

void Tst_ZelvoIPR::SetPosTVRO(const TDV4& Pos) { SendKeyVectorTVRO("tvropos", Pos2ZV(Pos), 4, false); }

void Tst_ZelvoIPR::ClearPos(int32_t Flags) {
  for (int a = 1; a <= Axes(); ++a) {
    char L;
    if (((Flags >> (a - 1)) & 1) && AxisToLetter(a, L)) SendLine(std::string("!clearpos ") + L + kCR);
  }
}

// ---------------------------------------------------------------------------
// Stop and abort

void Tst_ZelvoIPR::SendAbortFlag() { SendLine("a\r"); }

// Called from the caller's thread: the interface pointer is read once.
void Tst_ZelvoIPR::SetAbortFlag() {
  abortCount_.fetch_add(1, std::memory_order_acq_rel);
  if (TIFACE_GER* io = IFACE) io->SetAbortFlag(true);
}

bool Tst_ZelvoIPR::AbortEnable(bool flag) {
  TIFACE_GER* io = IFACE;
  return io ? io->AbortEnable(flag) : true;
}

// ---------------------------------------------------------------------------
// Joystick and handwheel

void Tst_ZelvoIPR::SetJoystick(int32_t Mode) {
  const std::string J = AskTrimmedTimeoutAfter("joy");
  if (Mode == 0 && J == "0") return;
  if (J == "M") throw EZVCmdError(ZvErrorText(kZvErrJoystickByHand), kZvErrJoystickByHand);
  if (GetStatusAxis().find('M') != std::string::npos)
    throw EZVCmdError(ZvErrorText(kZvErrJoystickWhileMove), kZvErrJoystickWhileMove);
  if (Mode != 0) {
    if (GetStatus().find("OK") != std::string::npos) {
      SetReadTimeout(kJoystickOnTimeout);
      SendLine("!joy " + numtext::Int(Mode) + kCR);
    }
    return;
  }
  bool encoder = false;
  try {
    encoder = GetEncoderPosition();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    encoder = false;
  }
  SetReadTimeout(toMove);
  SetAutoStatus(1);
  Io().InitWaitPosCmd();
  SendLine("!joy 0\r");
  CheckPosReply(WaitPosLine(toMove));
  if (encoder) SetEncoderPosition(true);
}

int32_t Tst_ZelvoIPR::GetJoystick() {
  const std::string J = AskTrimmedTimeoutAfter("joy");
  return J == "M" ? 6 : numtext::ParseInt(J);
}

void Tst_ZelvoIPR::SetDigJoyOff() {
  SendLine("!speed 0 0 0 0\r");
  const int32_t A = GetAutoStatus();
  if (A > 0) Io().InitWaitPosCmd();
  SendLine("!speed 0\r");
  if (A > 0) CheckPosReply(WaitPosLine(toMove));
}

void Tst_ZelvoIPR::SetHandWheel(int32_t Mode) {
  if (Mode == 0) SetAutoStatus(1);
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine("!hw " + numtext::Int(Mode) + kCR);
  if (Mode == 0) ReadReport();
}

int32_t Tst_ZelvoIPR::GetHandWheel() { return QueryInt("hw"); }

// ---------------------------------------------------------------------------
// Position correction

void Tst_ZelvoIPR::SetCorrTblOn(const std::string& Name) {
  SetCorrTblOff();
  // Against the current folder of now, so the table read and the name its
  // messages give are the same file whatever the folder is later.
  const std::string full = platform::AbsolutePath(Name);
  const std::string FileName = full.empty() ? Name : full;
  std::string bytes;
  if (!platform::ReadRegularFile(FileName, bytes)) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return;  // no such file: no correction, no error
    // A table the host named but that cannot be read must not pass for one
    // that switched the correction on.
    throw Exception("Correction table " + FileName + ": " + std::generic_category().message(err));
  }
  const platform::ProfileText file = platform::ProfileText::FromBytes(bytes);
  int32_t xy = 0;
  if (platform::ParseProfileInteger(file.Value("Options", "CorrectionXY", ""), xy) && xy != 0) {
    LinPCorrXY = std::make_unique<TLinPCorrXY>(file, FileName);
    LinPCorrXY->OnNotice = [this](const std::string& text) {
      if (OnNotice) OnNotice(text);
    };
    CorrTblXY = true;
  } else {
    SplCorr = std::make_unique<TSplCorr>(file);
    CorrTbl = true;
  }
}

void Tst_ZelvoIPR::SetCorrTblOff() {
  SplCorr.reset();
  CorrTbl = false;
  LinPCorrXY.reset();
  CorrTblXY = false;
}
