// A controller object whose protected members tests may use (the command
// record, ExecCmd and the command thread), and small helpers around it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/ZelvoControl.h"
#include "execution/ZVThread.h"
#include "platform/Clock.h"
#include "tools/SimController.h"

// The public header in namespace pub, so that its records never meet the
// library's own of the same name.
namespace pub {
#include "Zelvo64.h"
}

namespace apitest {

class ControlProbe : public TZelvoControl {
 public:
  using TZelvoControl::TZelvoControl;
  using TZelvoControl::CommThread;
  using TZelvoControl::ExecCmd;
  using TZelvoControl::InitCommandPar;

  // A move to x on the X axis (the other axes stay at 0); with wait it
  // returns only when the controller reports the move's end.
  int32_t MoveAbsX(double x, bool wait) {
    TZV_CommandPar r;
    InitCommandPar(r, 1);
    r.Vec = TDV4{{x, 0.0, 0.0, 0.0}};
    r.BoolValue = wait ? 1 : 0;
    return ExecCmd(r);
  }

  // The interface object of the running command thread (null without one).
  TIFACE_GER* Interface() const {
    auto thread = CommThread();
    auto device = thread ? std::dynamic_pointer_cast<TZVStrgDevice>(thread->Strg()) : nullptr;
    return device ? device->Iface() : nullptr;
  }
};

// Generous bound of every wait in these tests.
inline constexpr uint32_t kBoundMs = 10000;

// Waits until the simulated controller has received a line that starts with
// prefix (the lines read meanwhile are dropped); false after the bound.
inline bool AwaitReceived(simctl::PtyServer& server, const std::string& prefix) {
  const uint32_t start = platform::TickCount();
  while (platform::TicksSince(start) < kBoundMs) {
    if (!server.Sync()) return false;
    const auto lines = server.TakeReceived();
    if (std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }))
      return true;
  }
  return false;
}

// True when a protocol line (time stamp in front) ends with text.
inline bool HasProtLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(text); });
}

// The version the library reports, "MAJOR.MINOR.PATCH.0" of the header's.
inline std::string HeaderVersion() {
  return std::to_string(ZVX_VERSION_MAJOR) + "." + std::to_string(ZVX_VERSION_MINOR) + "." +
         std::to_string(ZVX_VERSION_PATCH) + ".0";
}

}  // namespace apitest
