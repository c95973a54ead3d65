// A simulated controller on a pseudo-terminal: the library opens Path() like
// a serial port, and the controller answers each received line by a script.
// It can split a reply into chunks, delay it, fall silent, stop reading (so
// the library's writes back up) and hang up the line.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ScriptedController {
 public:
  // One answer: its chunks go out in order, the first after delayMs, each
  // further one gapMs after the previous.
  struct Reply {
    std::vector<std::string> chunks;
    uint32_t delayMs = 0;
    uint32_t gapMs = 0;
  };
  // Answers a line (CR removed) or gives nothing.
  using Rule = std::function<std::optional<Reply>(const std::string& line)>;

  ScriptedController();
  ~ScriptedController();
  ScriptedController(const ScriptedController&) = delete;
  ScriptedController& operator=(const ScriptedController&) = delete;

  // The device path of the terminal side.
  const std::string& Path() const { return path_; }

  // Answers the exact line (without its CR) with the bytes given.
  void On(const std::string& line, std::string reply);
  void On(const std::string& line, Reply reply);
  // Asked for every line that no exact entry answers.
  void Otherwise(Rule rule);

  // Sends bytes now, unasked.
  void Send(const std::string& bytes);
  void Send(Reply reply);

  // Silent: lines are still read and recorded but not answered.
  void FallSilent(bool silent = true);
  // Stops reading the line altogether; the library's output backs up.
  void StopReading();
  // Closes the controller side: the library's port sees the line hang up.
  void HangUp();

  // Lines received so far, without their CR, in order.
  std::vector<std::string> Received() const;
  // Everything received, byte for byte.
  std::string ReceivedBytes() const;
  // Waits (at most timeoutMs) until n lines have been received.
  bool WaitForLines(size_t n, uint32_t timeoutMs = 10000) const;

 private:
  void Run();
  void Answer(const std::string& line);
  void WriteAll(const std::string& bytes);
  // Sleeps ms, ending early when the controller stops; false then.
  bool Pause(uint32_t ms);

  int master_ = -1;
  int slave_ = -1;
  int wake_ = -1;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::atomic<bool> reading_{true};

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::string, Reply> script_;
  Rule otherwise_;
  std::vector<std::string> lines_;
  std::string bytes_;
  std::string pending_;
  std::mutex writeLock_;
};

}  // namespace testsupport
