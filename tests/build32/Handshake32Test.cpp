// The 32-bit library's connect handshake: one version query, the legacy
// query as its fallback, the model chosen by a code found anywhere in the
// reply, the oldest command sets when there is none, and the axis digit
// that must name 1 to 4 axes.  Through the strict scripted interface, and
// once against the simulated controller on a pseudo-terminal.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "commandsets/St_Cvl.h"
#include "commandsets/St_Demo.h"
#include "commandsets/St_ZlvPCI.h"
#include "commandsets/St_ZlvPP.h"
#include "commandsets/St_servo.h"
#include "commandsets/St_zelvo.h"
#include "commandsets/St_zlvpc.h"
#include "commandsets/st_ZlvIpr.h"
#include "commandsets/st_krm.h"
#include "common/ZvErrors.h"
#include "common/ZvInterfaces.h"
#include "execution/ZVConnect.h"
#include "interfaces/if_RS232t.h"
#include "support/RecordingConnectHost.h"
#include "support/ScriptedInterface.h"
#include "support/SerialRecord.h"
#include "tools/SimController.h"

namespace {

using Host = testsupport::RecordingConnectHost;
const std::string kLegacyQuery("U\x07" "b\rUP\r", 7);

// A controller's answers: nullopt leaves the query unanswered (the read
// times out).
struct Answers {
  std::vector<std::string> ver;  // one per "?ver", in turn
  std::optional<std::string> det;
  std::optional<std::string> legacy;
};

struct Connected {
  TZVConnected dev;
  TZV_ControlInitPar par{};
  std::vector<std::string> sent;  // the lines up to the model choice
};

Connected Connect(Host& host, const Answers& a, int32_t type = 1) {
  Connected c;
  c.par = testsupport::SerialRecord("ttyS0");
  c.par.InterfaceType = type;
  testsupport::ScriptedInterface* io = nullptr;
  auto factory = [&](const TZV_ControlInitPar&, TZelvoGer*) {
    auto s = std::make_unique<testsupport::ScriptedInterface>();
    for (const std::string& v : a.ver) s->OnSend("?ver\r", {v});
    if (a.det) s->OnSend("?det\r", {*a.det});
    if (a.legacy) s->OnSend(kLegacyQuery, {*a.legacy});
    s->OnSend("?iver\r", {"info\r"});  // the PP set asks as it starts
    io = s.get();
    return s;
  };
  c.dev = ZVConnectDevice(host, c.par, factory);
  if (c.dev && io) c.sent = io->Sent();
  return c;
}

// The types this build does not serve, from the interface table: every
// number up to one past the last row that has no row or a NotBuilt one, and
// a far one.
std::vector<int32_t> TypesNotServed() {
  std::vector<int32_t> types;
  for (int32_t type = 0; type <= std::rbegin(kZVInterfaceRows)->Number + 1; ++type) {
    const TZVInterfaceRow* row = ZVInterfaceRow(type);
    if (!row || row->Build == TZVIfaceBuild::NotBuilt) types.push_back(type);
  }
  types.push_back(99);
  return types;
}

struct Row {
  const char* what;
  Answers answers;
  int32_t error;
  std::type_index set = typeid(void);
  int32_t axes = 0, controlType = 0, newCmds = 0, outAxes = 0;
};

TEST(Handshake32, ReplyChoosesCommandSetTypeAndAxes) {
  const Row rows[] = {
      {"ZV with four axes", {{"Vers:ZV4 1.46\r"}, "0\r", {}}, 0, typeid(Tst_ZelvoIPR), 4, 6, -1},
      {"ZV with three axes and outputs", {{"Vers:ZV3 1.46\r"}, "32768\r", {}}, 0, typeid(Tst_ZelvoIPR), 3, 2, -1, 3},
      {"ZP with outputs", {{"Vers:ZP3 1.20\r"}, "32768\r", {}}, 0, typeid(TSt_ZelvoPCI), 3, 2, -1, 2},
      {"CV is the interpreter set", {{"Vers:CV3\r"}, "0\r", {}}, 0, typeid(Tst_ZelvoIPR), 3, 4, -1},
      {"ZD is the interpreter set", {{"Vers:ZD2\r"}, "0\r", {}}, 0, typeid(Tst_ZelvoIPR), 2, 5, -1},
      {"PP", {{"Vers:PP3\r"}, "0\r", {}}, 0, typeid(TSt_ZelvoPP), 3, 8, -1},
      {"PE", {{"Vers:PE2\r"}, "0\r", {}}, 0, typeid(TSt_ZelvoPP), 2, 9, -1},
      {"PE and PP: PP", {{"PE3 PP\r"}, "0\r", {}}, 0, typeid(TSt_ZelvoPP), 3, 8, -1},
      {"a code anywhere", {{"ab4 ZV\r"}, "0\r", {}}, 0, typeid(Tst_ZelvoIPR), 4, 6, -1},
      {"long line read again", {{std::string(55, 'x') + "\r", "Vers:ZV2 1.46\r"}, "0\r", {}}, 0,
       typeid(Tst_ZelvoIPR), 2, 2, -1},
      // The legacy query after an unanswered "?ver".
      {"legacy ZV", {{}, {}, "ZV2 2.31\r"}, 0, typeid(Tst_ZELVO), 2, 2, 0},
      {"legacy ZP", {{}, {}, "ZP3 1.20\r"}, 0, typeid(Tst_ZELVO), 3, 2, 0},
      {"legacy CV", {{}, {}, "CV3 1.00\r"}, 0, typeid(Tst_CORVALE), 3, 4, 0},
      {"legacy ZD", {{}, {}, "ZD3 1.05\r"}, 0, typeid(Tst_ZelvoServo), 3, 5, 0},
      {"?ver answers ERR", {{"ERR 4\r"}, {}, "ZV3 2.31\r"}, 0, typeid(Tst_ZELVO), 3, 2, 0},
      // "?det" unanswered: the legacy reply decides, with the interpreter sets.
      {"only ?det fails", {{"Vers:ZV4 1.46\r"}, {}, "ZV3 2.31\r"}, 0, typeid(Tst_ZelvoIPR), 3, 2, -1},
      // No code: the oldest sets.
      {"short reply", {{}, {}, "V1.23\r"}, 0, typeid(Tst_krm), 3, 1, 0},
      {"short reply with --", {{}, {}, "V--2\r"}, 0, typeid(Tst_krm), 2, 1, 0},
      {"PC after a colon", {{}, {}, "Kontu:PC-Karte  3\r"}, 0, typeid(Tst_ZELVOPC), 3, 3, 0},
      {"longer reply", {{}, {}, "ZELVO 1.0 2\r"}, 0, typeid(Tst_ZELVO), 2, 2, 0},
      // The axis digit must be 1 to 4.
      {"code late: letter as digit", {{"xyZP3\r"}, "0\r", {}}, kZvErrIfaceStart},
      {"digit 0", {{"Vers:ZV0 1.46\r"}, "0\r", {}}, kZvErrIfaceStart},
      {"digit 5", {{"Vers:ZV5 1.46\r"}, "0\r", {}}, kZvErrIfaceStart},
      {"no digit", {{"Vers:ZV\r"}, "0\r", {}}, kZvErrIfaceStart},
      {"longer reply without digit", {{}, {}, "Version x\r"}, kZvErrIfaceStart},
      {"legacy ERR", {{"ERR\r"}, {}, "ERR\r"}, kZvErrIfaceStart},
      {"silent", {{}, {}, {}}, kZvErrIfaceStart},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Host host;
    Connected c = Connect(host, r.answers);
    EXPECT_EQ(c.par.ErrorCode, r.error);
    if (r.error != 0) {
      EXPECT_FALSE(c.dev);
      EXPECT_TRUE(host.results.empty()) << "no result line after a failure";
      continue;
    }
    ASSERT_TRUE(c.dev) << host.Lines();
    EXPECT_EQ(std::type_index(typeid(*c.dev.Strg)), r.set);
    EXPECT_EQ(c.par.Axes, r.axes);
    EXPECT_EQ(c.par.ControlType, r.controlType);
    EXPECT_EQ(c.par.NewCmds, r.newCmds);
    EXPECT_EQ(c.dev.Strg->AnzOutAchsen, r.outAxes);
  }
}

// What goes out: one "?ver" (again only for a line that is too long), no
// readiness poll, "?det", and the legacy query only after a failure.
TEST(Handshake32, QueriesSent) {
  struct Case {
    const char* what;
    Answers answers;
    std::vector<std::string> first;
  };
  const Case cases[] = {
      {"answered", {{"Vers:ZV4 1.46\r"}, "0\r", {}}, {"?ver\r", "?det\r"}},
      {"no ?ver answer", {{}, {}, "ZV2 2.31\r"}, {"?ver\r", kLegacyQuery}},
      {"no ?det answer", {{"Vers:ZV4 1.46\r"}, {}, "ZV3 2.31\r"}, {"?ver\r", "?det\r", kLegacyQuery}},
      {"long line", {{std::string(60, 'x') + "\r", "Vers:ZV2 1.46\r"}, "0\r", {}}, {"?ver\r", "?ver\r", "?det\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    Connected got = Connect(host, c.answers);
    ASSERT_TRUE(got.dev) << host.Lines();
    ASSERT_GE(got.sent.size(), c.first.size());
    EXPECT_EQ(std::vector<std::string>(got.sent.begin(), got.sent.begin() + c.first.size()), c.first);
  }
}

// The version text is kept as received, "Vers:" and CR included; the
// details set the capability fields, and no details give the legacy ones.
TEST(Handshake32, VersionTextAndCapabilities) {
  Host host;
  Connected c = Connect(host, {{"Vers:ZV4 1.46\r"}, "13059\r", {}});  // 0x3303
  ASSERT_TRUE(c.dev);
  EXPECT_EQ(c.par.VersionStr.Get(), "Vers:ZV4 1.46\r");
  EXPECT_EQ(c.par.Encoder, 3);
  const std::vector<int32_t> flags{c.par.Display, c.par.SpeedPoti, c.par.HandWheel,
                                   c.par.Snapshot, c.par.TVR, c.par.TriggerOut};
  EXPECT_EQ(flags, (std::vector<int32_t>{-1, -1, 0, 0, -1, -1}));

  Host legacyHost;
  Connected l = Connect(legacyHost, {{}, {}, "ZV3 2.31\r"});
  ASSERT_TRUE(l.dev);
  EXPECT_EQ(l.par.Encoder, 1);
  for (int32_t f : {l.par.Display, l.par.SpeedPoti, l.par.HandWheel, l.par.Snapshot, l.par.TVR, l.par.TriggerOut})
    EXPECT_EQ(f, -1);
}

// Failures: the error line names the reason and the class; a type this build
// does not serve is 4004 without a line; the demo device needs no interface.
TEST(Handshake32, FailuresAndDemo) {
  {
    Host host;
    Connected c = Connect(host, {{}, {}, {}});
    EXPECT_EQ(c.par.ErrorCode, kZvErrIfaceStart);
    EXPECT_EQ(host.ErrorLines(), std::vector<std::string>{std::string("Fehler: ") + rs232text::kReadTimeout +
                                                          " (EReadIFACE)"});
  }
  {
    Host host;
    Connected c = Connect(host, {{"ERR\r"}, {}, "ERR\r"});
    EXPECT_EQ(host.ErrorLines(), std::vector<std::string>{"Fehler:  (EReadIFACE)"});
  }
  for (int32_t type : TypesNotServed()) {
    SCOPED_TRACE(type);
    Host host;
    Connected c = Connect(host, {{"Vers:ZV4 1.46\r"}, "0\r", {}}, type);
    EXPECT_EQ(c.par.ErrorCode, kZvErrIfaceType);
    EXPECT_TRUE(host.ErrorLines().empty());
    EXPECT_TRUE(host.calls.empty()) << "no call line for a type this build does not serve";
  }
  {
    Host host;
    TZV_ControlInitPar par{};
    par.InterfaceType = 99;
    par.DemoMode = -1;
    par.ErrorCode = kZvErrIfaceStart;  // left from an earlier connect
    TZVConnected dev = ZVConnectDevice(host, par);
    ASSERT_TRUE(dev);
    EXPECT_EQ(par.ErrorCode, 0);
    EXPECT_EQ(std::type_index(typeid(*dev.Strg)), std::type_index(typeid(Tst_Demo)));
    EXPECT_EQ(par.ControlType, 2);
    EXPECT_EQ(par.Axes, 4);
    EXPECT_EQ(par.NewCmds, -1);
    EXPECT_TRUE(host.calls.empty()) << "no call line for a type without one";
    EXPECT_EQ(host.results.size(), 1u);
  }
}

// The call line shows each type's own argument; the result line always the
// port and the baud rate.
TEST(Handshake32, ProtocolLines) {
  struct Case {
    int32_t type;
    std::string call;
  };
  const Case cases[] = {
      {1, "ConnectSimple(1, \"ttyS0\", 9600, false);"},
      {11, "ConnectSimple(11, \"ttyS0\", 9600, false);"},
      {3, "ConnectSimple(3, \"\", 0x0340, false);"},
      {4, "ConnectSimple(4, \"\", 2, false);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Host host;
    TZV_ControlInitPar par{};
    par.InterfaceType = c.type;
    par.ComName.Set("ttyS0");
    par.BaudRate = 9600;
    par.IOAddress = 0x340;
    par.CardIndex = 2;
    auto factory = [](const TZV_ControlInitPar&, TZelvoGer*) {
      auto s = std::make_unique<testsupport::ScriptedInterface>();
      s->OnSend("?ver\r", {"Vers:ZV4 1.46\r"});
      s->OnSend("?det\r", {"0\r"});
      return s;
    };
    ASSERT_TRUE(ZVConnectDevice(host, par, factory));
    EXPECT_EQ(host.calls, std::vector<std::string>{c.call});
    ASSERT_EQ(host.results.size(), 1u);
    EXPECT_NE(host.results[0].find("\"ttyS0\", 9600"), std::string::npos) << host.results[0];
  }
}

// Against the simulated controller over a pseudo-terminal: the real serial
// interface, one "?ver" and one "?det", and the set drives the controller.
TEST(Handshake32, SimulatedControllerOverPty) {
  simctl::PtyServer sim(*simctl::FindModel("zv4"), 100);
  Host host;
  TZV_ControlInitPar par = testsupport::SerialRecord(sim.Path());
  TZVConnected dev = ZVConnectDevice(host, par);
  ASSERT_TRUE(dev) << par.ErrorCode << "\n" << host.Lines();
  EXPECT_EQ(par.ControlType, 6);
  EXPECT_EQ(par.Axes, 4);
  EXPECT_EQ(par.NewCmds, -1);
  EXPECT_EQ(par.VersionStr.Get(), "Vers:ZV4 1.46\r");
  ASSERT_TRUE(sim.Sync());
  // After the serial interface's own "!cts" line.
  EXPECT_EQ(sim.Peer().ReceivedBytes().rfind("!cts 0\r?ver\r?det\r", 0), 0u) << sim.Peer().ReceivedBytes();

  TDV4 target{};
  target.x = 1.5;
  dev.Strg->PosAbs(target, true);
  EXPECT_DOUBLE_EQ(dev.Strg->GetPos().x, 1.5);
}

}  // namespace
