// A simulated stage controller that speaks the interpreter protocol: version
// and details of a chosen model, positions that move at a set speed and stop
// at the software limits, status letters, the vocabulary's stored values,
// "ERR 4" for what it does not know.  A legacy model speaks only the
// byte-coded "U" protocol (LegacyController).
// PtyServer serves one on a pseudo-terminal that a host opens as a serial
// port; SimIsaCard serves a legacy one as an ISA card in a simulated port
// space.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PortIO.h"
#include "tools/PtyPeer.h"

namespace simctl {

struct Model {
  std::string_view Name;     // command-line name, e.g. "zv4"
  std::string_view Version;  // the "?ver" reply without its CR (legacy: the "U" version reply)
  int32_t Details;           // the "?det" reply
  int Axes;
  bool Legacy = false;       // answers only the "U" protocol
};

// A controller without a command interpreter: it takes the byte-coded "U"
// commands of KrmUVocab.def from a byte stream and answers in the order it
// was asked.  It works one command after the other: after "UP\r" that asks
// for the reply of a move or of the joystick's action, it takes nothing
// else until that action has ended and the reply has gone out; only the
// abort "a" and the joystick-off text "j\r" reach it meanwhile.  Bytes that
// begin no command (an interpreter line such as "?ver\r") are ignored, so an
// interpreter query gets no answer.  Positions are integers in 1/10000 of
// the unit and move at a set speed.
class LegacyController {
 public:
  // speed: units per second of every axis (positive).
  LegacyController(const Model& model, double speed);

  // Takes received bytes at nowMs; returns what goes out now (lines ending
  // with CR, possibly several).
  std::string Feed(std::string_view bytes, uint32_t nowMs);
  // What goes out unasked at nowMs: the reply of an action that has ended,
  // and the replies of the commands that waited behind it.
  std::string Due(uint32_t nowMs);
  // An action's reply is still to go out.
  bool Busy() const { return busy_; }
  // Where the axes are at nowMs, in 1/10000 of the unit.
  std::array<int64_t, 3> Position(uint32_t nowMs) const;
  // The digital outputs as last set ("U3"); the inputs are wired to them.
  uint16_t DigitalOutputs() const { return digOut_; }
  // The argument last received with a value command byte; empty when none.
  std::string Stored(char byte) const;
  int Joystick() const { return joystick_; }

 private:
  struct Axis {
    int64_t from = 0, to = 0;
    uint32_t startMs = 0;
  };
  int64_t AxisPos(const Axis& a, uint32_t nowMs) const;
  bool Moving(uint32_t nowMs) const;
  std::string StatusLetters(uint32_t nowMs) const;
  // Works through the received bytes as far as it may.
  std::string Process(uint32_t nowMs);
  // While busy: takes an abort or joystick-off text that waits among the
  // received commands; true when one was taken.
  bool TakeOutOfBand(uint32_t nowMs);
  void Abort(uint32_t nowMs);
  std::string Command(char byte, std::string_view arg, uint32_t nowMs);
  std::string Action(std::string_view text, uint32_t nowMs);
  void StartMove(bool relative, uint32_t nowMs);
  // The action's reply may go out: it has ended.
  bool ActionEnded(uint32_t nowMs) const;

  const Model& model_;
  double speed_;  // 1/10000 of the unit per second
  std::string in_;
  std::array<Axis, 3> axes_{};
  std::array<int64_t, 3> targets_{};
  std::array<int64_t, 3> distance_{};
  std::string lastReply_;       // the reply "UP\r" gets for the last action
  bool moveAction_ = false;     // the last action was a move
  bool joystickAction_ = false; // the last action switched the joystick on
  bool busy_ = false;
  int joystick_ = 0;
  int activeAxes_;
  uint16_t digOut_ = 0;
  std::map<char, std::string> stored_;
  std::map<std::string, std::string, std::less<>> servo_;  // parameter and axis -> value
};

// The ISA controller card in a simulated port space: its dual-port memory
// with the command and answer mailboxes, the analog and position requests
// and the digital I/O words, and a legacy controller behind it.  The card
// works between the host's accesses: a command the host has handed over is
// taken, and an answer put out, when the host next reads a port.
class SimIsaCard final : public platform::PortDevice {
 public:
  SimIsaCard(const Model& model, double speed);

  uint8_t In(uint32_t offset) override;
  void Out(uint32_t offset, uint8_t value) override;

  // Faults: the card takes no more commands; it answers nothing.
  void SetDeaf(bool deaf);
  void SetMute(bool mute);
  // Puts an answer of the card's own into the answer mailbox as it is (no
  // CR added), ready for the host.
  void PutAnswer(std::string_view bytes);
  // The values the card shows.
  void SetDigitalInputs(uint16_t bits);
  void SetAnalog(int index, uint16_t value);
  void SetInputs2(uint16_t pt100, uint16_t mv, uint16_t v24);
  void SetPositions(uint32_t x, uint32_t y, uint32_t z);
  uint16_t DigitalOutputs();
  // The mailbox commands taken so far, each as its bytes without the
  // closing zero.
  std::vector<std::string> Commands();

