/*
 * Turns calls into text lines for the controller: a leading "!" sets or starts something, a
 * leading "?" asks, and a single axis is named by its letter. MoveSel sends a move for selected
 * axes and may wait for its reply, while the polled moves send their line and then let PolledMove
 * ask for the axis status until rest is reported. Pauses in PolledMove and ValidConfig watch an
 * abort counter under pauseLock_, so SetAbortFlag on another thread cuts them short.
 * GetControlPars fills one structure through the getters and queries, with a feature mask choosing
 * its optional parts.
 */
#include "commandsets/St_ZlvPP.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "commandsets/ZelvoDefPars.h"
#include "common/BuildProfile.h"
#include "common/Exceptions.h"
#include "common/NumberText.h"
#include "interfaces/if_Ger.h"
#include "interfaces/if_RS232t.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kCR = "\r";
constexpr int32_t kLimitPositions = 1000;
constexpr int32_t kLimitIndex = 1000000;
constexpr int32_t kLimitAxisValues = 50000000;
constexpr int32_t kLimitStatus = 2000000000;

// Starts from a blank so the result is defined even if no letter is written; the callers here pass
// a + 1 for axes below Axes().
char Letter(int32_t axis) {
  char L = ' ';
  AxisToLetter(axis, L);
  return L;
}

// A controller's number rounded to an integer; one that an integer cannot
// hold is a bad reply, not a value.
int32_t RoundToInt(double v) {
  const double r = numtext::RoundHalfToEven(v);
  // The range test is negated so that NaN, for which both comparisons are false, is rejected
  // together with values that are too large; the cast below would be undefined for either.
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    throw EConvertError("'" + numtext::General(v) + "' is not a valid integer value");
  return static_cast<int32_t>(r);
}

}  // namespace

TSt_ZelvoPP::TSt_ZelvoPP(TZelvoGer* AControl) : Tst_ZelvoIPR(AControl) {}

// ---------------------------------------------------------------------------
// Start and numbers

void TSt_ZelvoPP::InitStrg(uint8_t AAnzAchsen) {
  SendLine(std::string("!errorchannel 0") + kCR);
  // The RS232 wait time is put back after the version query, so the base start-up runs with the
  // value set beforehand, whatever the query does to it.
  const uint32_t before = Io().ReadWaitTimeRS232;
  (void)GetVersionStrInfo();
  Io().ReadWaitTimeRS232 = before;
  Tst_ZelvoIPR::InitStrg(AAnzAchsen);
}

std::string TSt_ZelvoPP::ExtToStr44(double e) { return ExtToStrF(e, 4); }

// Nothing is sent here: the flag only makes later velocity and acceleration setters repeat their
// value under further keys. Values set before the switch are not sent again, so set it before the
// speeds.
void TSt_ZelvoPP::UseOldCommandset(bool Value) { fAlterBefehlssatz = Value; }

// ---------------------------------------------------------------------------
// Velocity and acceleration

void TSt_ZelvoPP::SetVel(const TDV4& Vel) {
  SendKeyVector("vel", Vel, 4);
  if (fAlterBefehlssatz) SendKeyVector("calibrmvel", Vel, 4);
}

// An axis without a letter is dropped silently, before the value is looked at. The number text is
// built once, so both lines carry the same digits.
void TSt_ZelvoPP::SetVelSingleAxis(int32_t Axis, double Vel) {
  char L;
  if (!AxisToLetter(Axis, L)) return;
  RequireFinite(Vel);
  const std::string n = ExtToStr44(Vel);
  SendLine(std::string("!vel ") + L + ' ' + n + kCR);
  if (fAlterBefehlssatz) SendLine(std::string("!calibrmvel ") + L + ' ' + n + kCR);
}

void TSt_ZelvoPP::SetAccel(const TDV4& Accel) {
  SendKeyVector("accel", Accel, 4);
  // With the flag set the deceleration is overwritten by the acceleration, so a caller who wants a
  // different one must call SetDecelSingleAxis after this, not before.
  if (fAlterBefehlssatz) {
    SendKeyVector("decel", Accel, 4);
    SendKeyVector("calibrmaccel", Accel, 4);
  }
}

