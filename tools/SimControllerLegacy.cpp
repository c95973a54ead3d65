// The simulated controller without a command interpreter, and the ISA card
// that shows one in a simulated port space.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/NumberText.h"
#include "platform/Clock.h"
#include "interfaces/KrmUVocab.h"
#include "interfaces/if_DPRAM.h"
#include "tools/SimController.h"

namespace simctl {
namespace {

constexpr char kCR = '\r';

bool ParseInt64(std::string_view text, int64_t& v) { return numtext::TryParseInt(text, v); }

// The action rows of the vocabulary, longest letters first, so "sl0" is not
// taken for "s".
const std::vector<const krmu::Action*>& ActionsByLength() {
  // The rows are built once, on the first call, and hold pointers to the krmu objects themselves,
  // so a match can be identified by its address. The stable sort leaves rows with equally many
  // letters in vocabulary order.
  static const std::vector<const krmu::Action*> rows = [] {
    std::vector<const krmu::Action*> v;
#define ZV_U_ACTION(Id, Letters, R) v.push_back(&krmu::Id);
#include "interfaces/KrmUVocab.def"
    std::stable_sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->letters.size() > b->letters.size(); });
    return v;
  }();
  return rows;
}

// The value command bytes of the vocabulary (their arguments are kept).
bool IsValueByte(char byte) {
#define ZV_U_SET(Id, Byte, A) \
  if (byte == static_cast<char>(Byte)) return true;
// The unsigned subtraction tests both ends of the range at once: with First 'A' and 3 axes, 'C'
// gives 2 and matches, while '@' wraps to a huge number and does not.
#define ZV_U_AXIS_SET(Id, First, Axes, A) \
  if (static_cast<unsigned>(static_cast<unsigned char>(byte) - static_cast<unsigned char>(First)) < static_cast<unsigned>(Axes)) \
    return true;
#include "interfaces/KrmUVocab.def"
  return false;
}

// Axis 1..3 of a per-axis command byte, 0 when it is none of them.
int AxisOf(const krmu::AxisSet& c, char byte) {
  // Both bytes pass through unsigned char, as a plain char above 0x7F may be negative. The result
  // is one-based so that 0 can mean no match; callers subtract 1 to index.
  const int d = static_cast<unsigned char>(byte) - static_cast<unsigned char>(c.first);
  return d >= 0 && d < c.axes ? d + 1 : 0;
}
int AxisOf(const krmu::AxisQuery& c, char byte) {
  const int d = static_cast<unsigned char>(byte) - static_cast<unsigned char>(c.first);
  return d >= 0 && d < krmu::kMaxAxes ? d + 1 : 0;
}

int AxisOfLetter(char c) { return c == 'x' ? 1 : c == 'y' ? 2 : c == 'z' ? 3 : 0; }

}  // namespace

// A speed that is not above 0 becomes 1, then is scaled to counts per second: 100 gives 1000000.
// The active mask has one bit per axis, at most three: a two-axis model starts with (1 << 2) - 1 =
// 3.
LegacyController::LegacyController(const Model& model, double speed)
    : model_(model), speed_((speed > 0 ? speed : 1) * 10000.0), activeAxes_((1 << std::min(model.Axes, 3)) - 1) {}

// Positions are worked out from the start, the target and the elapsed time; nothing has to tick.
// At 1000000 counts per second, a move from 0 to 500000 stands at 250000 after 250 ms. The
// unsigned difference stays right when the tick wraps during a move.
int64_t LegacyController::AxisPos(const Axis& a, uint32_t nowMs) const {
  const double travelled = speed_ * static_cast<double>(nowMs - a.startMs) / 1000.0;
  const int64_t dist = a.to - a.from;
  // Arrival returns the exact target, which Moving and StatusLetters compare against. It also
  // keeps the cast below within int64_t, since what is left is shorter than the distance.
  if (travelled >= static_cast<double>(std::llabs(dist))) return a.to;
  const auto t = static_cast<int64_t>(travelled);
  return a.from + (dist < 0 ? -t : t);
}

bool LegacyController::Moving(uint32_t nowMs) const {
  return std::any_of(axes_.begin(), axes_.end(), [&](const Axis& a) { return AxisPos(a, nowMs) != a.to; });
}

std::array<int64_t, 3> LegacyController::Position(uint32_t nowMs) const {
  std::array<int64_t, 3> p{};
  for (int i = 0; i < 3; ++i) p[i] = AxisPos(axes_[i], nowMs);
  return p;
}