 private:
  void Step();                           // the card's work between two host accesses
  uint8_t& At(uint32_t offset) { return mem_[offset & 0xFFF]; }
  uint16_t Word(uint32_t offset) { return static_cast<uint16_t>(At(offset) | At(offset + 1) << 8); }
  void SetWord(uint32_t offset, uint16_t v);

  std::mutex lock_;  // tests reach the card beside the host's accesses
  LegacyController ctl_;
  std::array<uint8_t, 0x1000> mem_{};
  std::string answers_;       // lines waiting for the answer mailbox
  bool commandHanded_ = false;
  bool analogAsked_ = false;
  bool positionsAsked_ = false;
  bool deaf_ = false;
  bool mute_ = false;
  bool fixedPositions_ = false;
  std::array<uint16_t, 4> analog_{};
  std::vector<std::string> commands_;
};

// The model of a name; null for an unknown name.
const Model* FindModel(std::string_view name);
// Every model, for the tool's help text.
std::string ModelNames();

class SimController {
 public:
  // speed: units per second of every axis (positive).
  SimController(const Model& model, double speed);

  // The reply to one received line (its CR cut off) at nowMs; empty for
  // lines that get none.
  std::string Answer(std::string_view line, uint32_t nowMs);
  // Output due unasked at nowMs: the position status line of a move that has
  // ended while the automatic status is on.  Empty when nothing is due.
  std::string Due(uint32_t nowMs);
  // Where the axes are at nowMs.
  std::array<double, 4> Position(uint32_t nowMs) const;
  bool Moving(uint32_t nowMs) const;
  // True while a move's end is still to be reported.
  bool StatusPending() const { return statusPending_ || (legacy_ && legacy_->Busy()); }
  // Puts a value into the controller's store, as if a host had set it
  // ("snsl" -> "2"; an indexed keyword as "joyspeed 2").  A PP model's own
  // keyword takes the words as its value, also a read-only one.
  void SetStored(std::string_view key, std::string_view words);
  // Leaves a command it does not know unanswered, as some controllers of the
  // family do: the error shows only in "?err".  Lines it knows, also those
  // with a bad value, answer as before.  The legacy models have no "?err"
  // and are left as they are.  Off by default.
  void SetSilentUnknown(bool on) { silentUnknown_ = on; }

  // How a PP model keeps a keyword of its own vocabulary (SimPPVocab.def).
  enum class PPShape { Numbers, Integers, Flags, Number, Integer, Switch, Words, IndexedNumbers, IndexedInteger, IndexedFlag };
  enum class PPAccess { ReadWrite, ReadOnly, WriteOnly };

 private:
  struct Axis {
    double from = 0, to = 0;
    uint32_t startMs = 0;
  };
  double AxisPos(const Axis& a, uint32_t nowMs) const;
  bool AxisMoving(const Axis& a, uint32_t nowMs) const;
  std::string StatusLetters(uint32_t nowMs) const;
  std::string Move(std::string_view args, bool relative, uint32_t nowMs);
  double WithinLimits(int axis, double target) const;
  std::string Reference(std::string_view args, bool calibrate, uint32_t nowMs);
  std::string MoveTVRO(std::string_view args, bool relative);
  void Stop(uint32_t nowMs);
  std::string Error(int n);
  // A command it does not know: "ERR 4", or nothing under SetSilentUnknown.
  std::string Unknown();
  std::string Query(std::string_view key, std::string_view rest, uint32_t nowMs);
  std::string Set(std::string_view key, std::string_view rest, uint32_t nowMs);
  std::string SetIO(std::string_view key, const std::vector<std::string_view>& w, uint32_t nowMs);
  // Start values of the hand-written operations' keywords, by their shape.
  void KeepNumber(std::string_view k);
  void KeepPair(std::string_view k);
  void KeepVector(std::string_view k);
  void KeepIntVector(std::string_view k);
  void KeepAxisLetter(std::string_view k);
  void KeepPositions(std::string_view k);
  void KeepIndexNumber(std::string_view k);
  void KeepIndexBits(std::string_view k);
  void KeepAxisNumber(std::string_view k);
  void KeepAxisPair(std::string_view k);
  void KeepAxisFlag(std::string_view k);
  void KeepAxisTriple(std::string_view k);
  // Shapes whose keywords are served elsewhere or not at all.
  void KeepDigitMask(std::string_view) {}
  void KeepDigits(std::string_view) {}
  void KeepAxisCommand(std::string_view) {}
  void KeepAnalog(std::string_view) {}
  void KeepChannelSignals(std::string_view k);
  void KeepFixed(std::string_view line);
  void KeepDigFunction(std::string_view) {}
  void KeepPulse(std::string_view) {}
  void KeepReset(std::string_view) {}
  void KeepSave(std::string_view) {}
  void KeepLines(std::string_view) {}

