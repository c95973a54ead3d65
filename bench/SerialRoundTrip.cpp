// One query line and its reply over a pseudo-terminal: through the serial
// interface (write, receive thread, answer queue, read) against plain
// write/poll/read on the same kind of pair, measured in the same run.
// Prints both medians and their ratio (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "interfaces/if_RS232t.h"
#include "support/ScriptedController.h"

namespace {

constexpr const char* kQuery = "?pos\r";
constexpr const char* kAnswer = "12.3456 -7.5 0.0 100.25\r";

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

std::vector<double> g_plain;
std::vector<double> g_iface;

// One exchange with plain system calls on an open terminal descriptor.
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
  return true;
}

template <class Fn>
double Micros(Fn fn) {
  auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Each iteration runs one plain exchange and one through the interface, each
// on its own pair with its own scripted controller, so drift of the machine
// hits both sides alike.
void BM_QueryRoundTrip(benchmark::State& state) {
  testsupport::ScriptedController plainCtl;
  testsupport::ScriptedController ifaceCtl;
  plainCtl.On("?pos", kAnswer);
  ifaceCtl.On("?pos", kAnswer);
  int fd = ::open(plainCtl.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  TIFACE_RS232T iface(nullptr);
  iface.Init(ifaceCtl.Path(), 115200, false);
  iface.ReadWaitTimeRS232 = 10000;
  std::string got;
  for (auto _ : state) {
    double plain = Micros([&] { PlainExchange(fd, got); });
    double through = Micros([&] {
      iface.WriteString(kQuery, false);
      iface.ReadString(got);
    });
    g_plain.push_back(plain);
    g_iface.push_back(through);
  }
  ::close(fd);
}

}  // namespace

BENCHMARK(BM_QueryRoundTrip)->Iterations(5000)->Repetitions(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double plain = Median(g_plain);
  const double iface = Median(g_iface);
  std::printf("\nquery round trip over a pseudo-terminal (median of %zu / %zu):\n", g_plain.size(),
              g_iface.size());
  std::printf("  plain write/read      %8.1f us\n", plain);
  std::printf("  TIFACE_RS232T         %8.1f us\n", iface);
  std::printf("  ratio                 %8.2f  (goal <= 1.20)\n", plain > 0 ? iface / plain : 0.0);
  return 0;
}
