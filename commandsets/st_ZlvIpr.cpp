// Framing, number texts, line builders, reply parsers and status checks of
// the interpreter command set.
#include "commandsets/st_ZlvIpr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "commandsets/LanguageTexts.h"
#include "common/BuildProfile.h"
#include "common/NumberText.h"
#include "common/ZvErrors.h"
#include "common/StrRoutines.h"
#include "interfaces/if_Ger.h"
#include "platform/Clock.h"

namespace {

constexpr char kCR = '\r';

// Folds only A to Z, so the result does not depend on the locale.
bool SameKeyNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// "ctrs" and "ctrf" answer with commas between their values.
std::string CommasAsBlanks(std::string_view key, std::string reply) {
  if (SameKeyNoCase(key, "ctrs") || SameKeyNoCase(key, "ctrf")) return ReplaceChar(reply, ',', ' ');
  return reply;
}

// The number of axis words a vector reply is read for.
TDV4 WordsAsVector(std::string_view reply, int count) {
  // Starts at zero, so axes beyond count read as 0. count must not exceed 4, the size of a1.
  TDV4 v{};
  for (int a = 0; a < count; ++a) v.a1[a] = WordAsNumber(reply, a);
  return v;
}

// Builds the start of a line, with '?' for a query and '!' for a setting. The CR is left to the
// caller, who may still append values.
std::string Line(char lead, std::string_view key) {
  std::string s;
  s.reserve(key.size() + 64);
  s.push_back(lead);
  s.append(key);
  return s;
}

// The scan shared by QueryIntVector and QueryIntList.  collapse: a run of
// blanks or tabs ends one word (otherwise every blank or tab does).
template <size_t N>
std::array<int32_t, N> ScanDigits(std::string_view reply, bool collapse) {
  std::array<int32_t, N> out{};
  if (reply.empty()) return out;
  // The last character is dropped without being looked at, so the reply must come untrimmed: "12
  // 34" without its CR would yield 12 and 3.
  const size_t end = reply.size() - 1;  // the last character is the CR
  size_t i = 0;
  for (size_t entry = 0; entry < N && i < end; ++entry) {
    int64_t value = 0;
    bool negative = false;
    bool digits = false;
    for (; i < end && reply[i] != ' ' && reply[i] != '\t'; ++i) {
      const char c = reply[i];
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        // Checked after each digit, which keeps the 64-bit value from overflowing on long input.
        // The bound is 2147483648, one above the positive maximum, because the sign is applied
        // later and -2147483648 is valid.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
          throw EConvertError("'" + std::string(reply.substr(0, end)) + "' is not a valid integer value");
        digits = true;
      } else if (c == '-' && !digits) {
        negative = true;
      }
    }
    if (negative) value = -value;
    // With the sign applied, a positive 2147483648, let through above, is refused here.
    if (value > std::numeric_limits<int32_t>::max())
      throw EConvertError("'" + std::string(reply.substr(0, end)) + "' is not a valid integer value");
    out[entry] = static_cast<int32_t>(value);
    if (i < end) ++i;  // the blank or tab
    // With "1  2" (two blanks) the values are 1 and 2 when collapsing; otherwise the second blank
    // ends an empty word and they are 1, 0 and 2.
    if (collapse)
      while (i < end && (reply[i] == ' ' || reply[i] == '\t')) ++i;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Axis letters

bool AxisToLetter(int32_t Axis, char& Letter) {
  static constexpr char kLetters[4] = {'x', 'y', 'z', 'a'};
  if (Axis < 1 || Axis > 4) {
    // SendKeyAxisInt and SendKeyAxisBool do not test the result, so Letter has to hold a defined
    // character here too.
    Letter = ' ';
    return false;
  }
  Letter = kLetters[Axis - 1];
  return true;
}

// Accepts lower case only; for any other character Axis becomes 0 and the result is false.
bool LetterToAxis(char Letter, int32_t& Axis) {
  switch (Letter) {
    case 'x': Axis = 1; return true;
    case 'y': Axis = 2; return true;
    case 'z': Axis = 3; return true;
    case 'a': Axis = 4; return true;
    default: Axis = 0; return false;
  }
}

// ---------------------------------------------------------------------------
// Construction and start

Tst_ZelvoIPR::Tst_ZelvoIPR(TZelvoGer* AControl) : Tst_ger(AControl) {
  StrgTyp = TStrgTyp::ZELVO44;
}

Tst_ZelvoIPR::~Tst_ZelvoIPR() = default;

// A controller never has more than four axes; larger counts would index past
// the four-value vectors.
void Tst_ZelvoIPR::InitStrg(uint8_t AAnzAchsen) {
  AnzAchsen = std::clamp<uint8_t>(AAnzAchsen, 1, 4);
  // -1 is neither of the modes 0 and 1 used here, so the remembered state cannot equal the 1
  // requested next.
  AutoStatus = -1;
  SetAutoStatus(1);
}

// Unlike InitStrg this allows 0; the TVRO senders then write a key without values.
void Tst_ZelvoIPR::InitTVRO(uint8_t AAnzOutAchsen) { AnzOutAchsen = std::min<uint8_t>(AAnzOutAchsen, 4); }

// Limited again on reading, so loops bounded by it stay within the four-value vectors whatever
// AnzAchsen holds.
int Tst_ZelvoIPR::Axes() const { return std::min<int>(AnzAchsen, 4); }
int Tst_ZelvoIPR::OutAxes() const { return std::min<int>(AnzOutAchsen, 4); }

void Tst_ZelvoIPR::EnableCommandRetry(bool AValue) { FCommandRetry = AValue; }

// ---------------------------------------------------------------------------
// The interface

TIFACE_GER& Tst_ZelvoIPR::Io() {
  // The send and read helpers below reach the interface through this check, so a missing one
  // raises EWriteIFACE instead of dereferencing null.
  if (IFACE == nullptr) throw EWriteIFACE("No interface");
  return *IFACE;
}

void Tst_ZelvoIPR::SetReadTimeout(uint32_t ms) { Io().ReadWaitTimeRS232 = ms; }

void Tst_ZelvoIPR::SendLine(const std::string& line, bool waitPos) { Io().WriteString(line, waitPos); }

std::string Tst_ZelvoIPR::ReadLine() {
  std::string s;
  Io().ReadString(s);
  return s;
}

std::string Tst_ZelvoIPR::ReadTrimmed() {
  std::string s = ReadLine();
  TrimStr(s);
  return s;
}

// Asks for a status answer explicitly, where ReadLine takes a plain string. WaitPosLine depends on
// this while a position line may still be under way.
std::string Tst_ZelvoIPR::ReadStatusLine() {
  std::string s;
  Io().ReadReply(s, TReplyKind::StatusAnswer);
  return s;
}

std::string Tst_ZelvoIPR::ReadReport() {
  std::string s;
  Io().ReadReply(s, TReplyKind::Report);
  return s;
}

std::string Tst_ZelvoIPR::AskTrimmed(std::string_view query) {
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine(Line('?', query) + kCR);
  return ReadTrimmed();
}

// The query goes out under the time-out left from before, and toRead applies to the reading only;
// AskTrimmed sets it before sending.
std::string Tst_ZelvoIPR::AskTrimmedTimeoutAfter(std::string_view query) {
  SendLine(Line('?', query) + kCR);
  SetReadTimeout(static_cast<uint32_t>(toRead));
  return ReadTrimmed();
}

std::string Tst_ZelvoIPR::AskStatusTimeoutAfter(std::string_view query) {
  SendLine(Line('?', query) + kCR);
  SetReadTimeout(static_cast<uint32_t>(toRead));
  std::string s = ReadStatusLine();
  TrimStr(s);
  return s;
}

std::string Tst_ZelvoIPR::WaitPosLine(uint32_t timeoutMs) {
  // Start of the budget that all later waits and queries in this method share.
  const uint32_t start = platform::TickCount();
  auto left = [&] {
    const uint32_t elapsed = platform::TicksSince(start);
    // Yields 0 once the time is used up; a plain unsigned subtraction of 5200 from 5000 would give
    // a huge wait.
    return elapsed < timeoutMs ? timeoutMs - elapsed : 0u;
  };
  SetReadTimeout(timeoutMs);
  std::string s;
  Io().WaitForPosCmd(s);
  // An earlier move ended as this one's line went out, and its end line may
  // have been on its way: the axes tell whether this move has ended (the
  // controller answers after it took the move's line).  The whole of it
  // stays within the move's own time-out.
  while (Io().PosLineInDoubt()) {
    if (left() > 0) {
      std::string letters;
      try {
        SendLine(Line('?', "statusaxis") + kCR);
        SetReadTimeout(std::min(static_cast<uint32_t>(toRead), left()));
        letters = ReadStatusLine();
      } catch (...) {
        // A failed query must end the position wait before the exception leaves, since the caller
        // gets no line to finish it with. The text is discarded.
        std::string ignored;
        Io().EndPosWait(ignored, false);
        throw;
      }
      // One 'M' among the letters means an axis is still moving, so "@M@" goes on waiting while
      // "@@@" ends the wait.
      if (letters.find('M') == std::string::npos) {
        Io().EndPosWait(s, true);
        break;
      }
    }
    // Out of time, the wait takes one last look.
    SetReadTimeout(left());
    Io().WaitForPosCmd(s);
  }
  return s;
}

// Call this before sending the move line: the wait has to be set up before the controller can
// report the end. Mode 1 goes with a move that is waited for, mode 0 with one that is not.
// WaitPosLine later collects the end line.
void Tst_ZelvoIPR::BeginMove(bool Wait) {
  if (Wait) {
    SetAutoStatus(1);
    Io().InitWaitPosCmd();
  } else {
    SetAutoStatus(0);
  }
  SetReadTimeout(static_cast<uint32_t>(toRead));
}

// ---------------------------------------------------------------------------
// Number texts

std::string Tst_ZelvoIPR::ExtToStr44(double e) { return ::ExtToStr44(e); }
std::string Tst_ZelvoIPR::ExtToStr43(double e) { return ::ExtToStr43(e); }
std::string Tst_ZelvoIPR::ExtToStrF(double e, int32_t nDigits) { return ::ExtToStrF(e, nDigits); }

// Raises EWrongParaValue for NaN and both infinities, which have no number text the line could
// carry.
void Tst_ZelvoIPR::RequireFinite(double v) {
  if (!std::isfinite(v)) throw EWrongParaValue("");
}

// Micro-steps go out whole, micrometres with one decimal, the rest with four;
// whole values always without decimals.
std::string Tst_ZelvoIPR::PosText(int32_t Axis, double value) {
  // Also the result for an axis outside 1 to 4, whose unit cannot be looked up.
  int decimals = 4;
  if (Axis >= 1 && Axis <= 4) {
    if (Units[Axis - 1] == suMicroSteps) decimals = 0;
    else if (Units[Axis - 1] == suUM) decimals = 1;
  }
  return ExtToStrF(value, decimals);
}

// ---------------------------------------------------------------------------
// Line builders

void Tst_ZelvoIPR::SendKeyVector(std::string_view key, const TDV4& V, int count) {
  const int n = std::min(Axes(), count);
  // All values are checked before the line is built, so a bad one stops the command as a whole.
  // Only the axes about to be sent are tested; a NaN in an unused entry does no harm.
  for (int a = 0; a < n; ++a) RequireFinite(V.a1[a]);
  std::string s = Line('!', key);
  for (int a = 0; a < n; ++a) s += ' ' + ExtToStr44(V.a1[a]);
  SendLine(s + kCR);
}

void Tst_ZelvoIPR::SendKeyVectorF(std::string_view key, const TDV4& V, int nDigits, int count) {
  const int n = std::min(Axes(), count);
  for (int a = 0; a < n; ++a) RequireFinite(V.a1[a]);
  std::string s = Line('!', key);
  for (int a = 0; a < n; ++a) s += ' ' + ExtToStrF(V.a1[a], nDigits);
  SendLine(s + kCR);
}

void Tst_ZelvoIPR::SendKeyVectorTVRO(std::string_view key, const TDV4& V, int count, bool waitPos) {
  // The count follows the outputs set by InitTVRO, not the controller's axes, so the two may
  // differ.
  const int n = std::min(OutAxes(), count);
  for (int a = 0; a < n; ++a) RequireFinite(V.a1[a]);
  std::string s = Line('!', key);
  for (int a = 0; a < n; ++a) s += ' ' + ExtToStr43(V.a1[a]);
  SendLine(s + kCR, waitPos);
}

// The 32-bit build has no wrong-value error: its values go out as given.
constexpr bool kValueLimits = kBuild.vectorValueLimits;

void Tst_ZelvoIPR::SendKeyIntVector(std::string_view key, const TIntArray4& V, int32_t max) {
  const int n = Axes();
  for (int a = 0; a < n; ++a)
    if (kValueLimits && V[a] > max) throw EWrongParaValue("");
  std::string s = Line('!', key);
  for (int a = 0; a < n; ++a) s += ' ' + numtext::Int(V[a]);
  SendLine(s + kCR);
}

void Tst_ZelvoIPR::SendKeyIntVectorTVRO(std::string_view key, const TIntArray4& V) {
  std::string s = Line('!', key);
  for (int a = 0; a < OutAxes(); ++a) s += ' ' + numtext::Int(V[a]);
  SendLine(s + kCR);
}

// Bit 0 belongs to x: mask 5 on three axes sets the flags of x and z and clears that of y. Bits
// beyond the axis count are ignored.
void Tst_ZelvoIPR::SendKeyAxisMask(std::string_view key, int32_t mask) {
  std::string s = Line('!', key);
  for (int a = 0; a < Axes(); ++a) s += ' ' + FlagStr((mask >> a) & 1);
  SendLine(s + kCR);
}

void Tst_ZelvoIPR::SendKeyDouble(std::string_view key, double value) {
  RequireFinite(value);
  SendLine(Line('!', key) + ' ' + ExtToStr44(value) + kCR);
}

void Tst_ZelvoIPR::SendKeyBool(std::string_view key, bool flag) {
  SendLine(Line('!', key) + ' ' + FlagStr(flag) + kCR);
}

void Tst_ZelvoIPR::SendKeyInt(std::string_view key, int32_t value, int32_t max) {
  if (kValueLimits && value > max) throw EWrongParaValue("");
  SendLine(Line('!', key) + ' ' + numtext::Int(value) + kCR);
}

void Tst_ZelvoIPR::SendKeyAxisInt(std::string_view key, int32_t axis, int32_t value,
                                  int32_t maxValue, int32_t maxAxis) {
  // The axis bound holds in each build, the value bound only where kValueLimits is set.
  if (axis > maxAxis || (kValueLimits && value > maxValue)) throw EWrongParaValue("");
  char L;
  AxisToLetter(axis, L);
  SendLine(Line('!', key) + ' ' + L + ' ' + numtext::Int(value) + kCR);
}

void Tst_ZelvoIPR::SendKeyAxisBool(std::string_view key, int32_t axis, bool flag, int32_t maxAxis) {
  if (axis > maxAxis) throw EWrongParaValue("");
  char L;
  AxisToLetter(axis, L);
  SendLine(Line('!', key) + ' ' + L + ' ' + FlagStr(flag) + kCR);
}

void Tst_ZelvoIPR::SendKeyByteVector(std::string_view key, const TBOV4& flags) {
  std::string s = Line('!', key);
  for (int a = 0; a < Axes(); ++a) s += ' ' + FlagStr(flags[a]);
  SendLine(s + kCR);
}

// 0 sends the key alone, 1 to 4 add the axis letter, and any other selection sends nothing.
void Tst_ZelvoIPR::SendKeyAxisSel(std::string_view key, int32_t sel) {
  char L;
  if (sel == 0) SendLine(Line('!', key) + kCR);
  else if (AxisToLetter(sel, L)) SendLine(Line('!', key) + ' ' + L + kCR);
}

void Tst_ZelvoIPR::SendKeyAxisSelAll(std::string_view key, int32_t sel) {
  char L;
  // Four flags go out here whatever the number of axes, unlike the vector senders.
  if (sel == 0) SendLine(Line('!', key) + " 1 1 1 1" + kCR);
  else if (AxisToLetter(sel, L)) SendLine(Line('!', key) + ' ' + L + kCR);
}

// Sends the bit pattern of the double instead of a decimal text, so no digit is lost to rounding:
// 2.0 becomes $4000000000000000. Non-finite values are not refused here.
void Tst_ZelvoIPR::SendKeyDoubleBits(std::string_view key, double value) {
  SendLine(Line('!', key) + " $" + numtext::Hex(std::bit_cast<uint64_t>(value), 16) + kCR);
}

void Tst_ZelvoIPR::SendDigOutMask(bool extended, uint16_t mask) {
  std::string s = extended ? "!edigout " : "!digout ";
  // The lowest bit goes first and the flags follow each other without blanks, the same order in
  // which ScanDigInMask reads the inputs.
  for (int bit = 0; bit < 16; ++bit) s += FlagStr((mask >> bit) & 1);
  SendLine(s + kCR);
}

void Tst_ZelvoIPR::SendDigFkt(int32_t Nr, std::string_view tail) {
  // Numbers from 16 up belong to the extended port, which counts from 0 again: Nr 18 becomes
  // "!edigfkt 2".
  std::string s = Nr > 15 ? "!edigfkt " + numtext::Int(int64_t{Nr} - 16) : "!digfkt " + numtext::Int(Nr);
  // Nothing is added after tail, so it must bring its leading blank and the closing CR.
  SendLine(s.append(tail));
}

// ---------------------------------------------------------------------------
// Reply parsers

int32_t Tst_ZelvoIPR::QueryInt(std::string_view key) { return numtext::ParseInt(AskTrimmed(key)); }

double Tst_ZelvoIPR::QueryDouble(std::string_view key) { return numtext::ParseFloat(AskTrimmed(key)); }

double WordAsNumber(std::string_view reply, int k) {
  const std::string w = GetAnswerWord(reply, k);
  // A missing word counts as 0, so a reply with fewer values than axes still fills the vector.
  return w.empty() ? 0.0 : numtext::ParseFloat(w);
}

double Tst_ZelvoIPR::QueryFirstDouble(std::string_view key) {
  std::string w = GetAnswerWord(CommasAsBlanks(key, AskTrimmed(key)), 0);
  return w.empty() ? 0.0 : numtext::ParseFloat(w);
}

TDV4 Tst_ZelvoIPR::QueryVector(std::string_view key) {
  return WordsAsVector(CommasAsBlanks(key, AskTrimmed(key)), Axes());
}

TDV4 Tst_ZelvoIPR::QueryVectorTVRO(std::string_view key) {
  return WordsAsVector(CommasAsBlanks(key, AskTrimmed(key)), OutAxes());
}

TIntArray4 Tst_ZelvoIPR::QueryIntVector(std::string_view key) {
  SendLine(Line('?', key) + kCR);
  SetReadTimeout(static_cast<uint32_t>(toRead));
  // Uses ReadLine and not ReadTrimmed because the scan takes the last character for the CR.
  return ScanIntVector(ReadLine());
}

TIntArray2 Tst_ZelvoIPR::QueryIntList(std::string_view key) {
  SendLine(Line('?', key) + kCR);
  SetReadTimeout(static_cast<uint32_t>(toRead));
  return ScanIntList(ReadLine());
}

TBOV4 Tst_ZelvoIPR::QueryBoolVector(std::string_view key, bool missingAreFalse) {
  const std::string reply = AskTrimmed(key);
  TBOV4 out{};
  // Reads four words whatever the number of axes; a reply for fewer axes therefore needs
  // missingAreFalse.
  for (int a = 0; a < 4; ++a) {
    const std::string w = GetAnswerWord(reply, a);
    bool b = false;
    // Without the flag, an empty word goes on to TryParseBool like any other.
    if (w.empty() && missingAreFalse) continue;
    if (!numtext::TryParseBool(w, b)) throw EConvertError("'" + w + "' is not a valid boolean value");
    out[a] = b;
  }
  return out;
}

// Looks at the first character only, so "12" gives 1. The time-out in force is left unchanged.
int32_t Tst_ZelvoIPR::QueryDigit(std::string_view key) {
  SendLine(Line('?', key) + kCR);
  const std::string reply = ReadLine();
  if (reply.empty() || reply[0] < '0' || reply[0] > '9')
    throw EConvertError("'" + reply.substr(0, 1) + "' is not a valid integer value");
  return reply[0] - '0';
}

double Tst_ZelvoIPR::QueryDoubleBits(std::string_view key) { return ScanDoubleBits(AskTrimmed(key)); }

std::string Tst_ZelvoIPR::QueryDigFkt(int32_t Nr, std::string_view tail) {
  std::string q = Nr > 15 ? "edigfkt " + numtext::Int(int64_t{Nr} - 16) : "digfkt " + numtext::Int(Nr);
  SetReadTimeout(static_cast<uint32_t>(toRead));
  // The blank is supplied here, unlike in SendDigFkt, but tail must still end with the CR.
  SendLine('?' + q + ' ' + std::string(tail));
  return ReadTrimmed();
}

uint16_t Tst_ZelvoIPR::QueryDigInMask(bool extended) {
  return ScanDigInMask(AskTrimmed(extended ? "edigin" : "digin"));
}

// ---------------------------------------------------------------------------
// Conversions without the interface

TIntArray4 Tst_ZelvoIPR::ScanIntVector(std::string_view reply) { return ScanDigits<4>(reply, false); }

TIntArray2 Tst_ZelvoIPR::ScanIntList(std::string_view reply) { return ScanDigits<2>(reply, true); }

// The first character is bit 0, so a reply starting "101" with zeros after it gives 5. Characters
// after the sixteenth are ignored.
uint16_t Tst_ZelvoIPR::ScanDigInMask(std::string_view reply) {
  if (reply.size() < 16)
    throw EConvertError("'" + std::string(reply) + "' holds fewer than 16 input states");
  uint16_t mask = 0;
  for (int bit = 0; bit < 16; ++bit) {
    const char c = reply[bit];
    if (c < '0' || c > '9') throw EConvertError(std::string("'") + c + "' is not a valid integer value");
    // The lowest bit of the digit decides, so any odd digit counts as set.
    if ((c - '0') & 1) mask |= static_cast<uint16_t>(1u << bit);
  }
  return mask;
}

// Takes the reply as a 64-bit integer and reinterprets its bits without converting the value:
// 4611686018427387904 becomes 2.0.
double Tst_ZelvoIPR::ScanDoubleBits(std::string_view reply) {
  int64_t bits = 0;
  if (!numtext::TryParseInt(reply, bits))
    throw EConvertError("'" + std::string(reply) + "' is not a valid integer value");
  return std::bit_cast<double>(bits);
}

// Sets bit k-1 for each axis whose letter is one of the five tested: "@MA" with three axes gives 1
// + 4 = 5. A status shorter than the axis count leaves the remaining bits 0.
int32_t Tst_ZelvoIPR::RestMask(std::string_view status, int axes) {
  int32_t mask = 0;
  const int n = std::min(axes, 4);
  for (int k = 1; k <= n && static_cast<size_t>(k) <= status.size(); ++k) {
    const char c = status[k - 1];
    if (c == '@' || c == 'A' || c == 'D' || c == 'a' || c == 'd') mask |= 1 << (k - 1);
  }
  return mask;
}

bool Tst_ZelvoIPR::ReplyHasLetter(std::string_view reply, char letter) {
  // Replies of three characters or fewer never match, even when they contain the letter.
  return reply.size() > 3 && reply.find(letter) != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Status checks

int32_t Tst_ZelvoIPR::GetError() { return numtext::ParseInt(AskTrimmedTimeoutAfter("err")); }

// Throws for the first match in the order J, T, S, F, E, so this order and not the position in the
// text decides which error is reported. Only F needs another exchange with the controller, to
// fetch its error number. Text without these letters passes silently.
void Tst_ZelvoIPR::CheckStatusLetter(std::string_view s) {
  auto has = [&](char c) { return s.find(c) != std::string_view::npos; };
  if (has('J')) throw EZVCmdError(ZvErrorText(kZvErrJoystickOn), kZvErrJoystickOn);
  if (has('T')) throw EZVCmdError(ZvErrorText(kZvErrMoveTimeout), kZvErrMoveTimeout);
  if (has('S')) throw EZVCmdError(ZvErrorText(kZvErrLimitSwitch), kZvErrLimitSwitch);
  if (has('F')) {
    const int32_t n = GetError();
    std::string msg;
    switch (n) {
      // These numbers bring a default text of their own; the others get the general controller
      // message in front.
      case 11: case 12: case 14: case 27: case 32:
        msg = GetLanguageErrorText(n, ControllerErrorDefault(n));
        break;
      default:
        msg = GetLanguageText(ltZelvoErrorMsgBlank) + ' ' + GetLanguageErrorText(n, "");
    }
    // Added in 64 bits so that a large number from the controller cannot overflow the signed sum.
    throw EZVCmdError(msg, static_cast<int32_t>(kZvErrController + int64_t{n}));
  }
  if (has('E')) throw EZVCmdError(ZvErrorText(kZvErrCalibError), kZvErrCalibError);
}

// Only letters before the first dot are axis letters, and without a dot nothing is checked. With
// mask 5, "@S@." passes because the S belongs to the axis left out.
void Tst_ZelvoIPR::CheckAxisLetters(std::string_view reply, int32_t mask) {
  const size_t dot = reply.find('.');
  if (dot == std::string_view::npos) return;
  // The bound of 32 keeps the shift defined when many characters precede the dot.
  for (size_t k = 0; k < dot && k < 32; ++k)
    if ((static_cast<uint32_t>(mask) >> k) & 1u) CheckStatusLetter(reply.substr(k, 1));
}

// Like CheckAxisLetters but without a mask: a single error letter before the dot raises the error,
// whichever axis it belongs to.
void Tst_ZelvoIPR::CheckPosReply(std::string_view reply) {
  const size_t dot = reply.find('.');
  if (dot == std::string_view::npos) return;
  for (size_t k = 0; k < dot; ++k) CheckStatusLetter(reply.substr(k, 1));
}

std::string Tst_ZelvoIPR::GetStatus() {
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine("?status\r");
  const std::string reply = ReadLine();
  // The search runs on an upper-case copy; the untouched reply is what the caller and the error
  // text get.
  std::string up = reply;
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto has = [&](std::string_view t) { return up.find(t) != std::string::npos; };
  // The three numbers with their own errors are tested before the general check below, which would
  // otherwise report them as a missing status message.
  if (has("ERR 27")) throw EZVCmdError(ZvErrorText(kZvErrStatusStop), kZvErrStatusStop);
  if (has("ERR 31")) throw EZVCmdError(ZvErrorText(kZvErrStatusJoystickWhileMove), kZvErrStatusJoystickWhileMove);
  if (has("ERR 32")) throw EZVCmdError(ZvErrorText(kZvErrStatusOutOfRange), kZvErrStatusOutOfRange);
  // Both conditions are needed: a reply holding OK and also ERR is still refused.
  if (!has("OK") || has("ERR")) throw EReadIFACE("No ?status message: \"" + reply + "\" !!");
  return reply;
}
