// The exported functions as a host calls them, on controller index 1: on the
// simulated controller, in demo mode, or never connected.  The public header
// sits in namespace pub, so its records never meet the library's own.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/Zelvo4U.h"
#include "api/ZelvoControl.h"
#include "OpTable.h"
#include "tools/SimController.h"

namespace pub {
#include "Zelvo64.h"
}

namespace apitest {

inline constexpr int32_t kExportIndex = 1;

// Index 1 connected to a simulated controller (demo: in demo mode).
class ExportConnected : public ::testing::Test {
 protected:
  explicit ExportConnected(bool demo = false) : demo_(demo) {}
  void SetUp() override {
    Zelvo4Startup();
    if (!demo_) server = std::make_unique<simctl::PtyServer>(*simctl::FindModel("zv4"), 1000.0);
    pub::TZV_ControlInitPar par;
    std::memset(&par, 0, sizeof(par));
    par.Size = sizeof(par);
    par.InterfaceType = 1;
    par.BaudRate = 9600;
    par.DemoMode = demo_ ? 1 : 0;
    const std::string port = demo_ ? "COM1" : server->Path();
    par.ComName.Length = static_cast<uint8_t>(port.size());
    std::memcpy(par.ComName.Chars, port.data(), port.size());
    ASSERT_EQ(pub::ZVX_ConnectEx(kExportIndex, &par), 0);
    ctl = Zelvo4Current()->Controls().GetZelvoControls(kExportIndex);
    ASSERT_NE(ctl, nullptr);
    if (server) Sent();
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }
  std::vector<std::string> Sent() {
    EXPECT_TRUE(server->Sync());
    return server->TakeReceived();
  }

  std::unique_ptr<simctl::PtyServer> server;
  TZelvoControl* ctl = nullptr;

 private:
  bool demo_;
};

class ExportDemo : public ExportConnected {
 protected:
  ExportDemo() : ExportConnected(true) {}
};

// Index 1 never connected.
class ExportNotConnected : public ::testing::Test {
 protected:
  void SetUp() override { Zelvo4Startup(); }
  void TearDown() override { Zelvo4Shutdown(); }
};

// Runs of table rows (OpTable.h) for the export families: the call on index
// 1 with its outputs stale first, shown as result and outputs.

inline OpRun Ex(std::function<int32_t()> call) {
  return [=](TZelvoControl&) { return Show(call()); };
}

using TextExport = int32_t (*)(int32_t, char*, int32_t);
inline OpRun Text(TextExport f, int32_t maxLen = 63) {
  return [=](TZelvoControl&) {
    char buf[64] = "stale";
    const int32_t r = f(kExportIndex, buf, maxLen);
    return Show(r, std::string(buf));
  };
}
using SendExport = int32_t (*)(int32_t, const char*, char*, int32_t, int32_t, int32_t);
inline OpRun Send(SendExport f, const char* command, int32_t readLine, int32_t timeOut) {
  return [=](TZelvoControl&) {
    char ret[64] = "stale";
    const int32_t r = f(kExportIndex, command, ret, 63, readLine, timeOut);
    return Show(r, std::string(ret));
  };
}
using IntExport = int32_t (*)(int32_t, int32_t*);
inline OpRun Int(IntExport f) {
  return [=](TZelvoControl&) {
    int32_t v = -7;
    const int32_t r = f(kExportIndex, &v);
    return Show(r, v);
  };
}
using VecExport = int32_t (*)(int32_t, double*, double*, double*, double*);
inline OpRun Vec(VecExport f) {
  return [=](TZelvoControl&) {
    double x = 9, y = 9, z = 9, a = 9;
    const int32_t r = f(kExportIndex, &x, &y, &z, &a);
    return Show(r, x, y, z, a);
  };
}
using IntsExport = int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*, int32_t*);
inline OpRun Ints(IntsExport f) {
  return [=](TZelvoControl&) {
    int32_t a = -7, b = -7, c = -7, d = -7;
    const int32_t r = f(kExportIndex, &a, &b, &c, &d);
    return Show(r, a, b, c, d);
  };
}

}  // namespace apitest
