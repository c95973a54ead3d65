// The PP family's plain keyword commands (ZlvPPVocab.def) and the operations
// whose line or reply has a form of its own.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "commandsets/St_ZlvPP.h"
#include "common/Exceptions.h"
#include "common/NumberText.h"
#include "interfaces/if_Ger.h"

namespace {

// The hand-built lines below append this themselves before SendLine. GetManModeLinktoAxis also
// compares the first character of its reply with it to recognise an empty line.
constexpr char kCR = '\r';
// The longest leading part of a temperature word that is tried as a number;
// the controller's words are a few characters long.
constexpr size_t kMaxTempWord = 46;

// Each value cut toward zero; one an integer cannot hold is no answer.
TIntArray4 CutToIntegers(const TDV4& v) {
  TIntArray4 out{};
  for (int a = 0; a < 4; ++a) {
    const double t = std::trunc(v.a1[a]);
    // The test is negated so that NaN, which fails both comparisons, throws as well. It looks at
    // the cut value: 2147483647.9 becomes 2147483647 and still fits, while 2147483648.0 throws.
    // One bad component fails the whole vector.
    if (!(t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max()))
      throw EConvertError("'" + numtext::General(v.a1[a]) + "' is not a valid integer value");
    out[static_cast<size_t>(a)] = static_cast<int32_t>(t);
  }
  return out;
}

// Parses into an unsigned value, so counts above 2147483647 fit. A reply that is no number throws
// instead of passing for a count of 0.
uint32_t UnsignedReply(const std::string& reply) {
  uint32_t v = 0;
  if (!numtext::TryParseInt(reply, v)) throw EConvertError("'" + reply + "' is not a valid integer value");
  return v;
}

// A character the controller would take as the end of the line or of a word.
bool SplitsTheLine(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; }

// Words of a reply split at runs of blanks and tabs.
std::vector<std::string_view> BlankOrTabWords(std::string_view s) {
  // The views point into the caller's text, so that text must outlive the returned vector.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    // Blanks at the end of the text leave i equal to b, and no empty word is added.
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// The value of the longest leading part of w that is a number; 0.0 when none is.
double LeadingNumber(std::string_view w) {
  // Tries the longest part first and drops one character per round: "23.5C" fails as a whole, then
  // "23.5" gives 23.5. Starting from the short end would stop at 2. The cap bounds the number of
  // tries for an overlong word.
  for (size_t n = std::min(w.size(), kMaxTempWord); n > 0; --n) {
    double v = 0;
    if (numtext::TryParseFloat(w.substr(0, n), v)) return v;
  }
  return 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table's families

#define ZV_PP_VECTOR(Set, Get, K) \
  void TSt_ZelvoPP::Set(const TDV4& V) { SendKeyVector(K, V, 4); } \
  TDV4 TSt_ZelvoPP::Get() { return QueryVector(K); }
#define ZV_PP_VECTOR_GET(Get, K) \
  TDV4 TSt_ZelvoPP::Get() { return QueryVector(K); }
#define ZV_PP_VECTOR_F(Set, Get, K, Digits) \
  void TSt_ZelvoPP::Set(const TDV4& V) { SendKeyVectorF(K, V, Digits, 4); } \
  TDV4 TSt_ZelvoPP::Get() { return QueryVector(K); }
// Max goes to the setter alone; the getter passes on what QueryIntVector returns.
#define ZV_PP_INTVEC(Set, Get, K, Max) \
  void TSt_ZelvoPP::Set(const TIntArray4& V) { SendKeyIntVector(K, V, Max); } \
  TIntArray4 TSt_ZelvoPP::Get() { return QueryIntVector(K); }
#define ZV_PP_INTVEC_GET(Get, K) \
  TIntArray4 TSt_ZelvoPP::Get() { return QueryIntVector(K); }
// For keywords whose reply is read as decimals although the values are integers: 3.9 is returned
// as 3 and -3.9 as -3. A value outside the integer range makes the getter throw.
#define ZV_PP_INTVEC_CUT(Set, Get, K, Max) \
  void TSt_ZelvoPP::Set(const TIntArray4& V) { SendKeyIntVector(K, V, Max); } \
  TIntArray4 TSt_ZelvoPP::Get() { return CutToIntegers(QueryVector(K)); }
#define ZV_PP_FLAGS(Set, Get, K) \
  void TSt_ZelvoPP::Set(const TBOV4& V) { SendKeyByteVector(K, V); } \
  TBOV4 TSt_ZelvoPP::Get() { return QueryBoolVector(K, true); }
#define ZV_PP_FLAGS_GET(Get, K) \
  TBOV4 TSt_ZelvoPP::Get() { return QueryBoolVector(K, true); }
#define ZV_PP_FLAGS_SET(Set, K) \
  void TSt_ZelvoPP::Set(const TBOV4& V) { SendKeyByteVector(K, V); }
#define ZV_PP_INT(Set, Get, K, Max) \
  void TSt_ZelvoPP::Set(int32_t Value) { SendKeyInt(K, Value, Max); } \
  int32_t TSt_ZelvoPP::Get() { return QueryInt(K); }
#define ZV_PP_INT_GET(Get, K) \
  int32_t TSt_ZelvoPP::Get() { return QueryInt(K); }
// The digit is narrowed to eight bits before the test, and anything but 0 counts as on, not just
// 1.
#define ZV_PP_SWITCH(Set, Get, K) \
  void TSt_ZelvoPP::Set(bool Value) { SendKeyBool(K, Value); } \
  bool TSt_ZelvoPP::Get() { return static_cast<uint8_t>(QueryDigit(K)) != 0; }
#define ZV_PP_SWITCH_GET(Get, K) \
  bool TSt_ZelvoPP::Get() { return static_cast<uint8_t>(QueryDigit(K)) != 0; }
#define ZV_PP_DOUBLE(Set, Get, K) \
  void TSt_ZelvoPP::Set(double Value) { SendKeyDouble(K, Value); } \
  double TSt_ZelvoPP::Get() { return QueryFirstDouble(K); }
#define ZV_PP_MASK_SET(Set, K) \
  void TSt_ZelvoPP::Set(int32_t Flags) { SendKeyAxisMask(K, Flags); }
#define ZV_PP_INTLIST_GET(Get, K) \
  TIntArray2 TSt_ZelvoPP::Get() { return QueryIntList(K); }
// The table's text goes to SendLine as it stands, with no kCR added here.
#define ZV_PP_FIXED(Op, Line) \
  void TSt_ZelvoPP::Op() { SendLine(Line); }
#include "commandsets/ZlvPPVocab.def"

// ---------------------------------------------------------------------------
// Replies of their own

TDV4 TSt_ZelvoPP::GetSpeedConTN() {
  // The reply is read in pairs of words and the first of each pair is kept: with three axes, words
  // 0, 2 and 4. Axes beyond Axes() stay 0.
  const std::string reply = AskTrimmed("speedcontn");
  TDV4 v{};
  for (int a = 0; a < Axes(); ++a) v.a1[a] = WordAsNumber(reply, 2 * a);
  return v;
}

TDV8 TSt_ZelvoPP::GetAutoKommResult() {
  const std::string reply = AskTrimmed("autokommresult");
  TDV8 r{};
  // Eight words in a row, whatever the number of axes: words 0 to 3 fill the first vector, words 4
  // to 7 the second.
  for (int k = 0; k < 4; ++k) {
    r[0].a1[k] = WordAsNumber(reply, k);
    r[1].a1[k] = WordAsNumber(reply, 4 + k);
  }
  return r;
}

// A word the reply lacks sets no bit: the controller did not report that axis.
void TSt_ZelvoPP::GetJoystickAxes(int32_t& Flags) {
  const std::string reply = AskTrimmed("joyenable");
  // Cleared only after the question, so if that throws, the caller's value is untouched. The words
  // are compared as text, and any word except "0" sets its bit: with three axes, "1 0 2" gives 1 +
  // 4 = 5.
  Flags = 0;
  for (int a = 0; a < Axes(); ++a) {
    const std::string w = GetAnswerWord(reply, a);
    if (!w.empty() && w != "0") Flags |= 1 << a;
  }
}

// Stricter than GetJoystickAxes: only the word "1" sets a bit. With three axes, "1 2 1" gives 5
// here, where the joystick query would give 7.
void TSt_ZelvoPP::GetSwChange(int32_t& Flags) {
  const std::string reply = AskTrimmed("swchange");
  Flags = 0;
  for (int a = 0; a < Axes(); ++a)
    if (GetAnswerWord(reply, a) == "1") Flags |= 1 << a;
}

TDV4 TSt_ZelvoPP::GetPTemp() {
  const std::string reply = AskTrimmed("ptemp");
  const std::vector<std::string_view> words = BlankOrTabWords(reply);
  TDV4 v{};
  // Reads up to four words regardless of Axes(). A missing word and a word without a leading
  // number both leave 0.0, so a caller cannot tell either from a measured zero.
  for (size_t k = 0; k < 4 && k < words.size(); ++k) v.a1[k] = LeadingNumber(words[k]);
  return v;
}

double TSt_ZelvoPP::GetPT100Resistance() {
  const std::string reply = AskTrimmed("pt100res");
  // The sensor's value is out of the measuring range.
  if (reply.find_first_of("<>") != std::string::npos) return 500.0;
  // Keeps digits and points and drops everything else, so a unit or label around the number does
  // no harm: "R=109.7 Ohm" gives 109.7. The reply has to hold a single number, because digits from
  // separate words would be joined.
  std::string number;
  for (char c : reply)
    if ((c >= '0' && c <= '9') || c == '.') number += c;
  return number.empty() ? 0.0 : numtext::ParseFloat(number);
}

// ---------------------------------------------------------------------------
// Lines of their own

void TSt_ZelvoPP::SetTablePos(int32_t position, const TDV4& value) {
  // All four values are checked before the line is built, so NaN or infinity in any of them means
  // nothing is sent.
  for (double v : value.a1) RequireFinite(v);
  std::string s = "!tpos " + numtext::Int(position);
  for (double v : value.a1) s += ' ' + ExtToStr44(v);
  SendLine(s + kCR);
}

TDV4 TSt_ZelvoPP::GetTablePos(int32_t position) {
  const std::string reply = AskTrimmed("tpos " + numtext::Int(position));
  TDV4 v{};
  // Values are taken from word 0 on, so the reply is expected to hold only the values and not
  // repeat the position.
  for (int k = 0; k < 4; ++k) v.a1[k] = WordAsNumber(reply, k);
  return v;
}

void TSt_ZelvoPP::SetSpeed(const TStrV4& HexValue) {
  // The texts go out unconverted, so a blank inside one would push the later values one place on.
  // All are checked before anything is sent.
  for (const std::string& text : HexValue)
    for (char c : text)
      if (SplitsTheLine(c)) throw EWrongParaValue("");
  std::string s = "!s";
  for (const std::string& text : HexValue) s += ' ' + text;
  SendLine(s + kCR);
}

TStrV4 TSt_ZelvoPP::GetSpeed() {
  // The words are returned as text, the same form SetSpeed takes.
  const std::string reply = AskTrimmed("s");
  TStrV4 v;
  for (int k = 0; k < 4; ++k) v[static_cast<size_t>(k)] = GetAnswerWord(reply, k);
  return v;
}

// Two characters are the link; fewer, or one that ends the line, are refused.
void TSt_ZelvoPP::SetManModeLinktoAxis(const std::string& Link) {
  // The length is tested first because it guards the two index accesses. Characters after the
  // second are ignored: "XY" sends "!manmodelinktoaxis X Y".
  if (Link.size() < 2 || SplitsTheLine(Link[0]) || SplitsTheLine(Link[1])) throw EWrongParaValue("");
  SendLine(std::string("!manmodelinktoaxis ") + Link[0] + ' ' + Link[1] + kCR);
}

// Another axis number asks nothing, so it reads nothing either: a read
// without a question would take a stray line or time out.
char TSt_ZelvoPP::GetManModeLinktoAxis(int32_t Axis) {
  char L;
  // Must come before the send, since L has no value until AxisToLetter succeeds.
  if (!AxisToLetter(Axis, L)) throw EWrongParaValue("");
  SetReadTimeout(static_cast<uint32_t>(toRead));
  SendLine(std::string("?manmodelinktoaxis ") + L + kCR);
  const std::string reply = ReadLine();
  if (reply.empty() || reply[0] == kCR) throw EConvertError("'' holds no axis link");
  return reply[0];
}

// The qualified call bypasses virtual dispatch, so an override of GetManModeLinktoAxis in a
// derived class does not change these four.
char TSt_ZelvoPP::GetManModeLinktoAxisX() { return TSt_ZelvoPP::GetManModeLinktoAxis(1); }
char TSt_ZelvoPP::GetManModeLinktoAxisY() { return TSt_ZelvoPP::GetManModeLinktoAxis(2); }
char TSt_ZelvoPP::GetManModeLinktoAxisZ() { return TSt_ZelvoPP::GetManModeLinktoAxis(3); }
char TSt_ZelvoPP::GetManModeLinktoAxisA() { return TSt_ZelvoPP::GetManModeLinktoAxis(4); }

// An axis outside 1..4 would go out as a blank where its letter belongs.
void TSt_ZelvoPP::SetJoyRedCur(int32_t Axis, bool Reduce) {
  // Only the lower bound is tested here; the upper bound, 4, is handed to SendKeyAxisBool.
  if (Axis < 1) throw EWrongParaValue("");
  SendKeyAxisBool("joyredcur", Axis, Reduce, 4);
}

void TSt_ZelvoPP::SetSNapShotSource(int32_t Axis, int32_t Source) {
  if (Axis < 1) throw EWrongParaValue("");
  SendKeyAxisInt("snssource", Axis, Source, 1, 4);
}

void TSt_ZelvoPP::SetTriggerHysterese(double Hysterese) {
  // Checked before formatting, so NaN or infinity throws and no line goes out.
  RequireFinite(Hysterese);
  SendLine("!trigh " + ExtToStrF(Hysterese, 8) + kCR);
}

double TSt_ZelvoPP::GetTriggerHysterese() { return QueryDouble("trigh"); }

void TSt_ZelvoPP::SetTrigger_TwoHysterese(double Hysterese) {
  RequireFinite(Hysterese);
  SendLine("!trigh_two " + ExtToStrF(Hysterese, 8) + kCR);
}

double TSt_ZelvoPP::GetTrigger_TwoHysterese() { return QueryDouble("trigh_two"); }

void TSt_ZelvoPP::SetTriggerCount(uint32_t Value) { SendLine("!trigcount " + numtext::UInt(Value) + kCR); }

// Read through UnsignedReply and not QueryInt, whose signed result could not hold the upper half
// of the range SetTriggerCount can send.
uint32_t TSt_ZelvoPP::GetTriggerCount() { return UnsignedReply(AskTrimmed("trigcount")); }

void TSt_ZelvoPP::SetTrigger_TwoCount(uint32_t Value) { SendLine("!trigcount_two " + numtext::UInt(Value) + kCR); }

uint32_t TSt_ZelvoPP::GetTrigger_TwoCount() { return UnsignedReply(AskTrimmed("trigcount_two")); }

// The asterisk stands directly before the number, without a blank: status 5 sends "!ttldigout *5".
void TSt_ZelvoPP::SetTTLDigOut(int32_t status) { SendLine("!ttldigout *" + numtext::Int(status) + kCR); }

void TSt_ZelvoPP::SetAnaOutPreset(int8_t Output, int32_t StartValue) {
  // Output is a character-sized type but must go out as a decimal number, hence numtext::Int:
  // output 2 with start value 50 sends "!anaoutpreset c 2 50".
  SendLine("!anaoutpreset c " + numtext::Int(Output) + ' ' + numtext::Int(StartValue) + kCR);
}

void TSt_ZelvoPP::SetDigOutLinktoSignal(int32_t Output, int32_t toSignal) {
  SendLine("!digoutlinktosignal " + numtext::Int(Output) + ' ' + numtext::Int(toSignal) + kCR);
}

int32_t TSt_ZelvoPP::GetDigOutLinktoSignal(int32_t Output) {
  // The output number travels as part of the keyword text, so QueryInt needs no separate form for
  // an indexed question.
  return QueryInt("digoutlinktosignal " + numtext::Int(Output));
}

void TSt_ZelvoPP::SetInvertDigOutSignal(int32_t Output, bool Invert) {
  SendLine("!invertdigoutsignal " + numtext::Int(Output) + ' ' + FlagStr(Invert) + kCR);
}

bool TSt_ZelvoPP::GetInvertDigOutSignal(int32_t Output) {
  const std::string reply = AskTrimmed("invertdigoutsignal " + numtext::Int(Output));
  bool b = false;
  // A reply that cannot be read as a boolean throws, so false always means the controller answered
  // so.
  if (!numtext::TryParseBool(reply, b)) throw EConvertError("'" + reply + "' is not a valid boolean value");
  return b;
}
