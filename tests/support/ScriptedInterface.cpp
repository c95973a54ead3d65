/*
 * Plays a controller in memory. WriteString records a line and queues what its rule holds; both
 * read methods go through Take, which hands out a queued line, blocks or throws. The WaitForAdStr
 * flag decides whether a status line joins the status queue or the ordinary answers. One mutex
 * guards rules, queues and records, and pushes and aborts signal changed_ to wake a blocked Take.
 */
#include "support/ScriptedInterface.h"

#include <algorithm>
#include <chrono>

#include "interfaces/if_RS232t.h"

namespace testsupport {

ScriptedInterface::ScriptedInterface() : TIFACE_GER(nullptr) { WaitForAdStr = std::make_shared<TSyncFlag>(); }

// The caller holds lock_. A line that IsRS232StatusLine rejects joins the answers even while a
// wait is armed.
void ScriptedInterface::QueueStatusLocked(std::string line) {
  if (WaitForAdStr->GetFlag() && IsRS232StatusLine(line))
    status_.push_back(std::move(line));
  else
    replies_.push_back(std::move(line));
}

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

void ScriptedInterface::PushReply(std::string line) {
  {
    std::lock_guard<std::mutex> g(lock_);
    replies_.push_back(std::move(line));
  }
  changed_.notify_all();
}

void ScriptedInterface::PushStatus(std::string line) {
  {
    std::lock_guard<std::mutex> g(lock_);
    QueueStatusLocked(std::move(line));
  }
  changed_.notify_all();
}

void ScriptedInterface::SetBlocking(bool blocking, uint32_t maxBlockMs) {
  std::lock_guard<std::mutex> g(lock_);
  blocking_ = blocking;
  maxBlockMs_ = maxBlockMs;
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

// Drops the read records too; the counts of armed waits and buffer clears go on.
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
      // A counter rather than a flag: a blocked read compares it with the value it saw at its
      // start, so one pulse ends all the waits in progress and leaves nothing behind for a later
      // one.
      if (waiters_ > 0) ++abortPulses_;
    } else {
      abortPending_ = true;
    }
  }
  changed_.notify_all();
}

void ScriptedInterface::WriteString(const std::string& s, bool waitPos) {
  std::lock_guard<std::mutex> g(lock_);
  sent_.push_back(SentLine{s, waitPos});
  auto it = rules_.find(s);
  if (it == rules_.end() || it->second.empty()) return;
  const Rule& r = it->second.front();
  for (const std::string& line : r.replies) replies_.push_back(line);
  for (const std::string& line : r.status) QueueStatusLocked(line);
  // With rules A and B the first send answers A, and later sends answer B. The pop comes last
  // because r refers into the deque.
  if (it->second.size() > 1) it->second.pop_front();
}

std::string ScriptedInterface::Take(std::deque<std::string>& queue, ReadKind kind) {
  std::unique_lock<std::mutex> g(lock_);
  const uint32_t timeout = ReadWaitTimeRS232;
  reads_.push_back(ReadCall{kind, timeout, false});
  // An index, not a reference: the wait below releases lock_, and another read may then grow
  // reads_ and move its elements.
  const size_t index = reads_.size() - 1;
  auto take = [&] {
    std::string s = std::move(queue.front());
    queue.pop_front();
    return s;
  };
  // A queued line wins over a pending abort, which stays set for a later read that finds its queue
  // empty.
  if (!queue.empty()) return take();
  if (abortPending_) {
    abortPending_ = false;
    throw EAbort("Operation aborted");
  }
  if (blocking_) {
    const uint64_t pulses = abortPulses_;
    ++waiters_;
    // Set with lock_ still held, and a push or abort needs that lock, so a test that acts on this
    // event cannot get in before the wait has begun.
    waitStarted_.Set();
    // The shorter limit counts: a read time-out of 5000 with maxBlockMs_ at 200 waits 200 ms.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(timeout, maxBlockMs_));
    const bool woken = changed_.wait_until(g, deadline, [&] {
      return !queue.empty() || abortPending_ || abortPulses_ != pulses;
    });
    --waiters_;
    if (woken) {
      // Here too a line that came together with an abort is delivered first.
      if (!queue.empty()) return take();
      abortPending_ = false;
      throw EAbort("Operation aborted");
    }
  }
  reads_[index].timedOut = true;
  throw EReadIFACE(kind == ReadKind::Line ? "Read timeout" : "Timeout waiting for position status");
}

void ScriptedInterface::ReadString(std::string& s) { s = Take(replies_, ReadKind::Line); }

void ScriptedInterface::WaitForPosCmd(std::string& s) {
  // Disarms on leaving the function, also when Take throws, so that status lines after a time-out
  // or abort are ordinary answers again. Arming is left to InitWaitPosCmd, which must run before
  // the move is written, or the move's status line lands in replies_.
  struct Disarm {
    TSyncFlag& f;
    ~Disarm() { f.SetFlag(false); }
  } disarm{*WaitForAdStr};
  s = Take(status_, ReadKind::PosStatus);
}

void ScriptedInterface::InitWaitPosCmd() {
  std::lock_guard<std::mutex> g(lock_);
  ++initWaits_;
  WaitForAdStr->SetFlag(true);
}

// Empties both queues but leaves the rules, an armed position wait and a pending abort in place.
void ScriptedInterface::ClearInputBuffer() {
  std::lock_guard<std::mutex> g(lock_);
  ++clears_;
  replies_.clear();
  status_.clear();
}

}  // namespace testsupport
