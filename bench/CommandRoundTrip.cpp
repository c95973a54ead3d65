// Round trip of a no-op command from a host thread through the command thread
// and back, sampled alternately with a plain hand-off between two threads
// (placed alike: all on one CPU, then the caller apart); then the calls per
// second of 8 host threads on 8 controllers and of 32 on 32 against one on
// one.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchFigures.h"
#include "execution/ZVThread.h"
#include "support/PingPong.h"

namespace {

constexpr int kSamples = 20000;
constexpr int kRounds = 5;
constexpr int kRateMs = 200;

class NoDevice : public TZVCommDevice {
 public:
  void SetAbortFlag() override {}
  void AbortInterface() override {}
  bool HasInterface() const override { return false; }
  void ClearInputBuffer() override {}
  int32_t ReadTimeout() const override { return 1000; }
  void SetReadTimeout(int32_t) override {}
  int32_t GetError() override { return 0; }
  void SetNestedExecution(platform::Event*, std::function<void()>) override {}
  void FreeInterface() override {}
};

void NoOp(TZVHandlerHost&, TZV_CommandPar& r) {
  int32_t v = r.IntValue;
  benchmark::DoNotOptimize(v);
}

const TZVHandlerTable& NoOpTable() {
  static const TZVHandlerTable t = [] {
    TZVHandlerTable table{};
    table[401] = {"", NoOp};  // no protocol name: nothing is written
    return table;
  }();
  return t;
}

std::shared_ptr<TZelvoCommThread> Connect() {
  TZV_ControlInitPar par;
  std::memset(&par, 0, sizeof par);
  par.Size = kControlInitParSize;
  auto log = std::make_shared<TZVLog>(1);
  log->enableLog = false;
  return TZelvoCommThread::Create(
      par, log, nullptr, [](TZelvoCommThread&, TZV_ControlInitPar&) { return std::make_shared<NoDevice>(); },
      &NoOpTable());
}

TZV_CommandPar NoOpCommand() {
  TZV_CommandPar r;
  std::memset(&r, 0, sizeof r);
  r.Size = kCommandParSize;
  r.Command = 401;
  return r;
}

// The command rate of one host thread per controller.
double CommandsPerSecond(int controllers) {
  std::vector<std::shared_ptr<TZelvoCommThread>> threads;
  for (int c = 0; c < controllers; ++c) threads.push_back(Connect());
  const double rate = benchfig::CallsPerSecond(controllers, kRateMs, [&](int h) {
    TZV_CommandPar r = NoOpCommand();
    threads[h]->ExecCommand(r);
  });
  for (auto& t : threads) {
    t->Terminate();
    t->WaitFor();
  }
  return rate;
}

}  // namespace

int main() {
  benchfig::Report report;
  // Rounds in turn; the best of each.  The rates go first: on a virtual
  // machine a long stretch of hand-offs from one thread can leave the next
  // wake-ups slow for a while.
  benchfig::AddScaling(report, "", kRounds, CommandsPerSecond);
  {
    auto t = Connect();
    benchfig::Placement placement;
    for (const auto& layout : placement.Layouts(benchfig::Placement::Apart::Caller)) {
      benchsupport::HandOff handOff;  // its partner goes with the command thread
      placement.Apply(layout);
      const benchfig::Medians m = benchfig::Interleaved(
          kSamples,
          [&] {
            TZV_CommandPar r = NoOpCommand();
            t->ExecCommand(r);
          },
          [&] { handOff.RoundTrip(); });
      report.Add("command round trip, " + layout.name + " (vs plain hand-off)", m.measured, m.baseline, "us",
                 benchfig::Goal::AtMost, 1.5);
    }
    t->Terminate();
    t->WaitFor();
  }
  report.Print();
  return 0;
}
