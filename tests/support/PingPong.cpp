#include "support/PingPong.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace benchsupport {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double PingPongUs(int samples) {
  using Clock = std::chrono::steady_clock;
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 0: ping side, 1: pong side, 2: stop
  std::thread pong([&] {
    std::unique_lock<std::mutex> g(m);
    for (;;) {
      cv.wait(g, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      cv.notify_all();
    }
  });
  std::vector<double> us;
  us.reserve(samples);
  for (int i = 0; i < samples + 1000; ++i) {
    auto a = Clock::now();
    {
      std::unique_lock<std::mutex> g(m);
      turn = 1;
      cv.notify_all();
      cv.wait(g, [&] { return turn == 0; });
    }
    auto b = Clock::now();
    if (i >= 1000) us.push_back(std::chrono::duration<double, std::micro>(b - a).count());
  }
  {
    std::lock_guard<std::mutex> g(m);
    turn = 2;
  }
  cv.notify_all();
  pong.join();
  return Median(us);
}

}  // namespace benchsupport
