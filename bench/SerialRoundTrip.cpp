// One query line and its answer over a pseudo-terminal, through the serial
// interface (WriteString, ReadString) against the fair baseline: plain
// write, poll and read on a pair of the same kind.  One responder thread
// answers both pairs, and the two are measured interleaved in one run (the
// order swaps every round), so the machine's drift and the responder's wake-up
// hit both alike.  Prints one line per figure: name, measured, baseline,
// ratio, goal, and whether the goal is met.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/NumberText.h"
#include "interfaces/if_RS232t.h"
#include "platform/SerialPort.h"

namespace {

constexpr const char* kQuery = "?pos\r";
constexpr const char* kAnswer = "12.3456 -7.5 0.0 100.25\r";
constexpr int kWarmUp = 1000;
constexpr int kSamples = 10000;
constexpr double kGoal = 1.1;

using Clock = std::chrono::steady_clock;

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

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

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

template <class Fn>
double Micros(Fn fn, bool& ok) {
  auto t0 = Clock::now();
  ok = fn() && ok;
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void PrintFigure(const std::string& name, double measured, double baseline, double goal) {
  const double ratio = baseline > 0 ? measured / baseline : 0.0;
  const std::string line = name + "  " + numtext::Fixed(measured, 2) + " us  " + numtext::Fixed(baseline, 2) +
                           " us  " + numtext::Fixed(ratio, 2) + "x  <= " + numtext::Fixed(goal, 2) + "x  " +
                           (ratio <= goal ? "met" : "MISSED") + "\n";
  std::fputs(line.c_str(), stdout);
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
  Responder responder(pairs);
  TIFACE_RS232T iface(nullptr);
  iface.Init(ifacePair.path, 115200, false);  // its "!cts" line's answer goes with the first query
  iface.ReadWaitTimeRS232 = 10000;
  std::string got;

  std::vector<double> plain;
  std::vector<double> through;
  plain.reserve(kSamples);
  through.reserve(kSamples);
  bool ok = true;
  for (int i = 0; i < kWarmUp + kSamples && ok; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = Micros([&] { return PlainExchange(plainPair.slave, got); }, ok);
      b = Micros([&] { return InterfaceExchange(iface, got); }, ok);
    } else {
      b = Micros([&] { return InterfaceExchange(iface, got); }, ok);
      a = Micros([&] { return PlainExchange(plainPair.slave, got); }, ok);
    }
    if (i >= kWarmUp) {
      plain.push_back(a);
      through.push_back(b);
    }
  }
  if (!ok) {
    std::fputs("an exchange failed\n", stderr);
    return 1;
  }
  PrintFigure("serial query round trip (median of " + std::to_string(kSamples) + ")", Median(through), Median(plain),
              kGoal);
  return 0;
}
