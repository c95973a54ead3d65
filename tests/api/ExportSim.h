// The exported functions as a host calls them, on controller index 1: on the
// simulated controller, in demo mode, or never connected.  The public header
// sits in namespace pub, so its records never meet the library's own.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/Zelvo4U.h"
#include "api/ZelvoControl.h"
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

}  // namespace apitest
