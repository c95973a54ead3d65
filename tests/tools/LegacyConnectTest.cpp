// A controller without a command interpreter, on a pseudo-terminal: the
// interpreter's version query goes unanswered, the legacy "U" query answers,
// and the version chooses the legacy command set, which then drives the
// simulated controller.
#include <gtest/gtest.h>

#include <functional>

#include "api/ZelvoControl.h"
#include "commandsets/St_Cvl.h"
#include "commandsets/St_servo.h"
#include "commandsets/St_zelvo.h"
#include "commandsets/St_zlvpc.h"
#include "execution/ZVConnect.h"
#include "execution/ZVProtocol.h"
#include "support/RecordingConnectHost.h"
#include "support/SerialRecord.h"
#include "tools/SimController.h"

namespace {

using Host = testsupport::RecordingConnectHost;
using testsupport::SerialRecord;

struct LegacyCase {
  const char* model;
  std::function<bool(Tst_ger*)> isSet;
  TStrgTyp kind;
  int axes;
  int controlType;
};
void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.model; }

class LegacyConnect : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyConnect, UQueryChoosesTheLegacySet) {
  const LegacyCase& c = GetParam();
  const simctl::Model& model = *simctl::FindModel(c.model);
  simctl::PtyServer sim(model, 100);
  Host host;
  TZV_ControlInitPar par = SerialRecord(sim.Path());
  TZVConnected dev = ZVConnectDevice(host, par);
  ASSERT_TRUE(dev) << par.ErrorCode;
  EXPECT_EQ(par.ErrorCode, 0);
  EXPECT_EQ(par.NewCmds, 0);
  EXPECT_EQ(par.VersionStr.Get(), std::string(model.Version) + "\r");
  EXPECT_EQ(par.Axes, c.axes);
  EXPECT_EQ(par.ControlType, c.controlType);
  // No details reply: one encoder, every capability.
  EXPECT_EQ(par.Encoder, 1);
  for (int32_t flag : {par.Display, par.SpeedPoti, par.HandWheel, par.Snapshot, par.TVR, par.TriggerOut})
    EXPECT_EQ(flag, -1);
  EXPECT_TRUE(c.isSet(dev.Strg.get()));
  EXPECT_EQ(dev.Strg->StrgTyp, c.kind);

  // Three interpreter tries, the legacy query, then the resolution the
  // handshake sets, byte for byte.
  ASSERT_TRUE(sim.Sync());
  const std::string resolution = c.axes <= 2 ? "U\x0f" "1\r" : "U\x19" "1\r";
  EXPECT_EQ(sim.Peer().ReceivedBytes(), "!cts 0\r?ver\r?ver\r?ver\rU\x07" "b\rUP\r" + resolution);

  // The set drives the controller it found.
  TDV4 target{};
  target.x = 1.5;
  target.y = -2;
  dev.Strg->PosAbs(target, true);
  const TDV4 pos = dev.Strg->GetPos();
  EXPECT_DOUBLE_EQ(pos.x, 1.5);
  EXPECT_DOUBLE_EQ(pos.y, -2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Models, LegacyConnect,
    ::testing::Values(
        LegacyCase{"zv3u", [](Tst_ger* s) { return dynamic_cast<Tst_ZELVO*>(s) != nullptr; }, TStrgTyp::ZELVO, 3, 2},
        LegacyCase{"zp2u", [](Tst_ger* s) { return dynamic_cast<Tst_ZELVO*>(s) != nullptr; }, TStrgTyp::ZELVO, 2, 2},
        LegacyCase{"cv3u", [](Tst_ger* s) { return dynamic_cast<Tst_CORVALE*>(s) != nullptr; }, TStrgTyp::CORVALE,
                   3, 4},
        LegacyCase{"zd3u", [](Tst_ger* s) { return dynamic_cast<Tst_ZelvoServo*>(s) != nullptr; },
                   TStrgTyp::ZELVOSERVO, 3, 5},
        LegacyCase{"pc3u", [](Tst_ger* s) { return dynamic_cast<Tst_ZELVOPC*>(s) != nullptr; }, TStrgTyp::ZELVOPC,
                   3, 3}));

// A move started without waiting: the position asked next is where the
// move ended, not the move's reply taken for a position.
TEST(LegacyOverPty, PositionAfterAMoveWithoutWait) {
  simctl::PtyServer sim(*simctl::FindModel("zv3u"), 100);
  Host host;
  TZV_ControlInitPar par = SerialRecord(sim.Path());
  TZVConnected dev = ZVConnectDevice(host, par);
  ASSERT_TRUE(dev) << par.ErrorCode;
  TDV4 target{};
  target.x = 2;
  target.z = 0.5;
  dev.Strg->PosRel(target, false);
  const TDV4 pos = dev.Strg->GetPos();
  EXPECT_DOUBLE_EQ(pos.x, 2.0);
  EXPECT_DOUBLE_EQ(pos.z, 0.5);
  EXPECT_EQ(dev.Strg->GetStatus(), "@@@\r");
}

// Through the controller object and its command thread: a command for axis
// 4 alone answers 4017 and puts nothing on the wire.
TEST(LegacyOverPty, Axis4IsRefusedWith4017) {
  simctl::PtyServer sim(*simctl::FindModel("zv3u"), 100);
  TZelvoControl ctl(nullptr);
  TZV_ControlInitPar par = SerialRecord(sim.Path());
  ctl.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  ASSERT_TRUE(sim.Sync());
  const std::string before = sim.Peer().ReceivedBytes();
  double v = 7;
  EXPECT_EQ(ctl.GetPosSingleAxis(4, v), 4017);
  EXPECT_EQ(ctl.GetPosSingleAxis(3, v), 0);
  ASSERT_TRUE(sim.Sync());
  EXPECT_EQ(sim.Peer().ReceivedBytes(), before + "UE\r") << "only axis 3's query";
  ctl.DisconnectB();
}

}  // namespace
