// Fixtures that hold one controller object connected to the simulated
// controller on a pseudo-terminal, or in demo mode; the simulated one also
// tells which lines reached the wire.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/ZelvoControl.h"
#include "support/SerialRecord.h"
#include "tools/SimController.h"

namespace apitest {

using testsupport::SerialRecord;

inline TZV_ControlInitPar DemoRecord() {
  TZV_ControlInitPar par = SerialRecord("COM1");
  par.DemoMode = 1;
  return par;
}

// Connects ctl to the simulated controller and forgets the connect's lines.
inline void ConnectToServer(TZelvoControl& ctl, simctl::PtyServer& server) {
  TZV_ControlInitPar par = SerialRecord(server.Path());
  ctl.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0) << "connect to the simulated controller";
  ASSERT_TRUE(server.Sync());
  server.TakeReceived();
}

// The lines the controller received since the last call, once it has read
// everything written so far (a command without answer returns as soon as
// its line is written).
inline std::vector<std::string> LinesSent(simctl::PtyServer& server) {
  EXPECT_TRUE(server.Sync());
  return server.TakeReceived();
}

// A controller object connected to a simulated controller of the given model.
class SimConnected : public ::testing::Test {
 protected:
  explicit SimConnected(const char* model = "zv4", double speed = 1000.0) : model_(model), speed_(speed) {}
  void SetUp() override {
    const simctl::Model* m = simctl::FindModel(model_);
    ASSERT_NE(m, nullptr);
    server = std::make_unique<simctl::PtyServer>(*m, speed_);
    ctl = std::make_unique<TZelvoControl>(nullptr);
    ConnectToServer(*ctl, *server);
  }
  void TearDown() override {
    if (ctl) ctl->DisconnectB();
    ctl.reset();
    server.reset();
  }
  std::vector<std::string> Sent() { return LinesSent(*server); }

  std::unique_ptr<simctl::PtyServer> server;
  std::unique_ptr<TZelvoControl> ctl;

 private:
  const char* model_;
  double speed_;
};

// A controller object connected in demo mode.
class DemoConnected : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl = std::make_unique<TZelvoControl>(nullptr);
    TZV_ControlInitPar par = DemoRecord();
    ctl->ConnectEx(par);
    ASSERT_EQ(par.ErrorCode, 0);
  }
  void TearDown() override {
    if (ctl) ctl->DisconnectB();
  }
  std::unique_ptr<TZelvoControl> ctl;
};

}  // namespace apitest