void TSt_ZelvoPP::SetAccelSingleAxis(int32_t Axis, double Accel) {
  char L;
  if (!AxisToLetter(Axis, L)) return;
  RequireFinite(Accel);
  const std::string n = ExtToStr44(Accel);
  SendLine(std::string("!accel ") + L + ' ' + n + kCR);
  if (fAlterBefehlssatz) {
    SendLine(std::string("!decel ") + L + ' ' + n + kCR);
    SendLine(std::string("!calibrmaccel ") + L + ' ' + n + kCR);
  }
}

void TSt_ZelvoPP::SetDecelSingleAxis(int32_t Axis, double Value) {
  char L;
  if (!AxisToLetter(Axis, L)) return;
  RequireFinite(Value);
  SendLine(std::string("!decel ") + L + ' ' + ExtToStr44(Value) + kCR);
}

// ---------------------------------------------------------------------------
// Moves with an axis selection

void TSt_ZelvoPP::PosAbsSel(const TDV4& Pos, bool Wait, const TBOV4& AUsedAxis) {
  MoveSel(Pos, false, Wait, AUsedAxis, 4);
}

void TSt_ZelvoPP::PosRelSel(const TDV4& Pos, bool Wait, const TBOV4& AUsedAxis) {
  MoveSel(Pos, true, Wait, AUsedAxis, 4);
}

void TSt_ZelvoPP::MoveSel(const TDV4& Avec, bool Relative, bool Wait, const TBOV4& AUsedAxis, int32_t AxisCount) {
  // S is what gets corrected, converted and sent, W is what ActPos is updated from at the end, and
  // R tells whether the line goes out as a relative move. They start as the caller's request and
  // change only when the XY table applies.
  TDV4 W = Avec;
  TDV4 S = Avec;
  bool R = Relative;
  if (CorrTblXY && LinPCorrXY) {
    if (R) {
      // The grid knows absolute points only, so a relative move becomes an absolute target first:
      // from ActPos 10 a move by 5 is corrected as 15 and sent with !moa.
      for (int a = 0; a < Axes(); ++a) W.a1[a] = ActPos.a1[a] + W.a1[a];
      S = W;
      R = false;
    } else {
      W = ActPos;
    }
    TDV2 xy{};
    xy.x = S.x;
    xy.y = S.y;
    // A target outside the grid leaves xy as it was and the move goes out uncorrected, so the
    // result needs no test here. The other two axes do not pass through the grid.
    LinPCorrXY->GetCorrPos(xy);
    S.x = xy.x;
    S.y = xy.y;
  }
  const int count = std::min<int>(Axes(), AxisCount);
  // The conversion follows R and not the caller's Relative, because the table may have turned a
  // distance into a position above.
  const TDV4 C = R ? Pos2ZVRel(S) : Pos2ZV(S);
  // Checked before anything is sent: no word the controller cannot read.
  for (int a = 0; a < count; ++a)
    if (AUsedAxis[static_cast<size_t>(a)]) RequireFinite(C.a1[a]);

  BeginMove(Wait);
  std::string s = R ? "!mor" : "!moa";
  // An axis that is not selected still takes its place in the line as a star, since the words are
  // assigned by order: with X and Z chosen out of three axes the line holds X's position, a star
  // and Z's position.
  for (int a = 1; a <= count; ++a)
    s += AUsedAxis[static_cast<size_t>(a - 1)] ? ' ' + PosText(a, C.a1[a - 1]) : std::string(" *");
  SendLine(s + kCR, Wait);
  // The reply is read and checked before ActPos changes, so an exception from either call leaves
  // ActPos at its former value.
  if (Wait) CheckPosReply(WaitPosLine(toMove));

  if (R) {
    for (int a = 0; a < 4; ++a) ActPos.a1[a] += W.a1[a];
  } else {
    ActPos = W;
  }
}

// ---------------------------------------------------------------------------
// Polled moves

uint32_t TSt_ZelvoPP::Aborts() const {
  // PolledMove and ValidConfig take this count once as their baseline. An abort that falls between
  // two of their pauses is therefore still noticed by the next one.
  std::lock_guard<std::mutex> g(pauseLock_);
  return aborts_;
}

void TSt_ZelvoPP::SetAbortFlag() {
  {
    std::lock_guard<std::mutex> g(pauseLock_);
    // A counter needs no reset: an operation that starts later takes the new count as its baseline
    // and is not stopped by an old abort.
    ++aborts_;
  }
  // Notified after the lock is released, so the woken thread can take it at once.
  pauseCv_.notify_all();
  Tst_ZelvoIPR::SetAbortFlag();
}

