// A simulated stage controller that speaks the interpreter protocol: version
// and details of a chosen model, positions that move at a set speed and stop
// at the software limits, status letters, the vocabulary's stored values,
// "ERR 4" for what it does not know.
// PtyServer serves one on a pseudo-terminal that a host opens as a serial port.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/PtyPeer.h"

namespace simctl {

struct Model {
  std::string_view Name;     // command-line name, e.g. "zv4"
  std::string_view Version;  // the "?ver" reply without its CR
  int32_t Details;           // the "?det" reply
  int Axes;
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
  bool StatusPending() const { return statusPending_; }
  // Puts a value into the controller's store, as if a host had set it
  // ("snsl" -> "2"; an indexed keyword as "joyspeed 2").
  void SetStored(std::string_view key, std::string_view words);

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

  std::mutex simLock_;  // guards sim_ between the peer's thread and SetStored
  SimController sim_;
  PtyPeer peer_;  // last: its thread ends before the controller goes
};

}  // namespace simctl
