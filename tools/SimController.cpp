#include "tools/SimController.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "common/NumberText.h"
#include "platform/Clock.h"
#include "tools/SimText.h"

namespace simctl {
namespace {

using simtext::AxisOfLetter;
using simtext::IsPPModel;
using simtext::Join;
using simtext::Words;

constexpr std::string_view kCR = "\r";
constexpr int kErrUnknownCommand = 4;   // "Unbekannter Befehl"
constexpr int kErrBadValue = 4;      // the same answer for a line it cannot read

// The version replies as the models send them; details bits: encoder count
// in bits 0..3, display 8, speed knob 9, hand wheel 10, snapshot 11, TVR 12,
// trigger output 13, TVR outputs 15.
constexpr Model kModels[] = {
    {"zv4", "Vers:ZV4 1.46", 0x0203, 4},
    {"zv3", "Vers:ZV3 1.46", 0x0103, 3},
    {"zv2", "Vers:ZV2 1.46", 0x0002, 2},
    {"zd3", "Vers:ZD3 2.10", 0x0003, 3},
    {"zp4", "Vers:ZP4 1.20", 0x0203, 4},  // the controller on the PCI card
    {"zp3", "Vers:ZP3 1.20", 0x0103, 3},
    {"cv3", "Vers:CV3 1.10", 0x0103, 3},
    // Controllers without a command interpreter: only the "U" protocol.
    {"zv3u", "ZV3 2.31", 0, 3, true},
    {"zp2u", "ZP2 1.20", 0, 2, true},
    {"cv3u", "CV3 1.10", 0, 3, true},
    {"zd3u", "ZD3 1.05", 0, 3, true},
    {"pc3u", "V:PC-ZV 1.2 3", 0, 3, true},
    {"pp4", "Vers:PP4 3.20", 0x0003, 4},
    {"pe2", "Vers:PE2 3.20", 0x0003, 2},
};

}  // namespace

const Model* FindModel(std::string_view name) {
  for (const Model& m : kModels)
    if (m.Name == name) return &m;
  return nullptr;
}

std::string ModelNames() {
  std::string out;
  for (const Model& m : kModels) {
    if (!out.empty()) out += ", ";
    out += m.Name;
  }
  return out;
}

// The hand-written operations' keywords that hold a plain value start at
// zero (an axis letter at x); the indexed ones keep one value per index.
void SimController::KeepNumber(std::string_view k) { store_.emplace(k, "0"); }
void SimController::KeepPair(std::string_view k) { store_.emplace(k, "0 0"); }
void SimController::KeepVector(std::string_view k) { store_.emplace(k, "0 0 0 0"); }
void SimController::KeepIntVector(std::string_view k) { store_.emplace(k, "0 0 0 0"); }
void SimController::KeepAxisLetter(std::string_view k) { store_.emplace(k, "x"); }
void SimController::KeepPositions(std::string_view k) {
  store_.emplace(k, "0 0 0 0");
  indexed_.emplace(k, "0 0 0 0");
}
void SimController::KeepIndexNumber(std::string_view k) { indexed_.emplace(k, "0"); }
void SimController::KeepIndexBits(std::string_view k) { indexed_.emplace(k, "0"); }
// One word "signal[axis letter" per oscilloscope channel 0..3.
void SimController::KeepChannelSignals(std::string_view k) { store_.emplace(k, "0[x 0[x 0[x 0[x"); }
// A fixed line's keyword ("!oszienable 1\r" -> "oszienable") is kept as a number.
void SimController::KeepFixed(std::string_view line) {
  if (line.empty() || line.front() != '!') return;
  line.remove_prefix(1);
  store_.emplace(line.substr(0, line.find_first_of(" \r")), "0");
}
// One value per axis; a keyword that is also a vector of the vocabulary
// ("nosetlimit") stays that vector, read per axis by its words.
void SimController::KeepAxisNumber(std::string_view k) {
  if (!store_.count(k)) axisStore_[std::string(k)].fill("0");
}
void SimController::KeepAxisFlag(std::string_view k) { KeepAxisNumber(k); }
void SimController::KeepAxisPair(std::string_view k) {
  if (!store_.count(k)) axisStore_[std::string(k)].fill("0 0");
}
void SimController::KeepAxisTriple(std::string_view k) {
  if (!store_.count(k)) axisStore_[std::string(k)].fill("0 0 0");
}

void SimController::SetStored(std::string_view key, std::string_view words) {
  if (const auto it = ppStore_.find(key); it != ppStore_.end()) {
    PPValue& v = it->second;
    const auto w = Words(words);
    if (v.shape == PPShape::Numbers || v.shape == PPShape::Integers || v.shape == PPShape::Flags) {
      for (size_t a = 0; a < v.slots.size(); ++a) v.slots[a] = a < w.size() ? std::string(w[a]) : v.start;
    } else {
      v.slots = {std::string(words)};
    }
    return;
  }
  store_[std::string(key)] = words;
}

SimController::SimController(const Model& model, double speed) : model_(model), speed_(speed > 0 ? speed : 1) {
  if (model.Legacy) legacy_ = std::make_unique<LegacyController>(model, speed_);
  // The vocabulary's keywords start at zero, one word per axis for the
  // families that carry a vector.
  const std::string vec = "0 0 0 0";
#define ZV_IPR_VECTOR(Set, Get, K) store_.emplace(K, vec);
#define ZV_IPR_VECTOR_GET(Get, K) store_.emplace(K, vec);
#define ZV_IPR_SCALED(Set, Get, K, Divide) store_.emplace(K, vec);
#define ZV_IPR_TVRO(Set, Get, K) store_.emplace(K, vec);
#define ZV_IPR_INTVEC(Set, Get, K, Max) store_.emplace(K, vec);
#define ZV_IPR_INTVEC_GET(Get, K) store_.emplace(K, vec);
#define ZV_IPR_INTVEC_TVRO(Set, Get, K) store_.emplace(K, vec);
#define ZV_IPR_FLAG(Set, Get, K, Mirror) store_.emplace(K, "0");
#define ZV_IPR_INT(Set, Get, K, Max) store_.emplace(K, "0");
#define ZV_IPR_INT_GET(Get, K, Timeout) store_.emplace(K, "0");
#define ZV_IPR_MASK(Set, Get, K, Reply) store_.emplace(K, vec);
#define ZV_IPR_MASK_OUT(Set, Get, K) store_.emplace(K, vec);
#define ZV_IPR_DOUBLE(Set, Get, K) store_.emplace(K, "0");
#define ZV_IPR_DOUBLE_BITS(Set, Get, K) store_.emplace(K, "0");
#define ZV_IPR_IDENT(Get, K) store_.emplace(K, "SIM " K);
#define ZV_IPR_KEY(K, Shape) Keep##Shape(K);
#define ZV_IPR_FIXED(Op, Line) KeepFixed(Line);
#include "commandsets/ZlvIprVocab.def"
  store_["hw"] = "0";  // hand wheel mode
  // Every axis of the model is active; the input-triggered move is off; the
  // TVR outputs keep their positions and automatic status.
  store_["axis"] = model.Axes >= 4 ? "1 1 1 1" : model.Axes == 3 ? "1 1 1 0" : model.Axes == 2 ? "1 1 0 0" : "1 0 0 0";
  store_["itm"] = "0";
  store_["tvropos"] = vec;
  store_["tvroautostatus"] = "0";
  store_["cts"] = "0";  // the serial interface's handshake switch, sent when it starts
  store_["intcom"] = "0";  // the card interfaces' switch, sent when they start
  store_["ver"] = std::string(model.Version);
  store_["det"] = numtext::Int(model.Details);
  if (IsPPModel(model)) InitPP();
}

double SimController::AxisPos(const Axis& a, uint32_t nowMs) const {
  const double travelled = speed_ * static_cast<double>(nowMs - a.startMs) / 1000.0;
  const double dist = a.to - a.from;
  if (travelled >= std::fabs(dist)) return a.to;
  return a.from + (dist < 0 ? -travelled : travelled);
}

bool SimController::AxisMoving(const Axis& a, uint32_t nowMs) const { return AxisPos(a, nowMs) != a.to; }

std::array<double, 4> SimController::Position(uint32_t nowMs) const {
  std::array<double, 4> p{};
  if (legacy_) {
    const auto q = legacy_->Position(nowMs);
    for (int i = 0; i < 3; ++i) p[i] = static_cast<double>(q[i]) / 10000.0;
    return p;
  }
  for (int i = 0; i < 4; ++i) p[i] = AxisPos(axes_[i], nowMs);
  return p;
}

bool SimController::Moving(uint32_t nowMs) const {
  for (int i = 0; i < model_.Axes; ++i)
    if (AxisMoving(axes_[i], nowMs)) return true;
  return false;
}

// "@" at rest, "M" moving, "-" for an axis the model lacks.
std::string SimController::StatusLetters(uint32_t nowMs) const {
  std::string s;
  for (int i = 0; i < 4; ++i) s += i >= model_.Axes ? '-' : AxisMoving(axes_[i], nowMs) ? 'M' : '@';
  return s;
}

std::string SimController::Error(int n) {
  lastError_ = n;
  return "ERR " + numtext::Int(n) + std::string(kCR);
}

std::string SimController::Unknown() {
  const std::string reply = Error(kErrUnknownCommand);
  return silentUnknown_ ? std::string() : reply;
}

// With its limit control on ("!limctr L 1"), an axis stops at its software
// limits ("!lim L min max"): a target beyond them becomes the limit.
double SimController::WithinLimits(int axis, double target) const {
  const auto ctr = axisStore_.find("limctr");
  const auto lim = axisStore_.find("lim");
  if (ctr == axisStore_.end() || lim == axisStore_.end()) return target;
  int32_t on = 0;
  if (!numtext::TryParseInt(ctr->second[axis], on) || on == 0) return target;
  const auto w = Words(lim->second[axis]);
  double lo = 0, hi = 0;
  // Limits it cannot read, or a minimum above the maximum, hold nothing back.
  if (w.size() < 2 || !numtext::TryParseFloat(w[0], lo) || !numtext::TryParseFloat(w[1], hi) || lo > hi)
    return target;
  return std::clamp(target, lo, hi);
}

std::string SimController::Move(std::string_view args, bool relative, uint32_t nowMs) {
  const auto w = Words(args);
  std::array<double, 4> target = Position(nowMs);
  const std::array<double, 4> here = target;
  auto value = [&](std::string_view text, double& v) { return numtext::TryParseFloat(text, v); };
  if (w.size() == 2 && AxisOfLetter(w[0]) != 0) {
    const int a = AxisOfLetter(w[0]) - 1;
    double v = 0;
    if (!value(w[1], v) || a >= model_.Axes) return Error(kErrBadValue);
    target[a] = WithinLimits(a, relative ? here[a] + v : v);
  } else {
    if (w.empty() || w.size() > static_cast<size_t>(model_.Axes)) return Error(kErrBadValue);
    for (size_t a = 0; a < w.size(); ++a) {
      double v = 0;
      if (w[a] == "*" && IsPPModel(model_)) continue;
      if (!value(w[a], v)) return Error(kErrBadValue);
      target[a] = WithinLimits(static_cast<int>(a), relative ? here[a] + v : v);
    }
  }
  for (int a = 0; a < 4; ++a) axes_[a] = Axis{here[a], target[a], nowMs};
  statusPending_ = autoStatus_ == 1;
  return {};
}

// "!cal" / "!rm" on the active axes, "!cal L" / "!rm L" on one: a
// calibration takes the axes to 0.  The reply shows "A" (calibrated) or "D"
// (measured) for each axis done.
std::string SimController::Reference(std::string_view args, bool calibrate, uint32_t nowMs) {
  const auto w = Words(args);
  int mask = 0;
  if (w.empty()) {
    const auto active = Words(store_["axis"]);
    for (int a = 0; a < model_.Axes && a < static_cast<int>(active.size()); ++a)
      if (active[a] == "1") mask |= 1 << a;
  } else {
    const int a = w.size() == 1 ? AxisOfLetter(w[0]) : 0;
    if (a == 0 || a > model_.Axes) return Error(kErrBadValue);
    mask = 1 << (a - 1);
  }
  const auto here = Position(nowMs);
  std::string reply;
  for (int a = 0; a < 4; ++a) {
    const bool done = (mask >> a) & 1;
    if (done) axes_[a] = calibrate ? Axis{0, 0, nowMs} : Axis{here[a], here[a], nowMs};
    reply += a >= model_.Axes ? '-' : done ? (calibrate ? 'A' : 'D') : '@';
  }
  (calibrate ? calibrated_ : measured_) |= mask;
  return reply + "." + std::string(kCR);
}

// The TVR outputs reach their targets at once; with their automatic status
// on, the move's status line follows.
std::string SimController::MoveTVRO(std::string_view args, bool relative) {
  const auto w = Words(args);
  const auto pos = Words(store_["tvropos"]);
  std::vector<std::string> out(pos.begin(), pos.end());
  out.resize(4, "0");
  auto apply = [&](int a, std::string_view text) {
    double v = 0, old = 0;
    if (!numtext::TryParseFloat(text, v) || !numtext::TryParseFloat(out[a], old)) return false;
    out[a] = numtext::General(relative ? old + v : v);
    return true;
  };
  if (w.size() == 2 && AxisOfLetter(w[0]) != 0) {
    if (!apply(AxisOfLetter(w[0]) - 1, w[1])) return Error(kErrBadValue);
  } else {
    if (w.size() > 4) return Error(kErrBadValue);
    for (size_t a = 0; a < w.size(); ++a)
      if (!apply(static_cast<int>(a), w[a])) return Error(kErrBadValue);
  }
  store_["tvropos"] = Join(out);
  return store_["tvroautostatus"] == "1" ? "@@@@." + std::string(kCR) : std::string();
}

void SimController::Stop(uint32_t nowMs) {
  const auto here = Position(nowMs);
  for (int a = 0; a < 4; ++a) axes_[a] = Axis{here[a], here[a], nowMs};
}

std::string SimController::Query(std::string_view key, std::string_view rest, uint32_t nowMs) {
  if (pp_)
    if (auto reply = PPQuery(key, rest, nowMs)) return *reply;
  if (key == "pos" && !rest.empty()) {  // "?pos L": one axis
    const int a = AxisOfLetter(rest);
    if (a == 0 || a > model_.Axes) return Error(kErrBadValue);
    return numtext::Fixed(Position(nowMs)[a - 1], 4) + std::string(kCR);
  }
  if (key == "joy") return numtext::Int(joystick_) + std::string(kCR);
  if (key == "digin" || key == "edigin") {  // the inputs are wired to the outputs
    const uint16_t mask = digOut_[key == "edigin" ? 1 : 0];
    std::string s;
    for (int bit = 0; bit < 16; ++bit) s += ((mask >> bit) & 1) ? '1' : '0';
    return s + std::string(kCR);
  }
  if (key == "readsw") return "000000000000" + std::string(kCR);  // no switch engaged
  if (key == "anain") {  // "?anain c n": the analog output of that channel
    const auto w = Words(rest);
    int32_t n = 0;
    if (w.size() != 2 || w[0] != "c" || !numtext::TryParseInt(w[1], n)) return Error(kErrBadValue);
    const auto it = analog_.find(n);
    return numtext::Int(it == analog_.end() ? 0 : it->second) + std::string(kCR);
  }
  if (key == "readconfig") return "1,2,3,4,5,6,7,8\r9,10,69,78,68\r";  // its last bytes spell END
  if (key == "pos") {
    const auto p = Position(nowMs);
    std::vector<std::string> w;
    for (int a = 0; a < model_.Axes; ++a) w.push_back(numtext::Fixed(p[a], 4));
    return Join(w) + std::string(kCR);
  }
  if (key == "statusaxis") return StatusLetters(nowMs) + std::string(kCR);
  if (key == "status") return "OK" + std::string(kCR);
  if (key == "autostatus") return numtext::Int(autoStatus_) + std::string(kCR);
  if (key == "err") {
    const int e = lastError_;
    lastError_ = 0;
    return numtext::Int(e) + std::string(kCR);
  }
  if (key == "statuslimit") {
    // Four groups of one letter per axis: calibrated, range measured, and
    // two groups of software-limit states that the simulation leaves at rest.
    std::string s;
    for (int g = 0; g < 4; ++g)
      for (int a = 0; a < model_.Axes; ++a)
        s += g == 0 && ((calibrated_ >> a) & 1) ? 'A' : g == 1 && ((measured_ >> a) & 1) ? 'D' : '-';
    return s + std::string(kCR);
  }
  if (key == "tvrostatus") return "@@@@" + std::string(kCR);
  if (const auto per = axisStore_.find(key); per != axisStore_.end()) {  // "?K L"
    const int a = AxisOfLetter(rest);
    if (a == 0) return Error(kErrBadValue);
    return per->second[a - 1] + std::string(kCR);
  }
  if (const auto it = store_.find(key); it != store_.end() && AxisOfLetter(rest) != 0) {
    // "?K L" of a vector: that axis's word.
    const auto w = Words(it->second);
    const size_t a = static_cast<size_t>(AxisOfLetter(rest) - 1);
    return (a < w.size() ? std::string(w[a]) : std::string("0")) + std::string(kCR);
  }
  if (!rest.empty()) {
    // "?K n": the value stored for index n, or the keyword's start value.
    const auto ix = indexed_.find(key);
    if (ix == indexed_.end()) return Unknown();
    if (Words(rest).size() != 1) return Error(kErrBadValue);
    const auto it = store_.find(std::string(key) + ' ' + std::string(Words(rest)[0]));
    return (it == store_.end() ? ix->second : it->second) + std::string(kCR);
  }
  const auto it = store_.find(key);
  if (it == store_.end()) return Unknown();
  const std::string reply = it->second + std::string(kCR);
  if (key == "oszirecord") it->second = "1";  // the query switches the recording on
  return reply;
}

std::string SimController::Set(std::string_view key, std::string_view rest, uint32_t nowMs) {
  if (pp_)
    if (auto reply = PPSet(key, rest, nowMs)) return *reply;
  if (key == "moa" || key == "mor") return Move(rest, key == "mor", nowMs);
  if (key == "cal" || key == "rm") return Reference(rest, key == "cal", nowMs);
  if (key == "tvromoa" || key == "tvromor") return MoveTVRO(rest, key == "tvromor");
  const auto w = Words(rest);
  if (key == "mss") {
    // A stored sequence: nothing moves here, and no status line follows.
    int32_t n = 0;
    if (w.size() != 1 || !numtext::TryParseInt(w[0], n)) return Error(kErrBadValue);
    return {};
  }
  if (key == "clearhwcount") {
    const int a = w.size() == 1 ? AxisOfLetter(w[0]) : 0;
    if (a == 0) return Error(kErrBadValue);
    const auto words = Words(store_["hwcount"]);
    std::vector<std::string> parts(words.begin(), words.end());
    parts.resize(4, "0");
    parts[a - 1] = "0";
    store_["hwcount"] = Join(parts);
    return {};
  }
  if (const auto per = axisStore_.find(key); per != axisStore_.end()) {  // "!K L w.."
    const int a = w.size() >= 2 ? AxisOfLetter(w[0]) : 0;
    if (a == 0) return Error(kErrBadValue);
    per->second[a - 1] = Join(std::vector<std::string>(w.begin() + 1, w.end()));
    return {};
  }
  if (key == "autostatus") {
    int32_t v = 0;
    if (w.size() != 1 || !numtext::TryParseInt(w[0], v)) return Error(kErrBadValue);
    autoStatus_ = v;
    return {};
  }
  if (key == "pos") {
    const auto here = Position(nowMs);
    for (int a = 0; a < 4; ++a) {
      double v = here[a];
      if (static_cast<size_t>(a) < w.size() && !numtext::TryParseFloat(w[a], v)) return Error(kErrBadValue);
      axes_[a] = Axis{v, v, nowMs};
    }
    return {};
  }
  if (key == "clearpos") {
    const int a = w.size() == 1 ? AxisOfLetter(w[0]) : 0;
    if (a == 0) return Error(kErrBadValue);
    axes_[a - 1] = Axis{0, 0, nowMs};
    return {};
  }
  if (key == "joy" || key == "digout" || key == "edigout" || key == "anaout" || key == "digfkt" ||
      key == "edigfkt" || key == "save")
    return SetIO(key, w, nowMs);
  if (key == "hw") {
    // Switching the hand wheel off reports the axes' status, as a move's end does.
    int32_t mode = 0;
    if (w.size() != 1 || !numtext::TryParseInt(w[0], mode)) return Error(kErrBadValue);
    store_["hw"] = std::string(w[0]);
    return mode == 0 && autoStatus_ == 1 ? StatusLetters(nowMs) + "." + std::string(kCR) : std::string();
  }
  if (key == "oszireset") {
    store_["oszienable"] = "0";
    store_["oszirecord"] = "0";
    return {};
  }
  if (key == "oszichansigsel") {
    // "!oszichansigsel c s L": the signal and axis of channel c.
    int32_t c = 0, signal = 0;
    if (w.size() != 3 || !numtext::TryParseInt(w[0], c) || c < 0 || c > 3 || !numtext::TryParseInt(w[1], signal) ||
        AxisOfLetter(w[2]) == 0)
      return Error(kErrBadValue);
    const auto words = Words(store_[std::string(key)]);
    std::vector<std::string> parts(words.begin(), words.end());
    parts.resize(4, "0[x");
    parts[static_cast<size_t>(c)] = numtext::Int(signal) + '[' + std::string(w[2]);
    store_[std::string(key)] = Join(parts);
    return {};
  }
  // Switching the digital joystick off reports where the axes stopped.
  if (key == "speed" && w.size() == 1) statusPending_ = autoStatus_ == 1;
  if (indexed_.count(key) != 0 && w.size() >= 2) {
    // "!K n v..": the value of index n.
    store_[std::string(key) + ' ' + std::string(w[0])] = Join(std::vector<std::string>(w.begin() + 1, w.end()));
    return {};
  }
  const auto it = store_.find(key);
  if (it == store_.end()) return Unknown();
  if (w.empty()) return {};  // a vector for no axes (TVR outputs the model lacks): nothing to keep
  // "!K L v" changes one axis's word of a vector; otherwise the words replace
  // what is stored.
  if (w.size() == 2 && AxisOfLetter(w[0]) != 0) {
    auto words = Words(it->second);
    std::vector<std::string> parts(words.begin(), words.end());
    parts.resize(std::max<size_t>(parts.size(), 4), "0");
    parts[AxisOfLetter(w[0]) - 1] = std::string(w[1]);
    it->second = Join(parts);
  } else {
    it->second = Join(std::vector<std::string>(w.begin(), w.end()));
  }
  return {};
}

// The joystick, the digital and analog outputs, the functions bound to
// digital inputs and outputs (taken without effect) and the permanent save.
std::string SimController::SetIO(std::string_view key, const std::vector<std::string_view>& w, uint32_t nowMs) {
  int32_t n = 0;
  int32_t v = 0;
  if (key == "save") return "OK" + std::string(kCR);
  if (w.empty()) return Error(kErrBadValue);
  if (key == "joy") {
    if (w.size() != 1 || !numtext::TryParseInt(w[0], n)) return Error(kErrBadValue);
    // Switched off, it reports the axes at rest as a move's end does.
    if (n == 0 && joystick_ != 0) {
      Stop(nowMs);
      statusPending_ = autoStatus_ == 1;
    }
    joystick_ = n;
    return {};
  }
  if (key == "digout" || key == "edigout") {  // "!K <16 flags>" or "!K n f"
    uint16_t& mask = digOut_[key == "edigout" ? 1 : 0];
    if (w.size() == 1 && w[0].size() == 16 && w[0].find_first_not_of("01") == std::string_view::npos) {
      mask = 0;
      for (int bit = 0; bit < 16; ++bit)
        if (w[0][bit] == '1') mask = static_cast<uint16_t>(mask | 1u << bit);
      return {};
    }
    if (w.size() == 2 && numtext::TryParseInt(w[0], n) && n >= 0 && n < 16 && (w[1] == "0" || w[1] == "1")) {
      mask = static_cast<uint16_t>(w[1] == "1" ? mask | 1u << n : mask & ~(1u << n));
      return {};
    }
    return Error(kErrBadValue);
  }
  if (key == "anaout") {  // "!anaout c n v"
    if (w.size() != 3 || w[0] != "c" || !numtext::TryParseInt(w[1], n) || !numtext::TryParseInt(w[2], v))
      return Error(kErrBadValue);
    analog_[n] = v;
    return {};
  }
  return {};
}

std::string SimController::Answer(std::string_view line, uint32_t nowMs) {
  // The legacy model takes bytes, not lines: the CR the line was cut at
  // belongs to the command (and a command byte may be a CR itself).
  if (legacy_) return legacy_->Feed(std::string(line) + '\r', nowMs);
  while (!line.empty() && (line.front() == '\n' || line.front() == ' ')) line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  if (line.empty()) return {};
  if (line == "a") {  // abort: every axis stops where it is
    Stop(nowMs);
    statusPending_ = autoStatus_ == 1;
    return {};
  }
  if (line == "reset") {  // the controller starts afresh and says nothing
    Stop(nowMs);
    autoStatus_ = 0;
    statusPending_ = false;
    joystick_ = 0;
    digOut_ = {};
    analog_.clear();
    return {};
  }
  if (line == "m") {  // the short relative move by the stored distance
    const std::string reply = Move(store_["distance"], true, nowMs);
    statusPending_ = autoStatus_ != 0;
    return reply;
  }
  const char kind = line.front();
  // "pL" or "nL": one input pulse of the TVR axis L; no reply.
  if ((kind == 'p' || kind == 'n') && AxisOfLetter(line.substr(1)) != 0) return {};
  if (kind != '?' && kind != '!') return Unknown();
  line.remove_prefix(1);
  const size_t blank = line.find(' ');
  const std::string_view key = line.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
  return kind == '?' ? Query(key, rest, nowMs) : Set(key, rest, nowMs);
}

std::string SimController::Due(uint32_t nowMs) {
  if (legacy_) return legacy_->Due(nowMs);
  if (!statusPending_ || Moving(nowMs)) return {};
  statusPending_ = false;
  return StatusLetters(nowMs) + "." + std::string(kCR);
}

// ---------------------------------------------------------------------------

PtyServer::PtyServer(const Model& model, double speed, const PeerFaults& faults)
    : sim_(model, speed), peer_(*this, faults) {}

PtyServer::~PtyServer() { peer_.Stop(); }

void PtyServer::SetSilent(bool silent) {
  PeerFaults f = peer_.Faults();
  f.silentAfter = silent ? 0 : PeerFaults::kNever;
  peer_.SetFaults(f);
}

void PtyServer::SetStored(std::string_view key, std::string_view words) {
  std::lock_guard<std::mutex> g(simLock_);
  sim_.SetStored(key, words);
}

void PtyServer::SetSilentUnknown(bool on) {
  std::lock_guard<std::mutex> g(simLock_);
  sim_.SetSilentUnknown(on);
}

std::optional<PeerReply> PtyServer::Answer(const std::string& line) {
  std::lock_guard<std::mutex> g(simLock_);
  std::string reply = sim_.Answer(line, platform::TickCount());
  if (reply.empty()) return std::nullopt;
  return PeerReply{{std::move(reply)}, 0, 0};
}

std::string PtyServer::Due() {
  std::lock_guard<std::mutex> g(simLock_);
  return sim_.Due(platform::TickCount());
}

// Often while a move's end is to be reported, so that it goes out soon after
// it happens; otherwise only a received line asks.
int PtyServer::DueCheckMs() {
  std::lock_guard<std::mutex> g(simLock_);
  return sim_.StatusPending() ? 10 : -1;
}

}  // namespace simctl