void TSt_ZelvoPP::Pause(uint32_t ms, uint32_t baseline) {
  std::unique_lock<std::mutex> g(pauseLock_);
  // The condition is tested before sleeping, so an abort since the baseline ends even a pause of 0
  // ms with EAbort. It is tested again on each wake-up, so a spurious one does not end the pause
  // early.
  if (pauseCv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return aborts_ != baseline; }))
    throw EAbort("Operation aborted");
}

// Negative, infinite and NaN entries do not count: (-30, 5, 12, 0) gives 12, and a vector without
// a positive entry gives 0. The cap of 1.0e6 also keeps the callers' n * 400 at 400000000 or less,
// which fits 32 bits.
uint32_t TSt_ZelvoPP::LargestPositive(const TDV4& v) {
  double m = 0.0;
  for (double x : v.a1)
    if (std::isfinite(x) && x > m) m = x;
  // Far beyond any pause that makes sense; the move's bound ends it anyway.
  return static_cast<uint32_t>(std::min(numtext::RoundHalfToEven(m), 1.0e6));
}

// The result has exactly four characters: a shorter answer is padded with blanks, a longer one is
// cut.
std::string TSt_ZelvoPP::Feedback4(std::string answer) {
  TrimStr(answer);
  answer.resize(4, ' ');
  return answer;
}

// Expects the move line to have been sent already. It waits the first pause, then repeats poll
// pause and status query until an answer begins with '@'; that answer becomes Feedback. An abort
// or the time limit leaves by exception with Feedback unchanged.
void TSt_ZelvoPP::PolledMove(uint32_t firstPauseMs, uint32_t pollPauseMs, std::string& Feedback) {
  const uint32_t baseline = Aborts();
  const uint32_t start = platform::TickCount();
  // The move's own bound: a controller that never reports rest does not
  // hold the command thread for ever.
  const uint32_t bound = toMove;
  // No pause outlasts the bound, however far the move goes.
  auto pauseWithin = [&](uint32_t ms) {
    // With a bound of 10000 ms and 9700 ms gone, a pause of 500 ms is cut to 300. Past the bound
    // the pause is 0; without that case the unsigned subtraction would wrap to a huge wait.
    const uint32_t elapsed = platform::TicksSince(start);
    Pause(std::min(ms, elapsed < bound ? bound - elapsed : 0u), baseline);
  };
  pauseWithin(firstPauseMs);
  // Blanks make the first loop test fail to find '@', so a query is sent before any decision. The
  // test for an empty answer must stay ahead of answer[0].
  std::string answer(6, ' ');
  for (bool first = true; answer.empty() || answer[0] != '@'; first = false) {
    // The move is polled at least once, even when its pause used up the bound.
    if (!first && platform::TicksSince(start) > bound) throw EReadIFACE(rs232text::kReadTimeout);
    pauseWithin(pollPauseMs);
    SetReadTimeout(static_cast<uint32_t>(toRead));
    SendLine(std::string("?statusaxis") + kCR);
    answer = ReadStatusLine();
  }
  Feedback = Feedback4(answer);
  SetReadTimeout(static_cast<uint32_t>(toRead));
  (void)ReadReport();
}

// An absolute target does not tell how far the axes travel, so the pauses are fixed here and not
// scaled as in MoveRelV.
void TSt_ZelvoPP::MoveAbsV(const TDV4& value, std::string& Feedback) {
  SendKeyVector("moav", value, 4);
  PolledMove(1000, 500, Feedback);
}

void TSt_ZelvoPP::MoveRelV(const TDV4& value, std::string& Feedback) {
  SendKeyVector("morv", value, 4);
  // The pauses grow with the largest positive distance: 10 gives 4000 ms at first and 200 ms
  // before each query, so the first query goes out after 4200 ms. With no positive distance both
  // are 0 and the queries follow one another directly.
  const uint32_t n = LargestPositive(value);
  PolledMove(n * 400, n * 20, Feedback);
}

void TSt_ZelvoPP::MixedMoveAbs(const TDV4& value, std::string& Feedback) {
  SendKeyVector("mmoa", value, 4);
  PolledMove(1000, 500, Feedback);
}

void TSt_ZelvoPP::MixedMoveRel(const TDV4& value, std::string& Feedback) {
  SendKeyVector("mmor", value, 4);
  const uint32_t n = LargestPositive(value);
  PolledMove(n * 400, n * 20, Feedback);
}

