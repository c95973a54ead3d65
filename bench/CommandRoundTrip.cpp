// Round trip of a no-op command from a host thread through the command thread
// and back, against a bare two-thread ping-pong on a condition variable in
// the same run; then the throughput of 8 host threads on one controller and
// on 8 controllers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/NumberText.h"
#include "execution/ZVThread.h"
#include "support/PingPong.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 20000;
constexpr int kThroughputCommands = 40000;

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

double CommandRoundTripUs() {
  auto t = Connect();
  std::vector<double> us;
  us.reserve(kSamples);
  for (int i = 0; i < kSamples + 1000; ++i) {
    TZV_CommandPar r = NoOpCommand();
    auto a = Clock::now();
    t->ExecCommand(r);
    auto b = Clock::now();
    if (i >= 1000) us.push_back(std::chrono::duration<double, std::micro>(b - a).count());
  }
  t->Terminate();
  t->WaitFor();
  return benchsupport::Median(us);
}

// Commands per second with 8 host threads spread over `controllers` threads.
double Throughput(int controllers) {
  constexpr int kHosts = 8;
  std::vector<std::shared_ptr<TZelvoCommThread>> threads;
  for (int c = 0; c < controllers; ++c) threads.push_back(Connect());
  std::vector<std::thread> hosts;
  auto a = Clock::now();
  for (int h = 0; h < kHosts; ++h)
    hosts.emplace_back([&, h] {
      auto& t = threads[h % controllers];
      for (int i = 0; i < kThroughputCommands / kHosts; ++i) {
        TZV_CommandPar r = NoOpCommand();
        t->ExecCommand(r);
      }
    });
  for (auto& h : hosts) h.join();
  auto b = Clock::now();
  for (auto& t : threads) {
    t->Terminate();
    t->WaitFor();
  }
  return kThroughputCommands / std::chrono::duration<double>(b - a).count();
}

}  // namespace

void Print(const char* what, const std::string& value) { std::fputs((std::string(what) + value + "\n").c_str(), stdout); }

int main() {
  const double pingPong = benchsupport::PingPongUs(kSamples);
  const double roundTrip = CommandRoundTripUs();
  Print("condition-variable ping-pong median: ", numtext::Fixed(pingPong, 2) + " us");
  Print("command round trip median:           ", numtext::Fixed(roundTrip, 2) + " us");
  Print("ratio (goal at most 2):              ", numtext::Fixed(roundTrip / pingPong, 2));
  Print("8 host threads, 1 controller:        ", numtext::Fixed(Throughput(1), 0) + " commands/s");
  Print("8 host threads, 8 controllers:       ", numtext::Fixed(Throughput(8), 0) + " commands/s");
  return 0;
}