namespace simctl {

std::string PPField(uint64_t v, int size) {
  std::string s;
  for (int k = 0; k < size; ++k) s += static_cast<char>(((v >> (7 * k)) & 0x7F) << 1);
  return s;
}

std::string PPBlock(int kind, int channels, const std::vector<int>& words, const std::string& data) {
  std::string b(1, '\x05');
  b += numtext::Hex(static_cast<uint64_t>(kind), 4) + numtext::Hex(static_cast<uint64_t>(channels), 4);
  for (int w : words) b += numtext::Hex(static_cast<uint64_t>(w), 4);
  b += numtext::Hex(data.size(), 8);
  b += numtext::Hex(data.size() + 26 + 4 * words.size(), 8);
  b += data;
  b += '\x13';
  return b;
}

std::string PPScopeBlock(const std::vector<std::pair<int32_t, float>>& samples) {
  std::string data;
  for (const auto& [index, value] : samples)
    data += PPField(static_cast<uint32_t>(index), 5) + PPField(std::bit_cast<uint32_t>(value), 5);
  return PPBlock(1, 2, {5, 0x8005}, data);
}

std::string PPMessageBlock(std::string_view text) {
  text = text.substr(0, 255);
  std::string data;
  for (char c : text) data += PPField(static_cast<uint8_t>(c), 1);
  return PPBlock(2, static_cast<int>(std::max<size_t>(text.size(), 1)), {1}, text.empty() ? PPField(' ', 1) : data);
}

}  // namespace simctl
