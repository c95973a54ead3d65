// The connect handshake against the simulated controller on a real
// pseudo-terminal, against a silent line, in demo mode, and the model table
// against scripted version replies.
#include "execution/ZVConnect.h"

#include <gtest/gtest.h>

#include "commandsets/St_Demo.h"
#include "commandsets/st_ZlvIpr.h"
#include "execution/ZVProtocol.h"
#include "platform/Clock.h"
#include "support/RecordingConnectHost.h"
#include "support/ScriptedInterface.h"
#include "support/SerialRecord.h"
#include "tools/SimController.h"

namespace {

using Host = testsupport::RecordingConnectHost;

using testsupport::SerialRecord;

TEST(Connect, OverAPseudoTerminalToTheSimulatedController) {
  simctl::PtyServer sim(*simctl::FindModel("zv4"), 100);
  Host host;
  TZV_ControlInitPar par = SerialRecord(sim.Path());
  TZVConnected dev = ZVConnectDevice(host, par);
  ASSERT_TRUE(dev) << par.ErrorCode;
  EXPECT_EQ(par.ErrorCode, 0);
  EXPECT_EQ(par.VersionStr.Get(), "Vers:ZV4 1.46\r");
  EXPECT_EQ(par.Axes, 4);
  EXPECT_EQ(par.ControlType, 6);
  EXPECT_EQ(par.NewCmds, -1);
  // Details 0x0203: two encoders, the speed knob.
  EXPECT_EQ(par.Encoder, 3);
  EXPECT_EQ(par.Display, 0);
  EXPECT_EQ(par.SpeedPoti, -1);
  EXPECT_EQ(par.HandWheel, 0);
  EXPECT_EQ(par.TVR, 0);
  EXPECT_NE(dynamic_cast<Tst_ZelvoIPR*>(dev.Strg.get()), nullptr);
  EXPECT_EQ(dev.Strg->IFACE, dev.Iface.get());
  const std::string call = "ConnectSimple(1, \"" + sim.Path() + "\", 9600, false);";
  EXPECT_EQ(host.calls, std::vector<std::string>{call});
  EXPECT_EQ(host.results, std::vector<std::string>{call});
  // The command set talks to the controller it found.
  dev.Strg->PosAbs(MakeDV4(1, 2, 3, 4), true);
  const TDV4 p = dev.Strg->GetPos();
  EXPECT_DOUBLE_EQ(p.x, 1);
  EXPECT_DOUBLE_EQ(p.r, 4);
}

TEST(Connect, ASilentLineFailsWithinTheStartBound) {
  simctl::PtyServer sim(*simctl::FindModel("zv4"), 100);
  sim.SetSilent(true);
  Host host;
  TZV_ControlInitPar par = SerialRecord(sim.Path());
  const uint32_t start = platform::TickCount();
  TZVConnected dev = ZVConnectDevice(host, par);
  EXPECT_LT(platform::TicksSince(start), kZVConnectBoundMs);
  EXPECT_FALSE(dev);
  EXPECT_EQ(par.ErrorCode, kZvErrIfaceStart);
  const auto errors = host.ErrorLines();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().rfind("Fehler: ", 0), 0u) << errors.back();
}

// A port that would not open: 4005, the interface's error line, then the
// system's reason on a line of its own.
TEST(Connect, APortThatWillNotOpenGivesTheSystemsReason) {
  simctl::PtyServer sim(*simctl::FindModel("zv4"), 100);
  Host holder;
  TZV_ControlInitPar held = SerialRecord(sim.Path());
  TZVConnected first = ZVConnectDevice(holder, held);
  ASSERT_TRUE(first) << held.ErrorCode;
  struct Case {
    std::string port;
    std::string reason;
  } cases[] = {
      {"/dev/zelvo-no-such-port", "/dev/zelvo-no-such-port: No such file or directory (no such device"},
      {sim.Path(), sim.Path() + ": Device or resource busy (busy: another program has the port open)"},
  };
  for (const Case& c : cases) {
    Host host;
    TZV_ControlInitPar par = SerialRecord(c.port);
    EXPECT_FALSE(ZVConnectDevice(host, par)) << c.port;
    EXPECT_EQ(par.ErrorCode, kZvErrIfaceStart) << c.port;
    const auto errors = host.ErrorLines();
    ASSERT_EQ(errors.size(), 2u) << c.port;
    EXPECT_EQ(errors[0], "Fehler: Error opening com port (EInitIFACE)");
    EXPECT_EQ(errors[1].rfind(c.reason, 0), 0u) << errors[1];
  }
}

