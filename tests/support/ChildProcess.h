// A program the tests start and talk to: its standard input and output on
// pipes, extra environment variables, every wait bounded, and killed when it
// still runs at the end.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  // Generous bound of every wait.
  static constexpr int kBoundMs = 60000;

  // extraEnv ("NAME=value") goes before the test's own environment: the
  // first of a name counts.  boundMs: the waits' bound unless one is given.
  ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               int boundMs = kBoundMs);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0 && pidfd_ >= 0; }
  pid_t Pid() const { return pid_; }
  // The next line of its output without the line end; nullopt when it ended
  // or wrote none within the bound.
  std::optional<std::string> ReadLine(int boundMs);
  std::optional<std::string> ReadLine() { return ReadLine(bound_); }
  bool WriteLine(const std::string& line);
  // Its exit code once it has ended within the bound, or 128 + the signal
  // that ended it; nullopt when it still runs.
  std::optional<int> Wait(int boundMs);
  std::optional<int> Wait() { return Wait(bound_); }
  void Kill(int signal);

 private:
  const int bound_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

}  // namespace testsupport