void TSt_ZelvoPP::MoveTablePosAbs(const TIntArray4& position, std::string& Feedback) {
  SendKeyIntVector("mtpa", position, kLimitPositions);
  PolledMove(1000, 500, Feedback);
}

void TSt_ZelvoPP::MoveTablePosRel(const TIntArray4& position, std::string& Feedback) {
  SendKeyIntVector("mtpr", position, kLimitPositions);
  PolledMove(1000, 500, Feedback);
}

// Works like the table moves but accepts a larger range and polls at 200 ms intervals.
void TSt_ZelvoPP::MoveIndexTable(const TIntArray4& position, std::string& Feedback) {
  SendKeyIntVector("mita", position, kLimitIndex);
  PolledMove(1000, 200, Feedback);
}

// ---------------------------------------------------------------------------
// Configuration, limits, gear

void TSt_ZelvoPP::ValidConfig(int32_t AxisInt) {
  SendKeyAxisSel("validconfig", AxisInt);
  const uint32_t baseline = Aborts();
  const uint32_t start = platform::TickCount();
  SetReadTimeout(static_cast<uint32_t>(toRead));
  std::string answer;
  do {
    // A '0' anywhere in the answer means the configuration is not valid yet: "1 1 0" asks again,
    // while an answer without a '0', even an empty one, ends the loop.
    SendLine("?validconfig\r\n");
    answer = ReadLine();
    // Cuts at the first NUL; when there is none, find returns npos and substr keeps the whole
    // answer.
    answer = answer.substr(0, answer.find('\0'));
    if (answer.find('0') != std::string::npos) {
      Pause(300, baseline);
      // Still not valid when the controller's time is up: that is the
      // failure it is, not a silent success.
      if (platform::TicksSince(start) > validConfigMs_) throw EReadGaveUp(rs232text::kReadTimeout);
    }
  } while (answer.find('0') != std::string::npos);
  // The second phase waits until no 'K' is left in the axis status and has a time limit of its
  // own, so the whole call can last about twice validConfigMs_. Its pause follows each status
  // line, the last one too.
  const uint32_t restStart = platform::TickCount();
  do {
    SendLine("?statusaxis\r\n");
    answer = ReadStatusLine();
    Pause(50, baseline);
    if (answer.find('K') != std::string::npos && platform::TicksSince(restStart) > validConfigMs_)
      throw EReadGaveUp(rs232text::kReadTimeout);
  } while (answer.find('K') != std::string::npos);
}

void TSt_ZelvoPP::ValidPar(int32_t AxisInt) { SendKeyAxisSelAll("validpar", AxisInt); }

// Both limits are written only when the controller reports numbers: "-10 200" gives -10 and 200,
// and a missing word counts as 0. An axis without a letter returns 0 and an answer with "-.-"
// returns kNoLimits, both leaving the parameters as passed, so callers should preset them.
int32_t TSt_ZelvoPP::GetLimit(int32_t Axis, double& aMin, double& aMax) {
  char L;
  if (!AxisToLetter(Axis, L)) return 0;
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine(std::string("?lim ") + L + kCR);
  const std::string answer = ReadTrimmed();
  if (answer.find("-.-") != std::string::npos) return kNoLimits;
  const std::string lo = GetAnswerWord(answer, 0), hi = GetAnswerWord(answer, 1);
  aMin = lo.empty() ? 0.0 : numtext::ParseFloat(lo);
  aMax = hi.empty() ? 0.0 : numtext::ParseFloat(hi);
  return 0;
}

// The factor travels as a fraction over 100, so two decimals survive: 2.5 is sent as 250 / 100,
// and 0.333 as 33 / 100, which reads back as 0.33. The axes are checked in the loop before either
// line goes out, so a bad factor on a later axis leaves the controller's gear untouched.
void TSt_ZelvoPP::SetGear(const TDV4& Gear) {
  TIntArray4 num{}, den{};
  for (int a = 0; a < Axes(); ++a) {
    RequireFinite(Gear.a1[a]);
    const double n = numtext::RoundHalfToEven(Gear.a1[a] * 100.0);
    // The range must be tested on the double, because casting a value an int32_t cannot hold is
    // undefined.
    if (n > kLimitAxisValues || n < -2147483648.0) throw EWrongParaValue("");
    num[static_cast<size_t>(a)] = static_cast<int32_t>(n);
    den[static_cast<size_t>(a)] = 100;
  }
  SendKeyIntVector("gearnumerator", num, kLimitAxisValues);
  SendKeyIntVector("geardenominator", den, kLimitAxisValues);
}

