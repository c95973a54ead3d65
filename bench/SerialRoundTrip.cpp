// One query line and its answer over a pseudo-terminal, through the serial
// interface (WriteString, ReadString) against the fair baseline: plain
// write, poll and read on a pair of the same kind.  One responder thread
// answers both pairs, and the two are measured interleaved in one run (the
// order swaps every round), so the machine's drift and the responder's wake-up
// hit both alike.  Each layout of the threads (all on one CPU, the responder
// apart) gives a figure.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigures.h"
#include "interfaces/if_RS232t.h"
#include "platform/SerialPort.h"

namespace {

constexpr const char* kQuery = "?pos\r";
constexpr const char* kAnswer = "12.3456 -7.5 0.0 100.25\r";
constexpr int kSamples = 10000;
constexpr double kGoal = 1.1;

struct Pair {
  int master = -1;
  int slave = -1;
  std::string path;
  std::string pending;
};

// Answers every line on either pair with kAnswer, from one thread.
class Responder {
 public:
  explicit Responder(std::array<Pair, 2>& pairs) : pairs_(pairs), stop_(eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Responder() {
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
  }

 private:
  void Run() {
    const std::string answer = kAnswer;
    char buf[256];
    for (;;) {
      pollfd p[3] = {{pairs_[0].master, POLLIN, 0}, {pairs_[1].master, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(p, 3, -1) < 0 && errno != EINTR) return;
      if (p[2].revents) return;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        Pair& pair = pairs_[static_cast<size_t>(i)];
        ssize_t n = ::read(pair.master, buf, sizeof buf);
        if (n <= 0) continue;
        pair.pending.append(buf, static_cast<size_t>(n));
        for (size_t cr; (cr = pair.pending.find('\r')) != std::string::npos;) {
          pair.pending.erase(0, cr + 1);
          (void)!::write(pair.master, answer.data(), answer.size());
        }
      }
    }
  }

  std::array<Pair, 2>& pairs_;
  int stop_;
  std::thread thread_;
};

// One exchange with plain system calls on the terminal side of a pair.
bool PlainExchange(int fd, std::string& got) {
  const std::string query = kQuery;
  if (::write(fd, query.data(), query.size()) != static_cast<ssize_t>(query.size())) return false;
  got.clear();
  char buf[256];
  while (got.empty() || got.back() != '\r') {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got == kAnswer;
}

bool InterfaceExchange(TIFACE_RS232T& iface, std::string& got) {
  try {
    iface.WriteString(kQuery, false);
    iface.ReadString(got);
  } catch (const std::exception&) {
    return false;
  }
  return got == kAnswer;
}

}  // namespace

int main() {
  std::array<Pair, 2> pairs;
  for (Pair& p : pairs)
    if (!platform::OpenRawPseudoTerminal(p.master, p.slave, p.path)) {
      std::fputs("no pseudo-terminal\n", stderr);
      return 1;
    }
  Pair& plainPair = pairs[0];
  Pair& ifacePair = pairs[1];
  ::fcntl(plainPair.slave, F_SETFL, ::fcntl(plainPair.slave, F_GETFL) | O_NONBLOCK);
  const std::vector<pid_t> before = benchfig::Placement::Threads();
  Responder responder(pairs);
  const std::vector<pid_t> responderThreads = benchfig::Placement::ThreadsSince(before);
  TIFACE_RS232T iface(nullptr);
  iface.Init(ifacePair.path, 115200, false);  // its "!cts" line's answer goes with the first query
  iface.ReadWaitTimeRS232 = 10000;
  std::string got;
  bool ok = true;
  benchfig::Report report;
  benchfig::Placement placement;
  for (const auto& layout : placement.Layouts(benchfig::Placement::Apart::Peer)) {
    placement.Apply(layout, responderThreads);
    const benchfig::Medians m = benchfig::Interleaved(
        kSamples, [&] { ok = InterfaceExchange(iface, got) && ok; },
        [&] { ok = PlainExchange(plainPair.slave, got) && ok; });
    if (!ok) {
      std::fputs("an exchange failed\n", stderr);
      return 1;
    }
    report.Add("serial query, " + layout.name + " (vs plain write/read)", m.measured, m.baseline, "us",
               benchfig::Goal::AtMost, kGoal);
  }
  report.Print();
  return 0;
}
