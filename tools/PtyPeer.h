// The controller's end of a pseudo-terminal: a host opens Path() like a
// serial port, and the peer cuts what it receives into lines at CR, logs
// them and answers each from its reply source (a script in the tests, the
// simulated controller in the program).  It can behave like a controller
// that misbehaves: split or delay its replies, lose a line, fall silent,
// stop reading, hang up, or send a line nobody asked for.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/SerialPort.h"

namespace simctl {

// One answer: its chunks go out in order, the first after delayMs, each
// further one gapMs after the previous.
struct PeerReply {
  std::vector<std::string> chunks;
  uint32_t delayMs = 0;
  uint32_t gapMs = 0;
};

// The faults of a misbehaving controller.  Lines are counted from the moment
// the faults were set (at start, or by SetFaults).
struct PeerFaults {
  static constexpr uint64_t kNever = ~uint64_t{0};

  size_t splitBytes = 0;         // every reply goes out in pieces of this many bytes; 0: whole
  uint32_t splitGapMs = 20;      // the pause between two pieces
  uint32_t delayMs = 0;          // every reply goes out this much later
  uint64_t silentAfter = kNever;       // answers this many lines, then reads on and answers none
  uint64_t stopReadingAfter = kNever;  // reads this many lines, then nothing: the host's output backs up
  uint64_t hangUpAfter = kNever;       // answers this many lines; the next one hangs the line up
  uint64_t loseLine = 0;         // this line (from 1) is lost on its way: kept among the lines
                                 // received, never acted on nor answered; 0: none
  std::string strayLine;         // sent unasked (CR appended) after the next reply ...
  uint64_t strayEvery = 0;       // ... or, when not 0, after every strayEvery-th line

  bool operator==(const PeerFaults&) const = default;
};

// What answers the lines.  Its calls come from the peer's thread.
class ReplySource {
 public:
  // The answer to one received line (its CR cut off); nothing for a line
  // that gets none.
  virtual std::optional<PeerReply> Answer(const std::string& line) = 0;
  // Output due unasked now (the end of a move); empty when nothing is due.
  virtual std::string Due() { return {}; }
  // How soon Due wants to be asked again, in ms; negative: after the next
  // received line only.
  virtual int DueCheckMs() { return -1; }

 protected:
  ~ReplySource() = default;
};

class PtyPeer {
 public:
  // Throws std::runtime_error when the system gives no pseudo-terminal.
  explicit PtyPeer(ReplySource& source, const PeerFaults& faults = {});
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // The terminal's path (e.g. /dev/pts/7) that a host opens.
  const std::string& Path() const { return path_; }

  // Replaces the faults; the line counts start again from here.
  void SetFaults(const PeerFaults& faults);
  PeerFaults Faults() const;

  // Sends bytes unasked, ahead of replies that are not yet due; returns once
  // they are written (or the line is gone).  No fault applies to them.
  void Send(const std::string& bytes);
  void Send(const PeerReply& reply);

  // Closes the controller's side at once: the host sees the line hang up.
  void HangUp();
  bool HungUp() const;
  // Ends serving; the line stays open.  The destructor does it too.
  void Stop();

  // Lines received (CR cut off), oldest first; the last kKeptLines only.
  std::vector<std::string> Received() const;
  // The same, and forgets them.
  std::vector<std::string> TakeReceived();
  // The bytes received, byte for byte; the last kKeptBytes only.
  std::string ReceivedBytes() const;
  // Waits (at most timeoutMs) until n lines have been received in all.
  bool WaitForLines(size_t n, uint32_t timeoutMs = 10000) const;
  // Waits (at most timeoutMs) until a kept line begins with prefix.
  bool WaitForLineStarting(std::string_view prefix, uint32_t timeoutMs = 10000) const;
  // Waits (at most timeoutMs) until a reply beginning with prefix has been
  // queued since the faults were last set; a delay may still hold it back.
  bool WaitForReplyStarting(std::string_view prefix, uint32_t timeoutMs = 10000) const;
  // Waits until every byte a host has written so far has been read and
  // answered and every answer due has been written; false after timeoutMs.
  // True at once when the peer no longer serves.
  bool Sync(uint32_t timeoutMs = 10000);

  static constexpr size_t kKeptLines = 10000;
  static constexpr size_t kKeptBytes = size_t{1} << 20;
  // Output waiting beyond this stops the reading until the host takes some.
  static constexpr size_t kMaxQueuedBytes = size_t{64} << 10;

 private:
  using Clock = std::chrono::steady_clock;
  struct Piece {
    std::string bytes;
    Clock::time_point due;
    uint64_t id;
  };

  void Run();
  // One received line; false when it hangs the line up.
  bool HandleLine(const std::string& line);
  // Queues bytes to go out at due (under lock_); returns the piece's id.
  uint64_t QueueLocked(std::string bytes, Clock::time_point due);
  void QueueReplyLocked(const PeerReply& reply, const PeerFaults& faults);
  void WriteDueLocked();
  void CloseMasterLocked();
  bool SilentLocked() const { return handled_ >= faults_.silentAfter; }

  ReplySource& source_;
  int master_ = -1;
  int slave_ = -1;  // held open, so the line never hangs up between two hosts
  std::string path_;
  platform::WakeDescriptor wake_;
  std::atomic<bool> stop_{false};

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  PeerFaults faults_;
  uint64_t handled_ = 0;      // lines handled since faults_ were set
  bool strayOnce_ = false;    // the stray line waits for the next reply
  std::deque<Piece> out_;     // by due time; the front may be partly written
  size_t frontWritten_ = 0;
  size_t queuedBytes_ = 0;
  Clock::time_point lastReplyDue_{};
  uint64_t nextId_ = 1;
  std::deque<std::string> replies_;  // queued since the faults were set; the last kKeptLines only
  std::deque<std::string> lines_;
  uint64_t lineCount_ = 0;
  std::string bytes_;
  uint64_t syncAsked_ = 0;
  uint64_t syncDone_ = 0;
  bool serving_ = true;
  bool hungUp_ = false;

  std::thread thread_;
  std::thread::id loopId_;  // the serving thread, under lock_
};

}  // namespace simctl
