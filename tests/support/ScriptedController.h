// A simulated controller on a pseudo-terminal: the library opens Path() like
// a serial port, and the controller answers each received line by a script.
// It can split a reply into chunks, delay it, fall silent, stop reading (so
// the library's writes back up), hang up the line, and take any of the
// faults of simctl::PeerFaults at start or later.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/PtyPeer.h"

namespace testsupport {

class ScriptedController : private simctl::ReplySource {
 public:
  // One answer: its chunks go out in order, the first after delayMs, each
  // further one gapMs after the previous.
  using Reply = simctl::PeerReply;
  // Answers a line (CR removed) or gives nothing.
  using Rule = std::function<std::optional<Reply>(const std::string& line)>;

  ScriptedController();
  explicit ScriptedController(const simctl::PeerFaults& faults);
  ~ScriptedController();
  ScriptedController(const ScriptedController&) = delete;
  ScriptedController& operator=(const ScriptedController&) = delete;

  // The device path of the terminal side.
  const std::string& Path() const { return peer_.Path(); }

  // Answers the exact line (without its CR) with the bytes given.
  void On(const std::string& line, std::string reply);
  void On(const std::string& line, Reply reply);
  // Asked for every line that no exact entry answers.
  void Otherwise(Rule rule);

  // Sends bytes now, unasked; returns once they are written.
  void Send(const std::string& bytes);
  void Send(Reply reply);

  // Silent: lines are still read and recorded but not answered.
  void FallSilent(bool silent = true);
  // Stops reading the line altogether; the library's output backs up.
  void StopReading();
  // Closes the controller side: the library's port sees the line hang up.
  void HangUp();
  // Replaces every fault at once (FallSilent and StopReading set one each).
  void SetFaults(const simctl::PeerFaults& faults) { peer_.SetFaults(faults); }

  // Lines received so far, without their CR, in order (the last
  // simctl::PtyPeer::kKeptLines).
  std::vector<std::string> Received() const;
  // Everything received, byte for byte (the last kKeptBytes).
  std::string ReceivedBytes() const;
  // Waits (at most timeoutMs) until n lines have been received.
  bool WaitForLines(size_t n, uint32_t timeoutMs = 10000) const;

  simctl::PtyPeer& Peer() { return peer_; }

 private:
  std::optional<Reply> Answer(const std::string& line) override;

  mutable std::mutex lock_;
  std::map<std::string, Reply> script_;
  Rule otherwise_;
  simctl::PtyPeer peer_;  // last: its thread ends before the script goes
};

}  // namespace testsupport
