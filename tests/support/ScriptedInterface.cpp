#include "support/ScriptedInterface.h"

#include <algorithm>
#include <chrono>

#include "interfaces/if_RS232t.h"

namespace testsupport {

ScriptedInterface::ScriptedInterface() : TIFACE_GER(nullptr) {}

ScriptedInterface::~ScriptedInterface() = default;

void ScriptedInterface::AddRule(const std::string& sent, Rule r) {
  std::lock_guard<std::mutex> g(lock_);
  rules_[sent].push_back(std::move(r));
}

void ScriptedInterface::OnSend(const std::string& sent, std::vector<std::string> replies) {
  AddRule(sent, Rule{std::move(replies), {}});
}

void ScriptedInterface::OnSendStatus(const std::string& sent, std::string statusLine) {
  AddRule(sent, Rule{{}, {std::move(statusLine)}});
}

void ScriptedInterface::DeliverLocked(std::string line) {
  if (armed_ && IsRS232StatusLine(line))
    status_.push_back(std::move(line));
  else
    replies_.push_back(std::move(line));
}

void ScriptedInterface::PushReply(std::string line) {
  {
    std::lock_guard<std::mutex> g(lock_);
    DeliverLocked(std::move(line));
  }
  changed_.notify_all();
}

void ScriptedInterface::PushStatus(std::string line) { PushReply(std::move(line)); }

void ScriptedInterface::SetBlocking(bool blocking, uint32_t maxBlockMs) {
  std::lock_guard<std::mutex> g(lock_);
  blocking_ = blocking;
  maxBlockMs_ = maxBlockMs;
}

void ScriptedInterface::HangUp() {
  {
    std::lock_guard<std::mutex> g(lock_);
    hungUp_ = true;
  }
  changed_.notify_all();
}

std::vector<ScriptedInterface::SentLine> ScriptedInterface::SentLines() const {
  std::lock_guard<std::mutex> g(lock_);
  return sent_;
}

std::vector<std::string> ScriptedInterface::Sent() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  out.reserve(sent_.size());
  for (const SentLine& s : sent_) out.push_back(s.line);
  return out;
}

void ScriptedInterface::ClearSent() {
  std::lock_guard<std::mutex> g(lock_);
  sent_.clear();
  reads_.clear();
}

std::vector<ScriptedInterface::ReadCall> ScriptedInterface::Reads() const {
  std::lock_guard<std::mutex> g(lock_);
  return reads_;
}

int ScriptedInterface::InitWaitCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return initWaits_;
}

bool ScriptedInterface::WaitArmed() const {
  std::lock_guard<std::mutex> g(lock_);
  return armed_;
}

int ScriptedInterface::ClearCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return clears_;
}

size_t ScriptedInterface::PendingReplies() const {
  std::lock_guard<std::mutex> g(lock_);
  return replies_.size();
}

// OnlyPulse ends only a wait in progress; otherwise the abort stays pending
// for the next wait.
void ScriptedInterface::SetAbortFlag(bool OnlyPulse) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (OnlyPulse) {
      if (waiters_ > 0) ++abortPulses_;
    } else {
      abortPending_ = true;
    }
  }
  changed_.notify_all();
}

void ScriptedInterface::WriteString(const std::string& s, bool waitPos) {
  if (s.size() > TIFACE_RS232T::kSendBufferSize) throw EWriteIFACE(rs232text::kWriteTooLong);
  {
    std::lock_guard<std::mutex> g(lock_);
    sent_.push_back(SentLine{s, waitPos});
    auto it = rules_.find(s);
    if (it == rules_.end() || it->second.empty()) return;
    const Rule& r = it->second.front();
    for (const std::string& line : r.replies) DeliverLocked(line);
    for (const std::string& line : r.status) DeliverLocked(line);
    if (it->second.size() > 1) it->second.pop_front();
  }
  changed_.notify_all();
}

std::string ScriptedInterface::Take(std::deque<std::string>& queue, ReadKind kind) {
  std::unique_lock<std::mutex> g(lock_);
  const uint32_t timeout = ReadWaitTimeRS232;
  reads_.push_back(ReadCall{kind, timeout, false});
  const size_t index = reads_.size() - 1;
  auto take = [&] {
    std::string s = std::move(queue.front());
    queue.pop_front();
    return s;
  };
  if (!queue.empty()) return take();
  if (abortPending_) {
    abortPending_ = false;
    throw EAbort("Operation aborted");
  }
  if (hungUp_) throw EReadIFACE(rs232text::kReadHungUp);
  if (blocking_) {
    const uint64_t pulses = abortPulses_;
    ++waiters_;
    waitStarted_.Set();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(timeout, maxBlockMs_));
    const bool woken = changed_.wait_until(g, deadline, [&] {
      return !queue.empty() || abortPending_ || abortPulses_ != pulses || hungUp_;
    });
    --waiters_;
    if (woken) {
      if (!queue.empty()) return take();
      if (hungUp_ && !abortPending_ && abortPulses_ == pulses) throw EReadIFACE(rs232text::kReadHungUp);
      abortPending_ = false;
      throw EAbort("Operation aborted");
    }
  }
  reads_[index].timedOut = true;
  throw EReadIFACE(rs232text::kReadTimeout);
}

void ScriptedInterface::ReadString(std::string& s) { s = Take(replies_, ReadKind::Line); }

void ScriptedInterface::WaitForPosCmd(std::string& s) {
  // The wait is disarmed on every way out, as the serial interface's is.
  struct Disarm {
    ScriptedInterface& io;
    ~Disarm() {
      std::lock_guard<std::mutex> g(io.lock_);
      io.armed_ = false;
    }
  } disarm{*this};
  s = Take(status_, ReadKind::PosStatus);
}

void ScriptedInterface::InitWaitPosCmd() {
  std::lock_guard<std::mutex> g(lock_);
  ++initWaits_;
  // A status line left over from an earlier move must not end this one.
  status_.clear();
  armed_ = true;
}

void ScriptedInterface::ClearInputBuffer() {
  std::lock_guard<std::mutex> g(lock_);
  ++clears_;
  replies_.clear();
  status_.clear();
}

}  // namespace testsupport