TDV4 TSt_ZelvoPP::GetGear() {
  const TDV4 N = QueryVector("gearnumerator");
  const TDV4 D = QueryVector("geardenominator");
  TDV4 r{};
  // A denominator of 0, or one that is negative or tiny, yields a gear of 0 instead of a division.
  for (int a = 0; a < Axes(); ++a) r.a1[a] = D.a1[a] > 0.0001 ? N.a1[a] / D.a1[a] : 0.0;
  return r;
}

void TSt_ZelvoPP::SetMotorCurrent(const TDV4& MotorCurrent) { SendKeyVector("motorcurrent", MotorCurrent, 4); }

TDV4 TSt_ZelvoPP::GetMotorCurrent() { return QueryVector("motorcurrent"); }

void TSt_ZelvoPP::ConfigMaxAxes(int32_t nAxes) {
  // The count is set first and then read back; AnzAchsen changes only if the controller reports
  // the same number, so a refused request leaves the old count in force.
  SendLine("!configmaxaxis " + numtext::Int(nAxes) + kCR);
  // An axis count outside 1..4 is never taken over.
  if (QueryInt("configmaxaxis") == nAxes && nAxes >= 1 && nAxes <= 4) AnzAchsen = static_cast<uint8_t>(nAxes);
}

std::string TSt_ZelvoPP::GetSysStatus() {
  SendLine("?sysstatus\r\n");
  return ReadLine();
}

// ---------------------------------------------------------------------------
// I/O

void TSt_ZelvoPP::SetAusgang(uint16_t nr, bool value) {
  // The number is not rebased for the extended outputs: output 16 is sent as "!digoutext 16", not
  // as 0.
  SendLine(std::string(nr < 16 ? "!digout " : "!digoutext ") + numtext::Int(nr) + ' ' + FlagStr(value) + kCR);
}

void TSt_ZelvoPP::SetDigitalOutputs(uint32_t Value) {
  std::string s = "!digout *";
  // Bit 0 goes first, so a Value of 5 switches outputs 0 and 2 on and the other fourteen off. The
  // upper 16 bits are ignored.
  for (int bit = 0; bit < 16; ++bit) s += FlagStr((Value >> bit) & 1);
  SendLine(s + kCR);
}

void TSt_ZelvoPP::SetDigitalOutputsE(uint32_t Value) {
  std::string s = "!digoutext *";
  // The extended outputs are taken from the low 16 bits too, so a caller holding them in the upper
  // half must shift them down first.
  for (int bit = 0; bit < 16; ++bit) s += FlagStr((Value >> bit) & 1);
  SendLine(s + kCR);
}

// The controllers the 32-bit build serves have no extended inputs to ask for.
uint16_t TSt_ZelvoPP::GetDigitalInputsE() {
  if (!kBuild.extendedDigitalInputs) return 0;
  return ScanDigInMask(AskTrimmed("diginext"));
}

void TSt_ZelvoPP::SetEncoderPosition(bool Value) {
  // The same flag goes into the entries of all axes; there is no switch per axis here.
  TIntArray4 v;
  v.fill(Value ? 1 : 0);
  SendKeyIntVector("encpos", v, kLimitAxisValues);
}

bool TSt_ZelvoPP::GetEncoderPosition() {
  const TIntArray4 v = QueryIntVector("encpos");
  for (int a = 0; a < Axes(); ++a)
    if (v[static_cast<size_t>(a)] > 0) return true;
  return false;
}

void TSt_ZelvoPP::SetPowerAmplifier(bool Amplifier) {
  TIntArray4 v;
  v.fill(Amplifier ? 1 : 0);
  SendKeyIntVector("pa", v, kLimitAxisValues);
}

// One axis answering 0 is enough for false, the reverse of GetEncoderPosition, where one axis
// above 0 is enough for true. Answers of 1 1 0 thus read as off here but as on there.
bool TSt_ZelvoPP::GetPowerAmplifier() {
  const TIntArray4 v = QueryIntVector("pa");
  for (int a = 0; a < Axes(); ++a)
    if (v[static_cast<size_t>(a)] == 0) return false;
  return true;
}

