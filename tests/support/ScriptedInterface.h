// A stand-in for a controller's interface that tests drive by script: it
// records every line a command set sends (as bytes, with its waitPos flag and
// the read time-out in force), and answers from rules keyed by the exact line
// sent or from lines pushed by the test.  A read with nothing to take times
// out at once, or, in blocking mode, waits for a pushed line or an abort.
//
// It is as strict as the serial interface: a line longer than the send
// buffer is refused before anything goes out, and a position status line
// reaches the position wait only while one is armed (InitWaitPosCmd, until
// that wait ends); at any other time it is an ordinary answer line.  The
// failures carry the serial interface's texts.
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

  // When `sent` (the whole line with its CR) is written, the controller
  // sends these lines.  Several rules for one line are used in turn; the
  // last one stays.  A line is taken as it is: add the CR to look like a
  // controller.
  void OnSend(const std::string& sent, std::vector<std::string> replies);
  // When `sent` is written, the controller sends `statusLine`, the position
  // status line that ends a move (it goes where OnSend's lines go).
  void OnSendStatus(const std::string& sent, std::string statusLine);
  // The controller sends a line now; may be called from any thread.
  void PushReply(std::string line);
  void PushStatus(std::string line);
  // Blocking mode: a read with nothing queued waits up to the read time-out,
  // at most maxBlockMs, for a pushed line or an abort.
  void SetBlocking(bool blocking, uint32_t maxBlockMs = 10000);
  // The line hangs up: lines already received are still read, then every
  // read and position wait fails at once with the serial interface's error.
  void HangUp();

  std::vector<SentLine> SentLines() const;
  // The lines alone, in the order written.
  std::vector<std::string> Sent() const;
  void ClearSent();
  std::vector<ReadCall> Reads() const;
  int InitWaitCount() const;
  // A position wait is armed: a status line now goes to the wait.
  bool WaitArmed() const;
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
  // A line from the controller: to the armed position wait when it is a
  // status line, else to the answers.  Lock held.
  void DeliverLocked(std::string line);
  std::string Take(std::deque<std::string>& queue, ReadKind kind);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::deque<Rule>> rules_;
  std::deque<std::string> replies_;
  std::deque<std::string> status_;
  std::vector<SentLine> sent_;
  std::vector<ReadCall> reads_;
  int initWaits_ = 0;
  bool armed_ = false;
  int clears_ = 0;
  bool blocking_ = false;
  uint32_t maxBlockMs_ = 10000;
  int waiters_ = 0;
  bool abortPending_ = false;
  bool hungUp_ = false;
  uint64_t abortPulses_ = 0;
  platform::Event waitStarted_{platform::Event::Mode::ManualReset};
};

}  // namespace testsupport
