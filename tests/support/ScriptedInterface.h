// A stand-in for a controller's interface that tests drive by script: it
// records every line a command set sends (as bytes, with its waitPos flag and
// the read time-out in force), and answers from rules keyed by the exact line
// sent or from lines pushed by the test.  A read with nothing to take times
// out at once, or, in blocking mode, waits for a pushed line or an abort.
// As on the serial line, a position status line reaches WaitForPosCmd only
// while a position wait is armed (InitWaitPosCmd until the wait ends);
// otherwise it is an ordinary answer line.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/if_Ger.h"
#include "platform/Event.h"

namespace testsupport {

class ScriptedInterface : public TIFACE_GER {
 public:
  struct SentLine {
    std::string line;
    bool waitPos;
  };
  enum class ReadKind { Line, PosStatus };
  struct ReadCall {
    ReadKind kind;
    uint32_t timeoutMs;  // ReadWaitTimeRS232 when the read began
    bool timedOut;
  };

  ScriptedInterface();
  ~ScriptedInterface() override;

  // When `sent` (the whole line with its CR) is written, these reply lines
  // are queued.  Several rules for one line are used in turn; the last one
  // stays.  A reply is taken as it is: add the CR to look like a controller.
  void OnSend(const std::string& sent, std::vector<std::string> replies);
  // When `sent` is written, `statusLine` becomes the next position status line.
  void OnSendStatus(const std::string& sent, std::string statusLine);
  // Queue lines at once; may be called from any thread.
  void PushReply(std::string line);
  void PushStatus(std::string line);
  // Blocking mode: a read with nothing queued waits up to the read time-out,
  // at most maxBlockMs, for a pushed line or an abort.
  void SetBlocking(bool blocking, uint32_t maxBlockMs = 10000);

  std::vector<SentLine> SentLines() const;
  // The lines alone, in the order written.
  std::vector<std::string> Sent() const;
  void ClearSent();
  std::vector<ReadCall> Reads() const;
  int InitWaitCount() const;
  int ClearCount() const;
  size_t PendingReplies() const;
  // Set (and left set) when a read or position wait begins to block.
  platform::Event& WaitStarted() { return waitStarted_; }

  void SetAbortFlag(bool OnlyPulse) override;
  void ReadString(std::string& s) override;
  void WriteString(const std::string& s, bool waitPos) override;
  void WaitForPosCmd(std::string& s) override;
  void InitWaitPosCmd() override;
  void ClearInputBuffer() override;

 private:
  struct Rule {
    std::vector<std::string> replies;
    std::vector<std::string> status;
  };
  void AddRule(const std::string& sent, Rule r);
  // Where a status line goes: to the armed wait, else among the answers.
  void QueueStatusLocked(std::string line);
  std::string Take(std::deque<std::string>& queue, ReadKind kind);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::deque<Rule>> rules_;
  std::deque<std::string> replies_;
  std::deque<std::string> status_;
  std::vector<SentLine> sent_;
  std::vector<ReadCall> reads_;
  int initWaits_ = 0;
  int clears_ = 0;
  bool blocking_ = false;
  uint32_t maxBlockMs_ = 10000;
  int waiters_ = 0;
  bool abortPending_ = false;
  uint64_t abortPulses_ = 0;
  platform::Event waitStarted_{platform::Event::Mode::ManualReset};
};

}  // namespace testsupport