#if defined(ZELVO_BUILD32)
// Axis, mode and signal go out as three separate lines; the last parameter is not sent.
void TSt_ZelvoPP::SetTriggerPar(int32_t Axis, int32_t Mode, int32_t Signal, double) {
  char L;
  if (!AxisToLetter(Axis, L)) return;
  SendLine(std::string("!triga ") + L + kCR);
  SendLine("!trigm " + numtext::Int(Mode) + kCR);
  SendLine("!trigs " + numtext::Int(Signal) + kCR);
}
#endif

// Modes are reduced to on and off: 2 sends the same line as 1, and a negative mode the same as 0.
void TSt_ZelvoPP::SetJoystick(int32_t Mode) { SendLine(Mode > 0 ? "!joy 1\r" : "!joy 0\r"); }

// ---------------------------------------------------------------------------
// Feedback texts

std::string TSt_ZelvoPP::FeedbackLine(size_t n) {
  SetReadTimeout(static_cast<uint32_t>(toRead));
  // Whatever its shape: a status line too.
  std::string answer;
  Io().ReadReply(answer, TReplyKind::AnyLine);
  TrimStr(answer);
  answer.resize(n, ' ');
  return answer;
}

void TSt_ZelvoPP::SetAutoKomm(std::string& Feedback) {
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine(std::string("!autokomm") + kCR);
  Feedback = FeedbackLine(4);
}

void TSt_ZelvoPP::SetMoveSeqStatus(int32_t status, std::string& Feedback) {
  // Any status but 1 sends nothing and just empties Feedback.
  if (status != 1) {
    Feedback.clear();
    return;
  }
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine("!mss " + ExtToStr44(1.0) + kCR);
  Feedback = FeedbackLine(4);
}

void TSt_ZelvoPP::SetDigInStatus(int32_t status, std::string& Feedback) {
  // The status is sent whatever its value, unlike in SetMoveSeqStatus, but a feedback line is
  // awaited after 1 and 2 only; otherwise Feedback comes back empty.
  SendKeyInt("diginstatus", status, kLimitStatus);
  if (status == 1 || status == 2) Feedback = FeedbackLine(40);
  else Feedback.clear();
}

void TSt_ZelvoPP::SetDigInExtStatus(int32_t status, std::string& Feedback) {
  SendKeyInt("diginextstatus", status, kLimitStatus);
  if (status == 1 || status == 2) Feedback = FeedbackLine(40);
  else Feedback.clear();
}

// ---------------------------------------------------------------------------
// Move-sequence variables

void TSt_ZelvoPP::SetMoveSeqVar(const TDV5& Variables) {
  // Checked in a loop of its own, so a bad last value cannot leave the earlier variables already
  // changed in the controller.
  for (double v : Variables) RequireFinite(v);
  // The letter at index k belongs to entry k, so the string must be as long as TDV5.
  static constexpr char kLetters[] = "abcde";
  for (size_t k = 0; k < Variables.size(); ++k)
    SendLine(std::string("!msv ") + kLetters[k] + ' ' + ExtToStr44(Variables[k]) + kCR);
}

TDV5 TSt_ZelvoPP::GetMoveSeqVar() {
  const std::string reply = AskTrimmed("msv");
  TDV5 v{};
  // One query returns the variables together, and the word order of the reply matches the letters
  // a to e used by SetMoveSeqVar.
  for (size_t k = 0; k < v.size(); ++k) v[k] = WordAsNumber(reply, static_cast<int>(k));
  return v;
}

// ---------------------------------------------------------------------------
// Interpreter settings the family lacks

