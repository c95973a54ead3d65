/*
 * Answers the lines a pseudo-terminal peer receives from a script guarded by lock_. The peer gets
 * this object as its reply source at construction and asks Answer, while sending, faults and the
 * record of received lines are passed on to the peer.
 */
#include "support/ScriptedController.h"

namespace testsupport {

ScriptedController::ScriptedController() : peer_(*this) {}

ScriptedController::ScriptedController(const simctl::PeerFaults& faults) : peer_(*this, faults) {}

// Stops the peer while Answer can still be called and the script it reads still exists.
ScriptedController::~ScriptedController() { peer_.Stop(); }

void ScriptedController::On(const std::string& line, std::string reply) {
  On(line, Reply{{std::move(reply)}, 0, 0});
}

void ScriptedController::On(const std::string& line, Reply reply) {
  std::lock_guard<std::mutex> g(lock_);
  script_[line] = std::move(reply);
}

void ScriptedController::Otherwise(Rule rule) {
  std::lock_guard<std::mutex> g(lock_);
  otherwise_ = std::move(rule);
}

void ScriptedController::Send(const std::string& bytes) { peer_.Send(bytes); }

void ScriptedController::Send(Reply reply) { peer_.Send(reply); }

void ScriptedController::FallSilent(bool silent) {
  // Starts from the current faults so that the others stay as they are; 0 silences from the next
  // line on, kNever lifts the limit.
  simctl::PeerFaults f = peer_.Faults();
  f.silentAfter = silent ? 0 : simctl::PeerFaults::kNever;
  peer_.SetFaults(f);
}

void ScriptedController::StopReading() {
  simctl::PeerFaults f = peer_.Faults();
  f.stopReadingAfter = 0;
  peer_.SetFaults(f);
}

void ScriptedController::HangUp() { peer_.HangUp(); }

std::vector<std::string> ScriptedController::Received() const { return peer_.Received(); }

std::string ScriptedController::ReceivedBytes() const { return peer_.ReceivedBytes(); }

bool ScriptedController::WaitForLines(size_t n, uint32_t timeoutMs) const { return peer_.WaitForLines(n, timeoutMs); }

std::optional<ScriptedController::Reply> ScriptedController::Answer(const std::string& line) {
  std::lock_guard<std::mutex> g(lock_);
  if (auto it = script_.find(line); it != script_.end()) return it->second;
  // The rule runs with lock_ held, so it must not call On or Otherwise: the mutex is not
  // recursive.
  if (otherwise_) return otherwise_(line);
  return std::nullopt;
}

}  // namespace testsupport