std::string LegacyController::StatusLetters(uint32_t nowMs) const {
  std::string s;
  for (int i = 0; i < std::min(model_.Axes, 3); ++i) s += AxisPos(axes_[i], nowMs) != axes_[i].to ? 'M' : '@';
  return s;
}

std::string LegacyController::Stored(char byte) const {
  const auto it = stored_.find(byte);
  return it == stored_.end() ? std::string() : it->second;
}

// An axis whose start and target are equal is at rest, so writing the present position into both
// stops it there. The positions must be read before the axes are overwritten.
void LegacyController::Abort(uint32_t nowMs) {
  const auto here = Position(nowMs);
  for (int i = 0; i < 3; ++i) axes_[i] = Axis{here[i], here[i], nowMs};
}

// A new move starts from where the axis is now, even in the middle of an earlier one. From 300
// with a target of 200, a relative move ends at 500 and an absolute one at 200. Axes outside the
// active mask keep whatever motion they have.
void LegacyController::StartMove(bool relative, uint32_t nowMs) {
  const auto here = Position(nowMs);
  for (int i = 0; i < std::min(model_.Axes, 3); ++i) {
    if (!((activeAxes_ >> i) & 1)) continue;
    axes_[i] = Axis{here[i], relative ? here[i] + targets_[i] : targets_[i], nowMs};
  }
}

// A joystick action lasts until the joystick is switched off, whatever the axes do, and a move
// lasts until the slowest axis has arrived. With neither pending there is nothing to wait for.
bool LegacyController::ActionEnded(uint32_t nowMs) const {
  if (joystickAction_) return joystick_ == 0;
  if (moveAction_) return !Moving(nowMs);
  return true;
}

// The bytes may hold part of a command or several; an unfinished one stays in in_ until a later
// call completes it. The result is whatever replies fell due, each closed by CR.
std::string LegacyController::Feed(std::string_view bytes, uint32_t nowMs) {
  in_.append(bytes);
  return Process(nowMs);
}

// Takes no input, but time alone can end a move and release the reply being held for it.
std::string LegacyController::Due(uint32_t nowMs) { return Process(nowMs); }

