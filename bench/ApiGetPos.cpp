// ZVX_GetPos called the way a host calls it (index check, table look-up,
// command record, command thread and back):
// - on a demo controller: median latency sampled alternately with a plain
//   hand-off between two threads, and the calls per second of 8 host threads
//   on 8 controllers and of 32 on 32 against one on one;
// - on the simulated controller over a pseudo-terminal: median latency
//   against a plain write/read of the same "?pos" exchange with the same
//   simulator, in alternate blocks (the port is open to one side at a time).
// Each latency is measured with the threads placed alike for both sides, once
// all on one CPU and once apart (the caller from the command threads; the
// host side from the simulated controller).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "api/Zelvo4U.h"
#include "support/PingPong.h"
#include "tools/SimController.h"

namespace pub {
#include "Zelvo64.h"
}

namespace {

constexpr int kSamples = 20000;
constexpr int kRounds = 5;
constexpr int kRateMs = 200;
constexpr int kSimBlocks = 6;
constexpr int kSimCallsPerBlock = 500;

int32_t GetPos(int32_t index) {
  double x, y, z, a;
  return pub::ZVX_GetPos(index, &x, &y, &z, &a);
}

bool ConnectDemo(int32_t index) {
  pub::TZV_ControlInitPar par;
  std::memset(&par, 0, sizeof par);
  par.Size = sizeof par;
  par.InterfaceType = 1;
  par.DemoMode = 1;
  return pub::ZVX_ConnectEx(index, &par) == 0;
}

void DemoFigures(benchfig::Report& report) {
  for (int32_t i = 1; i <= 32; ++i)
    if (!ConnectDemo(i)) {
      std::fprintf(stderr, "demo connect of controller %d failed\n", i);
      return;
    }
  if (GetPos(1) != 0) {
    std::fprintf(stderr, "ZVX_GetPos on the demo controller failed: %d\n", GetPos(1));
    return;
  }
  // Host thread h calls controller h + 1.  Rounds in turn; the best of each.
  // The rates go first: on a virtual machine a long stretch of hand-offs
  // from one thread can leave the next wake-ups slow for a while.
  auto rate = [](int hosts) { return benchfig::CallsPerSecond(hosts, kRateMs, [](int h) { GetPos(h + 1); }); };
  benchfig::AddScaling(report, "demo: ", kRounds, rate);
  {
    benchfig::Placement placement;
    for (const auto& layout : placement.Layouts(benchfig::Placement::Apart::Caller)) {
      benchsupport::HandOff handOff;  // its partner goes with the command threads
      placement.Apply(layout);
      const benchfig::Medians m =
          benchfig::Interleaved(kSamples, [] { GetPos(1); }, [&] { handOff.RoundTrip(); });
      report.Add("demo ZVX_GetPos latency, " + layout.name + " (vs plain hand-off)", m.measured, m.baseline, "us",
                 benchfig::Goal::AtMost, 1.5);
    }
  }
  for (int32_t i = 1; i <= 32; ++i) pub::ZVX_Disconnect(i);
}

// What a minimal host program does: write the query, read up to the CR.
bool PlainExchange(int fd) {
  static constexpr char kQuery[] = "?pos\r";
  if (::write(fd, kQuery, sizeof kQuery - 1) != static_cast<ssize_t>(sizeof kQuery - 1)) return false;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    if (buf[n - 1] == '\r') return true;
  }
}

void SimFigure(benchfig::Report& report, simctl::PtyServer& server, const std::vector<pid_t>& serverThreads,
               benchfig::Placement& placement, const benchfig::Placement::Layout& layout, bool showLines) {
  std::vector<double> library, plain;
  for (int block = 0; block < kSimBlocks; ++block) {
    if (pub::ZVX_ConnectSimple(1, 1, server.Path().c_str(), 115200, 0) != 0) {
      std::fprintf(stderr, "connect to the simulated controller at %s failed\n", server.Path().c_str());
      return;
    }
    placement.Apply(layout, serverThreads);  // the connect started the controller object's threads
    if (block == 0 && showLines) {
      server.Sync();
      server.TakeReceived();
      GetPos(1);
      server.Sync();
      std::string sent;
      for (const std::string& line : server.TakeReceived()) sent += "\"" + line + "\" ";
      std::printf("simulated controller: one ZVX_GetPos sends %s\n", sent.c_str());
    }
    for (int i = 0; i < 50; ++i) GetPos(1);
    for (int i = 0; i < kSimCallsPerBlock; ++i) library.push_back(benchfig::Micros([] { GetPos(1); }));
    pub::ZVX_Disconnect(1);

    const int fd = ::open(server.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "cannot open %s\n", server.Path().c_str());
      return;
    }
    bool ok = true;
    for (int i = 0; i < 50 && ok; ++i) ok = PlainExchange(fd);
    for (int i = 0; i < kSimCallsPerBlock && ok; ++i)
      plain.push_back(benchfig::Micros([&] { ok = PlainExchange(fd); }));
    ::close(fd);
    if (!ok) {
      std::fprintf(stderr, "plain exchange with the simulated controller failed\n");
      return;
    }
  }
  report.Add("simulated ZVX_GetPos, " + layout.name + " (vs plain ?pos)", benchsupport::Median(library),
             benchsupport::Median(plain), "us", benchfig::Goal::AtMost, 1.5);
}

void SimFigures(benchfig::Report& report) {
  const std::vector<pid_t> before = benchfig::Placement::Threads();
  simctl::PtyServer server(*simctl::FindModel("zv4"), 100);
  const std::vector<pid_t> serverThreads = benchfig::Placement::ThreadsSince(before);
  benchfig::Placement placement;
  bool first = true;
  for (const auto& layout : placement.Layouts(benchfig::Placement::Apart::Peer)) {
    SimFigure(report, server, serverThreads, placement, layout, first);
    first = false;
  }
}

}  // namespace

int main() {
  Zelvo4Startup();
  benchfig::Report report;
  DemoFigures(report);
  SimFigures(report);
  report.Print();
  Zelvo4Shutdown();
  return 0;
}