TEST(Connect, DemoModeNeedsNoLineAndHasFourAxesAtZero) {
  Host host;
  TZV_ControlInitPar par{};
  par.InterfaceType = 0;  // no interface at all
  par.DemoMode = -1;
  const uint32_t start = platform::TickCount();
  TZVConnected dev = ZVConnectDevice(host, par);
  EXPECT_LT(platform::TicksSince(start), 1000u);  // no message box waits
  ASSERT_TRUE(dev);
  EXPECT_EQ(par.ErrorCode, 0);
  EXPECT_EQ(par.Axes, 4);
  EXPECT_EQ(par.ControlType, 2);
  EXPECT_EQ(par.NewCmds, -1);
  ASSERT_NE(dynamic_cast<Tst_Demo*>(dev.Strg.get()), nullptr);
  const TDV4 zero = dev.Strg->GetPos();
  EXPECT_EQ(zero.x, 0.0);
  EXPECT_EQ(zero.r, 0.0);
  dev.Strg->PosAbs(MakeDV4(10, 20, 0, 0), true);
  dev.Strg->PosRel(MakeDV4(1, 1, 1, 1), false);
  EXPECT_EQ(dev.Strg->GetPosSingleAxis(2), 21.0);
  const auto errors = host.ErrorLines();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "*** Demo-Modus aktiviert !! ***");
  EXPECT_TRUE(host.calls.empty());  // type 0 has no call line
  EXPECT_EQ(host.results, std::vector<std::string>{"ConnectSimple(0, \"\", 0, false);"});
}

TEST(Connect, RefusedAndUnservedInterfaceTypes) {
  struct Case {
    int32_t type;
    int32_t error;
    const char* line;  // nullptr: no line
  };
  const Case cases[] = {
      {2, kZvErrIfaceType, nullptr},
      {5, kZvErrIfaceStart, "ConnectSimple(5, \"\", 0, false);"},  // served: no port to open
      {3, kZvErrIfaceStart, "Fehler: Zelvo-ISA is not supported on 64 bit plattforms!();"},
      {4, kZvErrIfaceStart,
       "Fehler: Zelvo-PCI is not supported on 64 bit plattforms. Use the new driver for 64Bit-Systems!();"},
  };
  for (const Case& c : cases) {
    Host host;
    TZV_ControlInitPar par{};
    par.InterfaceType = c.type;
    EXPECT_FALSE(ZVConnectDevice(host, par)) << c.type;
    EXPECT_EQ(par.ErrorCode, c.error) << c.type;
    if (c.line) {
      ASSERT_FALSE(host.calls.empty());
      EXPECT_EQ(host.calls.back(), c.line);
    }
    if (c.type == 2) {
      EXPECT_TRUE(host.calls.empty());
    }
    EXPECT_TRUE(host.results.empty());
  }
}

// Version replies against the model table, through a scripted interface.
TEST(Connect, ModelTable) {
  struct Case {
    const char* ver;      // reply to "?ver" (nullptr: none)
    const char* det;      // reply to "?det"
    int32_t error;
    int32_t axes, controlType;
  };
  const Case cases[] = {
      {"Vers:ZV4\r", "0\r", 0, 4, 6},
      {"Vers:ZV3\r", "0\r", 0, 3, 2},
      {"ZD2 1.0\r", "0\r", 0, 2, 5},
      {"Vers:ZV5\r", "0\r", kZvErrIfaceStart, 0, 0},  // more than 4 axes
      {"Vers:ZVx\r", "0\r", kZvErrIfaceStart, 0, 0},  // no digit: 0 axes
      {"Z\r", "0\r", kZvErrIfaceStart, 0, 0},
      {"Vers:ZV4 1.46 extra\r", "0\r", 0, 4, 6},          // 15 with its CR
      {"Vers:ZV4 1.46 extra1\r", "0\r", kZvErrIfaceStart, 0, 0},  // 16
      {"Vers:PE3\r", "0\r", kZvErrIfaceStart, 0, 0},  // extended set not built yet
      {"ERR 4\r", "0\r", kZvErrIfaceStart, 0, 0},     // and the legacy query fails too
  };
  for (const Case& c : cases) {
    Host host;
    TZV_ControlInitPar par{};
    par.InterfaceType = 1;
    auto factory = [&](const TZV_ControlInitPar&, TZelvoGer*) {
      auto s = std::make_unique<testsupport::ScriptedInterface>();
      s->OnSend("?ver\r", {c.ver});
      s->OnSend("?det\r", {c.det});
      s->OnSend(std::string("U\x07" "b\rUP\r", 7), {"ERR 4\r"});
      return s;
    };
    TZVConnected dev = ZVConnectDevice(host, par, factory);
    EXPECT_EQ(par.ErrorCode, c.error) << c.ver;
    if (c.error == 0) {
      ASSERT_TRUE(dev);
      EXPECT_EQ(par.Axes, c.axes) << c.ver;
      EXPECT_EQ(par.ControlType, c.controlType) << c.ver;
      EXPECT_EQ(par.VersionStr.Get(), c.ver);
    }
  }
}