void TSt_ZelvoPP::SetDelay(int32_t) {}
// The getters of this group answer a neutral value without a query, and the setters drop theirs,
// so a value set here cannot be read back.
int32_t TSt_ZelvoPP::GetDelay() { return 0; }
void TSt_ZelvoPP::SetJoystickFilter(bool) {}
void TSt_ZelvoPP::SetVelFac(const TDV4&) {}
void TSt_ZelvoPP::SetVelFacSingleAxis(int32_t, double) {}
// The neutral value of a factor is 1, not 0; entries beyond the axes in use stay 0.
TDV4 TSt_ZelvoPP::GetVelFac() {
  TDV4 v{};
  for (int a = 0; a < Axes(); ++a) v.a1[a] = 1.0;
  return v;
}
void TSt_ZelvoPP::SetCalibBackSpeed(int32_t) {}
int32_t TSt_ZelvoPP::GetCalibBackSpeed() { return 0; }
void TSt_ZelvoPP::SetRefSpeed(int32_t) {}
int32_t TSt_ZelvoPP::GetRefSpeed() { return 0; }
void TSt_ZelvoPP::SetController(const TIntArray4&) {}
TIntArray4 TSt_ZelvoPP::GetController() { return {}; }
void TSt_ZelvoPP::SetControllerSteps(const TDV4&) {}
TDV4 TSt_ZelvoPP::GetControllerSteps() { return {}; }
void TSt_ZelvoPP::SetControllerFactor(const TDV4&) {}
TDV4 TSt_ZelvoPP::GetControllerFactor() { return {}; }
void TSt_ZelvoPP::SetControllerTWDelay(int32_t) {}
int32_t TSt_ZelvoPP::GetControllerTWDelay() { return 0; }
void TSt_ZelvoPP::SetControllerTimeout(int32_t) {}
int32_t TSt_ZelvoPP::GetControllerTimeout() { return 0; }
void TSt_ZelvoPP::SetControllerFastMoveOn() {}
void TSt_ZelvoPP::SetControllerFastMoveOff() {}
bool TSt_ZelvoPP::GetControllerFastMove() { return false; }
void TSt_ZelvoPP::ClearCtrFastMoveCounter() {}
TIntArray4 TSt_ZelvoPP::GetCtrFastMoveCounter() { return {}; }
// Both parameters keep what the caller put into them, so they need a value beforehand.
void TSt_ZelvoPP::GetSnapshotPar(int32_t&, int32_t&) {}

// ---------------------------------------------------------------------------
// Configuration read-out

