// ZVX_GetPos on a controller in demo mode, called the way a host calls it
// (index check, table look-up, command record, command thread and back):
// median latency from one host thread, calls per second from 1 and from 8
// host threads, against a bare condition-variable ping-pong in the same run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/Zelvo4U.h"
#include "common/NumberText.h"
#include "support/PingPong.h"

namespace pub {
#include "Zelvo64.h"
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 20000;
constexpr int kCallsPerRun = 40000;
constexpr int32_t kIndex = 1;

using Query = int32_t (*)(int32_t, double*, double*, double*, double*);

int32_t CallOnce(Query query) {
  double x, y, z, a;
  return query(kIndex, &x, &y, &z, &a);
}

double MedianLatencyUs(Query query) {
  std::vector<double> us;
  us.reserve(kSamples);
  for (int i = 0; i < kSamples + 1000; ++i) {
    const auto a = Clock::now();
    CallOnce(query);
    const auto b = Clock::now();
    if (i >= 1000) us.push_back(std::chrono::duration<double, std::micro>(b - a).count());
  }
  return benchsupport::Median(us);
}

double CallsPerSecond(Query query, int hosts) {
  std::vector<std::thread> threads;
  const auto a = Clock::now();
  for (int h = 0; h < hosts; ++h) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsPerRun / hosts; ++i) CallOnce(query);
    });
  }
  for (auto& t : threads) t.join();
  const auto b = Clock::now();
  return kCallsPerRun / std::chrono::duration<double>(b - a).count();
}

void Print(const std::string& what, const std::string& value) {
  std::fputs((what + value + "\n").c_str(), stdout);
}

}  // namespace

int main() {
  Zelvo4Startup();
  pub::TZV_ControlInitPar par;
  std::memset(&par, 0, sizeof par);
  par.Size = sizeof par;
  par.InterfaceType = 1;
  par.DemoMode = 1;
  if (pub::ZVX_ConnectEx(kIndex, &par) != 0) {
    std::fputs("demo connect failed\n", stderr);
    return 1;
  }
  // The position read-out may not be built yet; the motor-current read-out
  // takes the same road (a four-value query through the command thread).
  Query query = pub::ZVX_GetPos;
  std::string name = "ZVX_GetPos";
  if (CallOnce(query) == 4003) {
    query = pub::ZVX_GetMotorCurrent;
    name = "ZVX_GetMotorCurrent (ZVX_GetPos not built yet)";
  }
  Print("call:                                ", name + ", result " + numtext::Int(CallOnce(query)));

  const double pingPong = benchsupport::PingPongUs(kSamples);
  const double latency = MedianLatencyUs(query);
  const double one = CallsPerSecond(query, 1);
  const double eight = CallsPerSecond(query, 8);
  Print("condition-variable ping-pong median: ", numtext::Fixed(pingPong, 2) + " us");
  Print("call median, 1 host thread:          ", numtext::Fixed(latency, 2) + " us");
  Print("ratio to the ping-pong:              ", numtext::Fixed(latency / pingPong, 2));
  Print("calls per second, 1 host thread:     ", numtext::Fixed(one, 0));
  Print("calls per second, 8 host threads:    ", numtext::Fixed(eight, 0));
  Print("8 threads / 1 thread:                ", numtext::Fixed(eight / one, 2));
  Print("ping-pongs per second (1 / median):  ", numtext::Fixed(1e6 / pingPong, 0));
  pub::ZVX_Disconnect(kIndex);
  Zelvo4Shutdown();
  return 0;
}