// Each bit of the details value sets its own field of the record, and
// nothing else; without a details reply the legacy values stand.
TEST(Connect, EachDetailBitSetsItsOwnField) {
  struct Case {
    const char* det;  // nullptr: "?det" goes unanswered
    std::vector<int32_t> fields;  // Encoder, Display, SpeedPoti, HandWheel, Snapshot, TVR, TriggerOut
  };
  const Case cases[] = {
      {"0\r", {0, 0, 0, 0, 0, 0, 0}},      {"15\r", {15, 0, 0, 0, 0, 0, 0}},
      {"16\r", {0, 0, 0, 0, 0, 0, 0}},     {"256\r", {0, -1, 0, 0, 0, 0, 0}},
      {"512\r", {0, 0, -1, 0, 0, 0, 0}},   {"1024\r", {0, 0, 0, -1, 0, 0, 0}},
      {"2048\r", {0, 0, 0, 0, -1, 0, 0}},  {"4096\r", {0, 0, 0, 0, 0, -1, 0}},
      {"8192\r", {0, 0, 0, 0, 0, 0, -1}},  {"32768\r", {0, 0, 0, 0, 0, 0, 0}},
      {nullptr, {1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.det ? c.det : "no details");
    Host host;
    TZV_ControlInitPar par{};
    par.InterfaceType = 1;
    auto factory = [&](const TZV_ControlInitPar&, TZelvoGer*) {
      auto s = std::make_unique<testsupport::ScriptedInterface>();
      s->OnSend("?ver\r", {"Vers:ZV4\r"});
      if (c.det) s->OnSend("?det\r", {c.det});
      s->OnSend(std::string("U\x07" "b\rUP\r", 7), {"Vers:ZV4\r"});
      return s;
    };
    ASSERT_TRUE(ZVConnectDevice(host, par, factory)) << par.ErrorCode;
    const std::vector<int32_t> got = {par.Encoder, par.Display, par.SpeedPoti, par.HandWheel,
                                      par.Snapshot, par.TVR,     par.TriggerOut};
    EXPECT_EQ(got, c.fields);
  }
}

TEST(Connect, DetailBitsAndAPendingStatusLine) {
  Host host;
  TZV_ControlInitPar par{};
  par.InterfaceType = 1;
  auto factory = [&](const TZV_ControlInitPar&, TZelvoGer*) {
    auto s = std::make_unique<testsupport::ScriptedInterface>();
    // A status line of an aborted move answers the first try.
    s->OnSend("?ver\r", {"@@@@.\r"});
    s->OnSend("?ver\r", {"Vers:ZV4\r"});
    s->OnSend("?det\r", {"4609\r"});
    return s;
  };
  ASSERT_TRUE(ZVConnectDevice(host, par, factory));
  EXPECT_EQ(par.Encoder, 1);
  EXPECT_EQ(par.SpeedPoti, -1);
  EXPECT_EQ(par.TVR, -1);
  EXPECT_EQ(par.Display, 0);
  EXPECT_EQ(par.HandWheel, 0);
  EXPECT_EQ(par.Snapshot, 0);
  EXPECT_EQ(par.TriggerOut, 0);
  // The dropped status line leaves a plain protocol line, not a call line.
  EXPECT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.ProtLines(), std::vector<std::string>{"Synchronizing interface"});
}

}  // namespace
