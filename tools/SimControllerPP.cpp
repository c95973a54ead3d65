// The PP models' own vocabulary: the keywords of SimPPVocab.def kept by
// their shape, and the lines with a form of their own.
#include <algorithm>

#include "common/NumberText.h"
#include "tools/SimController.h"
#include "tools/SimText.h"

namespace simctl {
namespace {

using simtext::AxisOfLetter;
using simtext::Join;
using simtext::Words;

constexpr std::string_view kCR = "\r";
constexpr int kErrBadValue = 4;

// These shapes keep one slot per axis; the others keep a single slot or a table by index.
bool PerAxis(SimController::PPShape s) {
  using S = SimController::PPShape;
  return s == S::Numbers || s == S::Integers || s == S::Flags;
}

// One word as the controller keeps it, in its own form; false for a word the
// shape does not take.
bool Normalised(SimController::PPShape s, std::string_view word, std::string& out) {
  using S = SimController::PPShape;
  // Numbers are parsed and printed again, so a query returns the controller's spelling and not the
  // host's. Flags must be exactly "0" or "1". The output is written only when the word is
  // accepted.
  switch (s) {
    case S::Numbers:
    case S::Number:
    case S::IndexedNumbers: {
      double v = 0;
      if (!numtext::TryParseFloat(word, v)) return false;
      out = numtext::General(v);
      return true;
    }
    case S::Integers:
    case S::Integer:
    case S::IndexedInteger: {
      int64_t v = 0;
      if (!numtext::TryParseInt(word, v)) return false;
      out = numtext::Int(v);
      return true;
    }
    case S::Flags:
    case S::Switch:
    case S::IndexedFlag:
      if (word != "0" && word != "1") return false;
      out = std::string(word);
      return true;
    case S::Words:
      out = std::string(word);
      return true;
  }
  return false;
}

}  // namespace

// Needs model_ to be set. Since emplace leaves an existing key alone, the first of two rows with
// the same key counts, and a second call would not put the values back to their start.
void SimController::InitPP() {
  pp_ = true;
  ppAxes_ = model_.Axes;
  auto add = [this](std::string_view key, PPShape shape, PPAccess access, std::string_view start) {
    PPValue v{shape, access, std::string(start), {}, {}};
    // Four slots are made whatever the model, so "!configmaxaxis" can raise the axis count to 4
    // later without resizing.
    if (PerAxis(shape)) v.slots.assign(4, v.start);
    else v.slots = {v.start};
    ppStore_.emplace(std::string(key), std::move(v));
  };
#define SIM_PP(K, Shape, Access, Start) add(K, PPShape::Shape, PPAccess::Access, Start);
#include "tools/SimPPVocab.def"
#undef SIM_PP
}

std::string SimController::PPInputDigits(bool extended) const {
  const uint16_t mask = digOut_[extended ? 1 : 0];  // the inputs are wired to the outputs
  std::string s;
  // The lowest bit comes first: a mask of 5 reads "1010000000000000".
  for (int bit = 0; bit < 16; ++bit) s += ((mask >> bit) & 1) ? '1' : '0';
  return s;
}

// An empty optional means that the key is not known here, which differs from an error, itself a
// reply. Keys with their own form are tried before the table.
std::optional<std::string> SimController::PPQuery(std::string_view key, std::string_view rest, uint32_t nowMs) {
  const std::string cr(kCR);
  // A polled move's rest is confirmed by one more line after the status.
  if (key == "statusaxis" && ppPolledEnd_ && !Moving(nowMs)) {
    ppPolledEnd_ = false;
    return StatusLetters(nowMs) + cr + "OK" + cr;
  }
  if (key == "rtime") {  // the controller's clock, "hh:nn:ss.zzz", from its tick
    // Pads with leading zeros: a tick of 3723004 ms reads "01:02:03.004". The hour starts again at
    // 0 after 23.
    auto digits = [](uint32_t v, size_t n) {
      std::string t = numtext::Int(static_cast<int32_t>(v));
      return std::string(n > t.size() ? n - t.size() : 0, '0') + t;
    };
    return digits(nowMs / 3600000 % 24, 2) + ":" + digits(nowMs / 60000 % 60, 2) + ":" +
           digits(nowMs / 1000 % 60, 2) + "." + digits(nowMs % 1000, 3) + cr;
  }
  if (key == "msv") return Join(std::vector<std::string>(ppSeqVars_.begin(), ppSeqVars_.end())) + cr;
  if (key == "mss") return numtext::Int(ppSeqStatus_) + " 0" + cr;
  if (key == "anaoutpreset") return ppAnaOutPreset_ + cr;
  if (key == "ttldigout") return numtext::Int(ppTtlDigOut_) + cr;
  if (key == "diginext") return PPInputDigits(true) + cr;
  if (key == "validconfig") return "1" + cr;
  if (key == "configmaxaxis") return numtext::Int(ppAxes_) + cr;
  if (key == "manmodelinktoaxis") {
    const int a = AxisOfLetter(rest);
    if (a == 0) return Error(kErrBadValue);
    return std::string(1, ppManLinks_[static_cast<size_t>(a - 1)]) + cr;
  }
  const auto it = ppStore_.find(key);
  if (it == ppStore_.end()) return std::nullopt;
  const PPValue& v = it->second;
  if (v.access == PPAccess::WriteOnly) return Unknown();
  switch (v.shape) {
    case PPShape::IndexedNumbers:
    case PPShape::IndexedInteger:
    case PPShape::IndexedFlag: {
      const auto w = Words(rest);
      int64_t n = 0;
      if (w.size() != 1 || !numtext::TryParseInt(w[0], n)) return Error(kErrBadValue);
      // The index is printed back from its number, just as PPSetValue builds the key, so both meet
      // at the same entry. An index that was not set yields the start value.
      const auto at = v.indexed.find(numtext::Int(n));
      return (at == v.indexed.end() ? v.start : at->second) + cr;
    }
    default:
      if (PerAxis(v.shape) && !rest.empty()) {  // "?K L": one axis
        const int a = AxisOfLetter(rest);
        if (a == 0) return Error(kErrBadValue);
        return v.slots[static_cast<size_t>(a - 1)] + cr;
      }
      if (!rest.empty()) return Error(kErrBadValue);
      return (PerAxis(v.shape) ? Join(v.slots) : v.slots[0]) + cr;
  }
}

// Empty means stored without a reply. Each word is checked before anything is written, so a
// refused command leaves the old value whole.
std::string SimController::PPSetValue(PPValue& v, const std::vector<std::string_view>& w) {
  std::string word;
  switch (v.shape) {
    case PPShape::Numbers:
    case PPShape::Integers:
    case PPShape::Flags: {
      // "!K L v": one axis.
      if (w.size() == 2 && AxisOfLetter(w[0]) != 0) {
        const int a = AxisOfLetter(w[0]);
        if (a > ppAxes_ || !Normalised(v.shape, w[1], word)) return Error(kErrBadValue);
        v.slots[static_cast<size_t>(a - 1)] = word;
        return {};
      }
      // One value for every axis of the controller, no more and no fewer.
      if (w.size() != static_cast<size_t>(ppAxes_)) return Error(kErrBadValue);
      std::vector<std::string> values;
      for (std::string_view x : w) {
        if (!Normalised(v.shape, x, word)) return Error(kErrBadValue);
        values.push_back(word);
      }
      // Just the first ppAxes_ slots are replaced; those of axes beyond the count keep their
      // values.
      std::copy(values.begin(), values.end(), v.slots.begin());
      return {};
    }
    case PPShape::Number:
    case PPShape::Integer:
    case PPShape::Switch:
      if (w.size() != 1 || !Normalised(v.shape, w[0], word)) return Error(kErrBadValue);
      v.slots[0] = word;
      return {};
    case PPShape::Words:
      // Takes any number of words, even none, which stores an empty text.
      v.slots[0] = Join(std::vector<std::string>(w.begin(), w.end()));
      return {};
    case PPShape::IndexedNumbers:
    case PPShape::IndexedInteger:
    case PPShape::IndexedFlag: {
      // The index comes in front, so an IndexedNumbers command has five words and the other two
      // shapes have two.
      const size_t count = v.shape == PPShape::IndexedNumbers ? 4 : 1;
      int64_t n = 0;
      if (w.size() != count + 1 || !numtext::TryParseInt(w[0], n)) return Error(kErrBadValue);
      std::vector<std::string> values;
      for (size_t k = 1; k < w.size(); ++k) {
        if (!Normalised(v.shape, w[k], word)) return Error(kErrBadValue);
        values.push_back(word);
      }
      v.indexed[numtext::Int(n)] = Join(values);
      return {};
    }
  }
  return Error(kErrBadValue);
}

// "!moav", "!morv", "!mmoa", "!mmor" move as "!moa" and "!mor" do; the table
// and index moves ("!mtpa", "!mtpr", "!mita") take one entry per axis and
// leave the axes where they are.  None reports its end unasked: the host
// polls "?statusaxis", and the controller confirms the rest with one more
// line.
std::string SimController::PPPolledMove(std::string_view key, std::string_view rest, uint32_t nowMs) {
  // The entries are only checked to be whole numbers and then dropped. As no axis starts, the next
  // "?statusaxis" can confirm the end at once if the axes are at rest.
  if (key.starts_with("mt") || key.starts_with("mi")) {
    const auto w = Words(rest);
    int32_t n = 0;
    if (w.size() != static_cast<size_t>(ppAxes_)) return Error(kErrBadValue);
    for (std::string_view x : w)
      if (!numtext::TryParseInt(x, n)) return Error(kErrBadValue);
  } else {
    const std::string reply = Move(rest, key == "morv" || key == "mmor", nowMs);
    // A reply from Move is a refusal here: it goes back to the host and no end confirmation is
    // armed.
    if (!reply.empty()) return reply;
    statusPending_ = false;
  }
  ppPolledEnd_ = true;
  return {};
}

// "!digout *<16 digits>" or "!digout n f" (n 0..15); "!digoutext" the same
// for the extended outputs, numbered 16..31 in the single form.
std::string SimController::PPDigOut(bool extended, const std::vector<std::string_view>& w) {
  // A reference, so both forms change the mask that PPInputDigits reads back.
  uint16_t& mask = digOut_[extended ? 1 : 0];
  // The digits are checked before the mask is cleared, so a malformed word changes nothing. The
  // first digit is bit 0: "*1010000000000000" gives 5.
  if (w.size() == 1 && w[0].size() == 17 && w[0][0] == '*' &&
      w[0].find_first_not_of("01", 1) == std::string_view::npos) {
    mask = 0;
    for (int bit = 0; bit < 16; ++bit)
      if (w[0][static_cast<size_t>(bit) + 1] == '1') mask = static_cast<uint16_t>(mask | 1u << bit);
    return {};
  }
  int32_t n = 0;
  if (w.size() == 2 && numtext::TryParseInt(w[0], n) && (w[1] == "0" || w[1] == "1")) {
    // Output 18 of the extended set is bit 2; a number below 16 comes out negative there and is
    // refused. This form leaves the other 15 bits as they were.
    const int32_t bit = extended ? n - 16 : n;
    if (bit < 0 || bit > 15) return Error(kErrBadValue);
    mask = static_cast<uint16_t>(w[1] == "1" ? mask | 1u << bit : mask & ~(1u << bit));
    return {};
  }
  return Error(kErrBadValue);
}

// An empty string means accepted in silence, an empty optional that the key is not known here.
// Keys handled above the table lookup do not reach PPSetValue, even if the table has a row for
// them.
std::optional<std::string> SimController::PPSet(std::string_view key, std::string_view rest, uint32_t nowMs) {
  const std::string cr(kCR);
  const auto w = Words(rest);
  if (key == "moav" || key == "morv" || key == "mmoa" || key == "mmor" || key == "mtpa" || key == "mtpr" ||
      key == "mita")
    return PPPolledMove(key, rest, nowMs);
  if (key == "digout" || key == "digoutext") return PPDigOut(key == "digoutext", w);
  if (key == "msv") {
    static constexpr std::string_view kLetters = "abcde";
    std::string value;
    if (w.size() != 2 || w[0].size() != 1 || kLetters.find(w[0][0]) == std::string_view::npos ||
        !Normalised(PPShape::Number, w[1], value))
      return Error(kErrBadValue);
    // The letter's place in "abcde" is the slot: "c" writes index 2. "?msv" lists the slots in
    // that order.
    ppSeqVars_[kLetters.find(w[0][0])] = value;
    return std::string();
  }
  if (key == "mss") {  // starts the stored sequence and says so
    int32_t n = 0;
    if (w.size() != 1 || !numtext::TryParseInt(w[0], n)) return Error(kErrBadValue);
    ppSeqStatus_ = n;
    return "OK" + cr;
  }
  if (key == "autokomm") {  // commutes every axis at once
    if (!w.empty()) return Error(kErrBadValue);
    // The table must hold an autokomm row with one slot per axis: at() throws if the key is
    // missing, and the loop writes ppAxes_ slots.
    PPValue& done = ppStore_.at("autokomm");
    for (int a = 0; a < ppAxes_; ++a) done.slots[static_cast<size_t>(a)] = "1";
    return "OK" + cr;
  }
  if (key == "anaoutpreset") {
    int32_t output = 0, value = 0;
    if (w.size() != 3 || w[0] != "c" || !numtext::TryParseInt(w[1], output) || !numtext::TryParseInt(w[2], value))
      return Error(kErrBadValue);
    // The leading "c" is not kept: "c 1 500" reads back as "1 500".
    ppAnaOutPreset_ = numtext::Int(output) + ' ' + numtext::Int(value);
    return std::string();
  }
  if (key == "ttldigout") {
    int32_t n = 0;
    if (w.size() != 1 || !w[0].starts_with('*') || !numtext::TryParseInt(w[0].substr(1), n))
      return Error(kErrBadValue);
    ppTtlDigOut_ = n;
    return std::string();
  }
  if (key == "manmodelinktoaxis") {  // "!manmodelinktoaxis L c": what axis L follows
    const int a = w.size() == 2 ? AxisOfLetter(w[0]) : 0;
    // With other than two words a is 0, and the test stops before it touches w[1].
    if (a == 0 || w[1].size() != 1) return Error(kErrBadValue);
    ppManLinks_[static_cast<size_t>(a - 1)] = w[1][0];
    return std::string();
  }
  if (key == "validconfig") {
    if (w.size() > 1 || (w.size() == 1 && AxisOfLetter(w[0]) == 0)) return Error(kErrBadValue);
    return std::string();
  }
  if (key == "validpar") {
    // Accepts four words "1" or a single axis letter. Nothing is stored in either case.
    const bool all = w.size() == 4 && std::all_of(w.begin(), w.end(), [](std::string_view x) { return x == "1"; });
    if (!all && !(w.size() == 1 && AxisOfLetter(w[0]) != 0)) return Error(kErrBadValue);
    return std::string();
  }
  if (key == "configmaxaxis") {
    int32_t n = 0;
    // The limit of 4 matches the slots made by InitPP; a higher count would let later commands
    // write past them.
    if (w.size() != 1 || !numtext::TryParseInt(w[0], n) || n < 1 || n > 4) return Error(kErrBadValue);
    ppAxes_ = n;
    return std::string();
  }
  if (key == "quit") return w.empty() ? std::string() : Error(kErrBadValue);
  if (key == "joy") {  // switched off, the axes stop; this family reports nothing unasked
    int32_t mode = 0;
    if (w.size() != 1 || !numtext::TryParseInt(w[0], mode)) return Error(kErrBadValue);
    if (mode == 0) Stop(nowMs);
    joystick_ = mode;
    return std::string();
  }
  const auto it = ppStore_.find(key);
  if (it == ppStore_.end()) return std::nullopt;
  if (it->second.access == PPAccess::ReadOnly) return Unknown();
  // The value has to be stored first, since the test below looks at the slot in its normalised
  // form. An error reply skips the input states.
  std::string reply = PPSetValue(it->second, w);
  // The input status 1 and 2 answer with the inputs' states.
  if (reply.empty() && (key == "diginstatus" || key == "diginextstatus") &&
      (it->second.slots[0] == "1" || it->second.slots[0] == "2"))
    return PPInputDigits(key == "diginextstatus") + cr;
  return reply;
}

}  // namespace simctl