// Used while a reply is held back, when queued commands must wait but an abort or joystick-off
// must still get through. It removes one such text and returns true, so the caller has to call
// again for the next.
bool LegacyController::TakeOutOfBand(uint32_t nowMs) {
  // Walk the waiting commands by their form; the abort and the joystick-off
  // text stand between them.
  size_t i = 0;
  while (i < in_.size()) {
    const char c = in_[i];
    if (c == 'U') {
      if (i + 2 >= in_.size()) return false;
      // The search starts behind the command byte, which may itself be a CR. Stepping over the
      // whole command keeps an 'a' inside its argument from being taken as an abort; an incomplete
      // command ends the walk for the same reason.
      const size_t cr = in_.find(kCR, i + 2);
      if (cr == std::string::npos) return false;
      i = cr + 1;
    } else if (c == 'a') {
      in_.erase(i, 1);
      Abort(nowMs);
      return true;
    } else if (c == 'j' && i + 1 < in_.size() && in_[i + 1] == kCR) {
      in_.erase(i, 2);
      joystick_ = 0;
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

// Runs until the input is used up, a command is incomplete or a reply has to wait. While busy_ is
// set no queued command is executed, so replies keep the order of their requests.
std::string LegacyController::Process(uint32_t nowMs) {
  std::string out;
  for (;;) {
    if (busy_) {
      if (!ActionEnded(nowMs) && !TakeOutOfBand(nowMs)) return out;
      // The text just taken may not have ended the action: an abort does not switch a joystick
      // off. Each further round removes more input, so the loop comes to an end.
      if (!ActionEnded(nowMs)) continue;
      out += lastReply_ + kCR;
      busy_ = false;
      moveAction_ = joystickAction_ = false;
    }
    if (in_.empty()) return out;
    const char c = in_[0];
    if (c == 'U') {
      if (in_.size() < 3) return out;
      const size_t cr = in_.find(kCR, 2);
      if (cr == std::string::npos) return out;
      const char byte = in_[1];
      // The argument is copied before the erase, because Command only receives a view of it.
      const std::string arg = in_.substr(2, cr - 2);
      in_.erase(0, cr + 1);
      out += Command(byte, arg, nowMs);
    } else if (c == 'a') {
      in_.erase(0, 1);
      Abort(nowMs);
    } else if (c == 'j') {
      // A lone 'j' waits for its next byte, which decides whether a CR belongs to it and is
      // dropped too.
      if (in_.size() < 2) return out;
      in_.erase(0, in_[1] == kCR ? 2 : 1);
      joystick_ = 0;
    } else {
      in_.erase(0, 1);  // begins no command
    }
  }
}

// An empty result means that no reply is sent. Query bytes return at once; what gets past them is
// a value to store or an unknown byte.
std::string LegacyController::Command(char byte, std::string_view arg, uint32_t nowMs) {
  auto line = [](std::string s) { return s + kCR; };
  int64_t v = 0;
  if (byte == krmu::ActionCmd.byte) return Action(arg, nowMs);
  if (byte == krmu::ReplyRequest.byte) {
    if (!ActionEnded(nowMs)) {
      busy_ = true;  // the reply goes out when the action has ended
      return {};
    }
    // The kept reply is handed out once. A further request with no new action in between gets the
    // current status letters.
    std::string reply = lastReply_.empty() ? StatusLetters(nowMs) : lastReply_;
    lastReply_.clear();
    moveAction_ = joystickAction_ = false;
    return line(reply);
  }
  if (const int a = AxisOf(krmu::Target, byte)) {
    // An argument that is not a number leaves the old target in place, and the host is not told.
    if (ParseInt64(arg, v)) targets_[a - 1] = v;
    return {};
  }
  if (const int a = AxisOf(krmu::Position, byte)) return line(numtext::Int(Position(nowMs)[a - 1]));
  if (const int a = AxisOf(krmu::EncoderPosition, byte)) return line(numtext::Int(Position(nowMs)[a - 1]));
  if (AxisOf(krmu::SnapshotPosition, byte)) return line("0");
  if (byte == krmu::Status.byte) return line(StatusLetters(nowMs));
  if (byte == krmu::ActiveAxesQuery.byte) return line(numtext::Int(activeAxes_));
  if (byte == krmu::EncoderMask.byte) return line("0");
  if (byte == krmu::SnapshotCount.byte) return line("0");
  if (byte == krmu::Inputs.byte) return line(numtext::Int(digOut_));  // wired to the outputs
  if (byte == krmu::AnalogIn.byte) {
    // Analog input k reads back analog output k.
    const std::string out = Stored(arg == "1" ? krmu::AnalogOut1.byte : krmu::AnalogOut0.byte);
    return line(out.empty() ? "0" : out);
  }
  // The axes stop where they are. Positions, targets, the active mask and the servo values outlast
  // the reset.
  if (byte == krmu::ResetController.byte) {
    Abort(nowMs);
    stored_.clear();
    digOut_ = 0;
    joystick_ = 0;
    lastReply_.clear();
    moveAction_ = joystickAction_ = busy_ = false;
    return {};
  }
  if (byte == krmu::ActiveAxes.byte) {
    // The mask comes as a single character counted from '0': "5" is 0x35, giving 5, the first and
    // third axes. An argument of another length leaves the mask alone.
    if (arg.size() == 1) activeAxes_ = (static_cast<unsigned char>(arg[0]) - 0x30) & 0x0F;
  } else if (byte == krmu::DigitalOutputs.byte) {
    // Only the low 16 bits are kept, so 65537 sets just output bit 0.
    if (ParseInt64(arg, v)) digOut_ = static_cast<uint16_t>(v);
  }
  if (IsValueByte(byte)) stored_[byte] = std::string(arg);
  return {};  // values get no reply; unknown commands are ignored
}

// Text that starts with no known letters changes nothing and gets no reply. A refused argument
// answers "1" at once, bypassing the reply kind at the end.
std::string LegacyController::Action(std::string_view text, uint32_t nowMs) {
  const krmu::Action* act = nullptr;
  for (const krmu::Action* a : ActionsByLength())
    if (text.substr(0, a->letters.size()) == a->letters) {
      act = a;
      break;
    }
  if (!act) return {};
  const std::string_view arg = text.substr(act->letters.size());
  std::string reply = "0";
  if (act == &krmu::MoveAbs || act == &krmu::MoveAbsPoti || act == &krmu::MoveRel || act == &krmu::MoveRelPoti) {
    StartMove(act == &krmu::MoveRel || act == &krmu::MoveRelPoti, nowMs);
    moveAction_ = true;
    reply = StatusLetters(nowMs);
    std::replace(reply.begin(), reply.end(), 'M', '@');  // as it will be at the end
  } else if (act == &krmu::SetPosition) {
    // Equal start and target redefine the position without any motion. This covers all three axes,
    // whereas Calibrate zeroes just the active ones.
    for (int i = 0; i < 3; ++i) axes_[i] = Axis{targets_[i], targets_[i], nowMs};
  } else if (act == &krmu::SetDistance) {
    distance_ = targets_;
  } else if (act == &krmu::Calibrate) {
    for (int i = 0; i < 3; ++i)
      if ((activeAxes_ >> i) & 1) axes_[i] = Axis{0, 0, nowMs};
  } else if (act == &krmu::JoystickSpeed || act == &krmu::Joystick) {
    joystick_ = act == &krmu::Joystick ? 2 : 1;
    joystickAction_ = true;
  } else if (act == &krmu::Version) {
    reply = std::string(model_.Version);
  } else if (act == &krmu::LimitMin || act == &krmu::LimitMax || act == &krmu::TvrOn || act == &krmu::TvrOff) {
    // The axis letter is checked but no limit is kept, so these actions have no effect on later
    // moves.
    if (arg.empty() || AxisOfLetter(arg[0]) == 0) return std::string("1") + kCR;
  } else if (act == &krmu::ServoSet) {
    // Parameter, axis character, decimal value: the value is the trailing number.
    size_t end = arg.size();
    while (end > 0 && (std::isdigit(static_cast<unsigned char>(arg[end - 1])) || arg[end - 1] == '-')) --end;
    if (end == 0 || end == arg.size()) return std::string("1") + kCR;
    servo_[std::string(arg.substr(0, end))] = std::string(arg.substr(end));
  } else if (act == &krmu::ServoGet) {
    const auto it = servo_.find(arg);
    return (it == servo_.end() ? std::string("0") : it->second) + kCR;
  }
  switch (act->reply) {
    case krmu::Reply::None: return {};
    case krmu::Reply::Line: return reply + kCR;
    // The reply is kept for the host's reply request; another such action before that replaces it.
    case krmu::Reply::OnP: lastReply_ = reply; return {};
  }
  return {};
}

// ---------------------------------------------------------------------------

SimIsaCard::SimIsaCard(const Model& model, double speed) : ctl_(model, speed) {
  At(dpram::kCommandFlag) = 0xFF;  // ready for the first command
}

// Low byte first: 0x1234 puts 0x34 at offset and 0x12 behind it.
void SimIsaCard::SetWord(uint32_t offset, uint16_t v) {
  At(offset) = static_cast<uint8_t>(v);
  At(offset + 1) = static_cast<uint8_t>(v >> 8);
}

// The caller must hold lock_. The card has no thread of its own: it advances only when the host
// reads a byte or Commands is called. A command is taken before the answers, so a reply due
// immediately can appear in the same step.
void SimIsaCard::Step() {
  const uint32_t now = platform::TickCount();
  // While deaf, a handed-over command stays pending and is read from memory at the first step
  // after deafness ends.
  if (commandHanded_ && !deaf_) {
    // The bytes up to the closing zero; a "U" command is read by its form,
    // since its command byte may itself be 0.
    std::string cmd;
    uint32_t i = dpram::kCommand;
    if (At(i) == 'U') {
      cmd += 'U';
      cmd += static_cast<char>(At(i + 1));
      for (i += 2; i < dpram::kAnswerFlag; ++i) {
        cmd += static_cast<char>(At(i));
        if (At(i) == kCR) break;
      }
    } else {
      for (; i < dpram::kAnswerFlag && At(i) != 0; ++i) cmd += static_cast<char>(At(i));
    }
    commands_.push_back(cmd);
    answers_ += ctl_.Feed(cmd, now);
    commandHanded_ = false;
    At(dpram::kCommandFlag) = 0xFF;
  }
  answers_ += ctl_.Due(now);
  // One line is delivered at a time, and the next waits until the host has overwritten the 0xFF in
  // the answer flag. The split relies on each reply ending in CR.
  if (!mute_ && At(dpram::kAnswerFlag) != 0xFF && !answers_.empty()) {
    const size_t cr = answers_.find(kCR);
    const std::string line = answers_.substr(0, cr + 1);
    answers_.erase(0, cr + 1);
    for (size_t k = 0; k < line.size() && k < 0x3FF; ++k) At(dpram::kAnswer + static_cast<uint32_t>(k)) = static_cast<uint8_t>(line[k]);
    At(dpram::kAnswerFlag) = 0xFF;
  }
  if (analogAsked_) {
    for (int k = 0; k < 4; ++k) SetWord(dpram::kAnalogIn + 2 * static_cast<uint32_t>(k), analog_[static_cast<size_t>(k)]);
    At(dpram::kAnalogFlag) = 0xFF;
    analogAsked_ = false;
  }
  if (positionsAsked_) {
    // Fixed positions already lie in memory, so just the flag is raised.
    if (!fixedPositions_) {
      const auto p = ctl_.Position(now);
      for (int a = 0; a < 3; ++a) {
        // Each axis takes three bytes, low byte first, in two's complement: -1 becomes FF FF FF.
        const auto v = static_cast<uint32_t>(p[static_cast<size_t>(a)]) & 0xFFFFFF;
        SetWord(dpram::kPosX + 3 * static_cast<uint32_t>(a), static_cast<uint16_t>(v));
        At(dpram::kPosX + 3 * static_cast<uint32_t>(a) + 2) = static_cast<uint8_t>(v >> 16);
      }
    }
    At(dpram::kPosFlag) = 0xFF;
    positionsAsked_ = false;
  }
}

uint8_t SimIsaCard::In(uint32_t offset) {
  std::lock_guard<std::mutex> g(lock_);
  Step();
  return At(offset);
}

// Writing 0 to one of these flags is a request. It is only noted here and carried out by the next
// step. The answer flag needs no case, as Step looks at its memory directly.
void SimIsaCard::Out(uint32_t offset, uint8_t value) {
  std::lock_guard<std::mutex> g(lock_);
  At(offset) = value;
  if (value != 0) return;
  switch (offset) {
    case dpram::kCommandFlag: commandHanded_ = true; break;
    case dpram::kAnalogFlag: analogAsked_ = true; break;
    case dpram::kPosFlag: positionsAsked_ = true; break;
    default: break;
  }
}

void SimIsaCard::SetDeaf(bool deaf) {
  std::lock_guard<std::mutex> g(lock_);
  deaf_ = deaf;
  if (deaf) At(dpram::kCommandFlag) = 0;
}

// Answers still collect while muted and come out line by line afterwards.
void SimIsaCard::SetMute(bool mute) {
  std::lock_guard<std::mutex> g(lock_);
  mute_ = mute;
}

// Writes straight over the answer area, whether or not the host has read it, and even when muted.
// No CR is added.
void SimIsaCard::PutAnswer(std::string_view bytes) {
  std::lock_guard<std::mutex> g(lock_);
  for (size_t k = 0; k < bytes.size() && k < 0x3FF; ++k) At(dpram::kAnswer + static_cast<uint32_t>(k)) = static_cast<uint8_t>(bytes[k]);
  At(dpram::kAnswerFlag) = 0xFF;
}

void SimIsaCard::SetDigitalInputs(uint16_t bits) {
  std::lock_guard<std::mutex> g(lock_);
  SetWord(dpram::kDigIn, bits);
}

// The value reaches the host's memory only when it next asks for the analog inputs; an index
// outside 0..3 is ignored.
void SimIsaCard::SetAnalog(int index, uint16_t value) {
  std::lock_guard<std::mutex> g(lock_);
  if (index >= 0 && index < 4) analog_[static_cast<size_t>(index)] = value;
}

void SimIsaCard::SetInputs2(uint16_t pt100, uint16_t mv, uint16_t v24) {
  std::lock_guard<std::mutex> g(lock_);
  SetWord(dpram::kPt100, pt100);
  SetWord(dpram::kMilliVolt, mv);
  SetWord(dpram::kVolt24, v24);
}

// From here on the simulated axes no longer show in the position memory. Only the low 24 bits of
// each value are written.
void SimIsaCard::SetPositions(uint32_t x, uint32_t y, uint32_t z) {
  std::lock_guard<std::mutex> g(lock_);
  fixedPositions_ = true;
  const uint32_t v[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    SetWord(dpram::kPosX + 3 * static_cast<uint32_t>(a), static_cast<uint16_t>(v[a]));
    At(dpram::kPosX + 3 * static_cast<uint32_t>(a) + 2) = static_cast<uint8_t>(v[a] >> 16);
  }
}

// Reads what the host wrote into the card's memory, not the outputs set by controller commands.
uint16_t SimIsaCard::DigitalOutputs() {
  std::lock_guard<std::mutex> g(lock_);
  return Word(dpram::kDigOut);
}

std::vector<std::string> SimIsaCard::Commands() {
  std::lock_guard<std::mutex> g(lock_);
  Step();  // a command handed over is taken by now
  return commands_;
}

}  // namespace simctl