void TSt_ZelvoPP::GetControlPars(TZV_ControlPars& P) {
  // The version detail serves as a bit mask for the optional blocks at the end; a text that is no
  // integer counts as no features. Up to the switch polarities an error ends the read-out, leaving
  // P filled as far as it got.
  int32_t features = 0;
  if (!numtext::TryParseInt(GetVersionStrDet(), features)) features = 0;
  const int n = Axes();
  auto each = [&](auto&& fn) {
    for (int a = 0; a < n; ++a) fn(P.AxisPars[a], a);
  };
  const TIntArray4 active = QueryIntVector("axis");
  each([&](TZV_AxisPar& x, int a) { x.Active = active[static_cast<size_t>(a)] == 1; });
  const TDV4 pitch = QueryVector("pitch");
  each([&](TZV_AxisPar& x, int a) { x.Pitch = pitch.a1[a]; });
  const TDV4 current = GetMotorCurrent();
  each([&](TZV_AxisPar& x, int a) { x.MotorCurrent = current.a1[a]; });
  const TDV4 reduction = QueryVector("reduction");
  // The reduction is stored in hundredths: a reply of 0.5 becomes 50.
  each([&](TZV_AxisPar& x, int a) { x.CurrentReduction = RoundToInt(reduction.a1[a] * 100.0); });
  const TIntArray4 dims = GetDimensions();
  each([&](TZV_AxisPar& x, int a) { x.Dimension = static_cast<TZV_Dimension>(dims[static_cast<size_t>(a)] & 0xFF); });
  const TDV4 gear = GetGear();
  each([&](TZV_AxisPar& x, int a) { x.Gear = gear.a1[a]; });
  const TIntArray4 joydir = QueryIntVector("joydir");
  each([&](TZV_AxisPar& x, int a) { x.JoystickDir = joydir[static_cast<size_t>(a)]; });
  const TDV4 accel = QueryVector("accel");
  each([&](TZV_AxisPar& x, int a) { x.Accel = accel.a1[a]; });
  const TDV4 vel = QueryVector("vel");
  each([&](TZV_AxisPar& x, int a) { x.Vel = vel.a1[a]; });
  for (int a = 0; a < n; ++a) {
    TZV_AxisPar& x = P.AxisPars[a];
    // Preset from P because GetLimit leaves both alone when the controller has no limits; P then
    // keeps the values it came with.
    double lo = x.LimitMin, hi = x.LimitMax;
    (void)GetLimit(a + 1, lo, hi);
    x.LimitMin = lo;
    x.LimitMax = hi;
    const std::string L(1, Letter(a + 1));
    int32_t soft = QueryInt("limctr " + L);
    if (soft > 0) {
      // Asked only when limctr is above 0, so the result is 0 or less for no control, 1 for limctr
      // 1 with nosetlimit 0, and 2 when both are 1. The sum is formed in 64 bits so that an
      // overflow is seen before the cast.
      const int64_t sum = int64_t{soft} + QueryInt("nosetlimit " + L);
      if (sum > std::numeric_limits<int32_t>::max())
        throw EConvertError("'" + std::to_string(sum) + "' is not a valid integer value");
      soft = static_cast<int32_t>(sum);
    }
    x.SoftLimit = soft;
  }
  for (int a = 0; a < n; ++a) {
    const std::string L(1, Letter(a + 1));
    // The reply's words are taken in the order zero, reference and end switch, as in the polarity
    // query below.
    const TIntArray4 act = QueryIntVector("swact " + L);
    TZV_AxisPar& x = P.AxisPars[a];
    x.LimSw0.Active = static_cast<uint8_t>(act[0] & 0xFF);
    x.LimSwRef.Active = static_cast<uint8_t>(act[1] & 0xFF);
    x.LimSwEnd.Active = static_cast<uint8_t>(act[2] & 0xFF);
  }
  for (int a = 0; a < n; ++a) {
    const std::string L(1, Letter(a + 1));
    const TIntArray4 pol = QueryIntVector("swpol " + L);
    TZV_AxisPar& x = P.AxisPars[a];
    // Only the low byte decides: 0 is low and 1 to 255 are high, while 256 would count as low
    // again.
    auto level = [](int32_t v) { return (v & 0xFF) == 0 ? lspLow : lspHigh; };
    x.LimSw0.Polarity = level(pol[0]);
    x.LimSwRef.Polarity = level(pol[1]);
    x.LimSwEnd.Polarity = level(pol[2]);
  }
  // Handlers are tried in order, so EAbort has to come before Exception; otherwise an abort could
  // be swallowed here. On another error AxisDirection keeps its former value and the read-out goes
  // on.
  try {
    const TIntArray4 dir = QueryIntVector("axisdir");
    each([&](TZV_AxisPar& x, int a) { x.AxisDirection = dir[static_cast<size_t>(a)]; });
  } catch (const EAbort&) {
    throw;
  } catch (const Exception&) {
  }
  // Each optional step ends alone on an error; an abort ends the read-out.
  auto step = [](auto&& fn) {
    try {
      fn();
    } catch (const EAbort&) {
      throw;
    } catch (const Exception&) {
    }
  };
  // Any one of the four lowest bits is enough, so a mask of 4 asks for the encoder data just as 15
  // does.
  if (features & 0xF)
    step([&] {
      const TDV4 period = QueryVector("encperiod");
      each([&](TZV_AxisPar& x, int a) { x.EncoderPeriod = period.a1[a]; });
      const TIntArray4 ref = QueryIntVector("encref");
      each([&](TZV_AxisPar& x, int a) { x.EncoderRefSignal = static_cast<uint8_t>(ref[static_cast<size_t>(a)] & 0xFF); });
    });
  if (features & 0x2000)
    step([&] {
      P.Trigger = QueryInt("trig");
      // GetTriggerPar works on copies preset from P: if it raises, the four fields stay as they
      // were, though Trigger is already stored.
      int32_t axis = P.TriggerAxis, mode = P.TriggerMode, signal = P.TriggerSignal;
      double distance = P.TriggerDistance;
      GetTriggerPar(axis, mode, signal, distance);
      P.TriggerAxis = axis;
      P.TriggerMode = mode;
      P.TriggerSignal = signal;
      P.TriggerDistance = distance;
    });
  if (features & 0x800)
    step([&] {
      P.Snapshot = static_cast<uint8_t>(QueryInt("sns") & 0xFF);
      P.SnapshotAuto = static_cast<uint8_t>(QueryInt("snsm") & 0xFF);
    });
  if (features & 0x1000)
    step([&] {
      const TIntArray4 mode = QueryIntVector("tvr");
      // Stored before the factors are asked for, so the modes remain even when the second query
      // fails.
      each([&](TZV_AxisPar& x, int a) { x.TVRMode = mode[static_cast<size_t>(a)]; });
      const TDV4 factor = QueryVector("tvrf");
      each([&](TZV_AxisPar& x, int a) { x.FactorTVR = factor.a1[a]; });
    });
}