  const Model& model_;
  double speed_;
  std::array<Axis, 4> axes_{};
  int autoStatus_ = 0;
  bool statusPending_ = false;
  int lastError_ = 0;
  bool silentUnknown_ = false;
  int joystick_ = 0;                   // the joystick's mode number
  std::array<uint16_t, 2> digOut_{};   // outputs 1..16 and the extended ones
  std::map<int32_t, int32_t> analog_;  // analog outputs by channel
  // Vocabulary values as the controller holds them: keyword -> words.
  std::map<std::string, std::string, std::less<>> store_;
  // Keywords that take an index ("?K n"), with the value of an index never
  // set; the values live in store_ as "K n".
  std::map<std::string, std::string, std::less<>> indexed_;
  // Values kept per axis ("!K L w..", "?K L"): keyword -> words of each axis.
  std::map<std::string, std::array<std::string, 4>, std::less<>> axisStore_;
  // Axes calibrated ("!cal") and measured ("!rm"), bit a-1 for axis a.
  int calibrated_ = 0;
  int measured_ = 0;
  // The model without interpreter; null for the others.
  std::unique_ptr<LegacyController> legacy_;

  // ---- the PP models' own vocabulary (SimControllerPP.cpp) ----
  struct PPValue {
    PPShape shape;
    PPAccess access;
    std::string start;               // the value before any set (one slot of a per-axis shape)
    std::vector<std::string> slots;  // per-axis shapes: four words; otherwise one text
    std::map<std::string, std::string, std::less<>> indexed;  // index -> words
  };
  void InitPP();
  // The reply of a PP model to "?key rest" and "!key rest"; nullopt for a
  // keyword it leaves to the interpreter's vocabulary.
  std::optional<std::string> PPQuery(std::string_view key, std::string_view rest, uint32_t nowMs);
  std::optional<std::string> PPSet(std::string_view key, std::string_view rest, uint32_t nowMs);
  std::string PPSetValue(PPValue& v, const std::vector<std::string_view>& w);
  std::string PPPolledMove(std::string_view key, std::string_view rest, uint32_t nowMs);
  std::string PPDigOut(bool extended, const std::vector<std::string_view>& w);
  // A feedback line: the inputs as 16 digits.
  std::string PPInputDigits(bool extended) const;
  bool pp_ = false;
  std::map<std::string, PPValue, std::less<>> ppStore_;
  int ppAxes_ = 0;            // the axes a per-axis set carries ("!configmaxaxis" changes it)
  bool ppPolledEnd_ = false;  // a polled move's end is still to be confirmed after its rest
  std::array<std::string, 5> ppSeqVars_{"0", "0", "0", "0", "0"};  // "msv" a..e
  int32_t ppSeqStatus_ = 0;   // "mss"
  std::string ppAnaOutPreset_ = "0 0";
  int32_t ppTtlDigOut_ = 0;
  std::array<char, 4> ppManLinks_{'x', 'y', 'z', 'a'};
};

// Data blocks of the PP models, as they come on the line unasked: a field
// carries seven bits of its value per byte (bits 1..7, least significant
// first); a block is ENQ, kind, channel count, channel words, data length and
// block length in hexadecimal, the data, DC3.
std::string PPField(uint64_t v, int size);
std::string PPBlock(int kind, int channels, const std::vector<int>& words, const std::string& data);
// Oscilloscope data (kind 1): records of a sample number and a value.
std::string PPScopeBlock(const std::vector<std::pair<int32_t, float>>& samples);
// An asynchronous message (kind 2) of at most 255 characters.
std::string PPMessageBlock(std::string_view text);

// Serves a SimController on a pseudo-terminal from a thread of its own, with
// the faults of a misbehaving controller when asked.
class PtyServer : private ReplySource {
 public:
  PtyServer(const Model& model, double speed, const PeerFaults& faults = {});
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // The terminal's path (e.g. /dev/pts/7) that a host opens.
  const std::string& Path() const { return peer_.Path(); }
  // Not answering at all, as a controller that is switched off.
  void SetSilent(bool silent);
  void SetFaults(const PeerFaults& faults) { peer_.SetFaults(faults); }
  // SimController::SetSilentUnknown, safe while the server runs.
  void SetSilentUnknown(bool on);
  // SimController::SetStored, safe while the server runs.
  void SetStored(std::string_view key, std::string_view words);
  void Stop() { peer_.Stop(); }
  // True once a fault has hung the line up.
  bool HungUp() const { return peer_.HungUp(); }
  // The lines received since the last call (CR cut off), oldest first; at
  // most kKeptLines are kept.
  std::vector<std::string> TakeReceived() { return peer_.TakeReceived(); }
  // Waits until every byte a host has written so far has been read and
  // answered; false after timeoutMs.
  bool Sync(uint32_t timeoutMs = 10000) { return peer_.Sync(timeoutMs); }
  PtyPeer& Peer() { return peer_; }
  static constexpr size_t kKeptLines = PtyPeer::kKeptLines;

 private:
  std::optional<PeerReply> Answer(const std::string& line) override;
  std::string Due() override;
  int DueCheckMs() override;

  std::mutex simLock_;  // guards sim_ between the peer's thread and the setters
  SimController sim_;
  PtyPeer peer_;  // last: its thread ends before the controller goes
};

}  // namespace simctl
