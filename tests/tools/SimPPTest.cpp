// The PP models of the simulated controller over a pseudo-terminal: the
// handshake over interface type 5, a selected-axis move, and the data blocks
// the controller sends unasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commandsets/St_ZlvPP.h"
#include "execution/ZVConnect.h"
#include "execution/ZVProtocol.h"
#include "interfaces/If_PP.h"
#include "interfaces/PPFrame.h"
#include "support/RecordingConnectHost.h"
#include "tools/SimController.h"

namespace sim_pp_test {

// Collects the blocks the controller sends unasked. The callback fills it on one thread while the
// test waits on another, so blocks and thread are touched under the lock.
struct Received {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::pair<int32_t, std::string>> blocks;
  std::thread::id thread;

  // Static, because the connection takes a plain function and an object pointer; self is the
  // pointer that Host hands out.
  static int32_t Fct(const char* data, int32_t len, int32_t kind, void* self) {
    auto* me = static_cast<Received*>(self);
    std::lock_guard<std::mutex> g(me->lock);
    // Position status lines are left out, so Wait counts data blocks alone and the indexes in the
    // tests stay fixed.
    if (kind == kCallBackPosStatusLine) return 0;
    // The text is copied by its length, so it outlasts the call and needs no terminating NUL.
    me->blocks.emplace_back(kind, std::string(data, static_cast<size_t>(len)));
    me->thread = std::this_thread::get_id();
    me->cv.notify_all();
    return 0;
  }
  // Returns false when fewer than n blocks have come after 10 seconds. The condition is checked
  // before the first sleep too, so blocks that arrived earlier count, and the lock is released
  // while waiting so that Fct can add more.
  bool Wait(size_t n) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return blocks.size() >= n; });
  }
};

// Hands the handshake the test's extended callback.
class Host : public testsupport::RecordingConnectHost {
 public:
  // Keeps a bare pointer and owns nothing: the Received must outlive the host and the connection
  // that uses it. The tests see to this by declaring it first.
  explicit Host(Received* r) : r_(r) {}
  TExtCallBackFct ConnectExtCallBackFct() override { return &Received::Fct; }
  void* ConnectExtCallBackObjectPointer() override { return r_; }

 private:
  Received* r_;
};

// The braces clear the fields not set here. The connect call gets this record by reference and
// writes the error code, control type and axis count back into it.
TZV_ControlInitPar PPSerial(const std::string& port) {
  TZV_ControlInitPar par{};
  par.Size = kControlInitParSize;
  par.InterfaceType = 5;
  par.ComName.Set(port);
  par.BaudRate = 115200;
  return par;
}

// The simulator runs at 1000 units per second, so a move of 3 units takes about 3 ms.
TEST(SimPP, ConnectsOverTypeFiveAndMovesTheSelectedAxes) {
  simctl::PtyServer sim(*simctl::FindModel("pp4"), 1000);
  Received r;
  Host host(&r);
  TZV_ControlInitPar par = PPSerial(sim.Path());
  TZVConnected c = ZVConnectDevice(host, par);
  ASSERT_TRUE(c) << par.ErrorCode;
  EXPECT_EQ(par.ErrorCode, 0);
  EXPECT_EQ(par.ControlType, 8);
  EXPECT_EQ(par.Axes, 4);
  // The casts check which concrete classes the handshake chose, not just that it succeeded.
  ASSERT_NE(dynamic_cast<TIFACE_PP*>(c.Iface.get()), nullptr);
  auto* pp = dynamic_cast<TSt_ZelvoPP*>(c.Strg.get());
  ASSERT_NE(pp, nullptr);
  // Takes the lines the simulator has received so far, which are those of the handshake, before
  // the move adds its own.
  const std::vector<std::string> start = sim.TakeReceived();
  EXPECT_NE(std::find(start.begin(), start.end(), "!errorchannel 0"), start.end());
  EXPECT_NE(std::find(start.begin(), start.end(), "?iver"), start.end());
  EXPECT_EQ(std::find(start.begin(), start.end(), "!cts 1"), start.end());  // this line sends none

  TDV4 target{};
  // The target gives y a 2 although y is not selected, so a move that ignored the selection would
  // show up in the position.
  target.a1 = {1, 2, 3, 0};
  pp->PosAbsSel(target, true, TBOV4{true, false, true, false});
  const TDV4 at = pp->GetPos();
  EXPECT_DOUBLE_EQ(at.a1[0], 1);
  EXPECT_DOUBLE_EQ(at.a1[1], 0);  // not selected: stays
  EXPECT_DOUBLE_EQ(at.a1[2], 3);
  c.Close();
}

TEST(SimPP, DataBlocksReachTheHostOnTheReceiveThread) {
  simctl::PtyServer sim(*simctl::FindModel("pe2"), 1000);
  Received r;
  Host host(&r);
  TZV_ControlInitPar par = PPSerial(sim.Path());
  TZVConnected c = ZVConnectDevice(host, par);
  ASSERT_TRUE(c) << par.ErrorCode;
  EXPECT_EQ(par.ControlType, 9);
  // Each pair becomes one line of text: the number, a tab, the value, a blank and CR LF. Scope
  // data reaches the callback as kind 1, a message as kind 2.
  sim.Peer().Send(simctl::PPScopeBlock({{1, 0.5f}, {2, -4.0f}}));
  sim.Peer().Send(simctl::PPMessageBlock("limit x"));
  ASSERT_TRUE(r.Wait(2));
  {
    // The receive thread may still be running, so the blocks are read under the same lock it
    // writes them with.
    std::lock_guard<std::mutex> g(r.lock);
    EXPECT_EQ(r.blocks[0], (std::pair<int32_t, std::string>{1, "1\t0.5 \r\n2\t-4 \r\n"}));
    EXPECT_EQ(r.blocks[1], (std::pair<int32_t, std::string>{2, "limit x"}));
    EXPECT_NE(r.thread, std::this_thread::get_id());
  }
  // The line still answers after the blocks.
  EXPECT_EQ(c.Strg->GetPos().a1[0], 0.0);
  // Closed while r and host still exist, as the callback works on both.
  c.Close();
}

// The PP models' own vocabulary, line by line: what each line gets back at
// the time given (ms), on a controller of the model named.
TEST(SimPP, KeepsItsVocabularyByShape) {
  // Steps run in order on one controller, and atMs must not go backwards within a script.
  struct Step {
    uint32_t atMs;
    std::string line;
    std::string reply;
  };
  struct Script {
    const char* name;
    const char* model;
    std::vector<Step> steps;
  };
  // The one reply for a wrong count, a value out of range, an unknown keyword and a keyword used
  // in the wrong direction.
  const std::string bad = "ERR 4\r";
  const Script scripts[] = {
      {"numbers in the controller's form", "pp4",
       {{0, "?maxusercur", "0 0 0 0\r"}, {0, "!maxusercur 1.5000 -2 0.2500 3", ""}, {0, "?maxusercur", "1.5 -2 0.25 3\r"},
        {0, "!maxusercur z 7", ""}, {0, "?maxusercur", "1.5 -2 7 3\r"}, {0, "?maxusercur y", "-2\r"}}},
      {"one value per axis, no more, no fewer", "pp4",
       {{0, "!motortype 1 2 3", bad}, {0, "!motortype 1 2 3 4 5", bad}, {0, "!motortype 1 2 3 x", bad},
        {0, "!motortype 1 2 3 4", ""}, {0, "?motortype", "1 2 3 4\r"}}},
      {"two axes", "pe2",
       {{0, "!motortype 1 2", ""}, {0, "?motortype", "1 2 0 0\r"}, {0, "!motortype z 5", bad}}},
      {"flags are 0 or 1", "pp4",
       {{0, "!encdir 1 0 2 1", bad}, {0, "!encdir 1 0 1 1", ""}, {0, "?encdir", "1 0 1 1\r"}}},
      {"single values", "pp4",
       {{0, "!roomvel 2.5000", ""}, {0, "?roomvel", "2.5\r"}, {0, "!baud 9600 1", bad}, {0, "!tipp 2", bad},
        {0, "!tipp 1", ""}, {0, "?tipp", "1\r"}, {0, "!trigcount 4000000000", ""}, {0, "?trigcount", "4000000000\r"}}},
      {"read-only and write-only keywords", "pp4",
       {{0, "!deviationvalue 1 2 3 4", bad}, {0, "?deviationvalue", "0 0 0 0\r"}, {0, "!halt 1 0 0 1", ""},
        {0, "?halt", bad}}},
      {"indexed values", "pp4",
       {{0, "!tpos 3 1 2.5000 0 -1", ""}, {0, "?tpos 3", "1 2.5 0 -1\r"}, {0, "?tpos 9", "0 0 0 0\r"},
        {0, "!tpos 3 1 2", bad}, {0, "!invertdigoutsignal 4 1", ""}, {0, "?invertdigoutsignal 4", "1\r"}}},
      {"lines of their own", "pp4",
       {{0, "!msv c 2.5000", ""}, {0, "!msv f 1", bad}, {0, "?msv", "0 0 2.5 0 0\r"}, {0, "!mss 1", "OK\r"},
        {0, "?mss", "1 0\r"}, {0, "!anaoutpreset c 2 -300", ""}, {0, "?anaoutpreset", "2 -300\r"},
        {0, "!ttldigout *6", ""}, {0, "?ttldigout", "6\r"}, {0, "!manmodelinktoaxis y x", ""},
        {0, "?manmodelinktoaxis y", "x\r"}, {0, "?manmodelinktoaxis z", "z\r"}, {0, "!autokomm", "OK\r"},
        {0, "?autokomm", "1 1 1 1\r"}}},
      {"digital outputs, read back as inputs", "pp4",
       {{0, "!digoutext 17 1", ""}, {0, "!digoutext 3 1", bad}, {0, "!digout *1010000000000000", ""},
        {0, "?diginext", "0100000000000000\r"}, {0, "!diginstatus 1", "1010000000000000\r"},
        {0, "!diginextstatus 3", ""}, {0, "?diginextstatus", "3\r"}}},
      {"a polled move confirms its rest once", "pp4",
       {{0, "!moav 10 0 0 0", ""}, {5, "?statusaxis", "M@@@\r"}, {20, "?statusaxis", "@@@@\rOK\r"},
        {30, "?statusaxis", "@@@@\r"}, {30, "!mtpa 1 2 3", bad}, {30, "!mtpa 1 2 3 4", ""},
        {30, "?statusaxis", "@@@@\rOK\r"}}},
      {"the axis count follows the controller's", "pp4",
       {{0, "!configmaxaxis 3", ""}, {0, "?configmaxaxis", "3\r"}, {0, "!motortype 1 2 3", ""},
        {0, "!configmaxaxis 5", bad}}},
      {"only the PP models know the family's keywords", "zv4",
       {{0, "?maxusercur", bad}, {0, "!motortype 1 2 3 4", bad}}},
  };
  // A fresh controller per script, so a stored value is seen only by later steps of the same
  // script. In the polled move, 10 units at 1000 per second end at 10 ms: the query at 5 shows M,
  // the one at 20 adds "OK", and the one at 30 no longer does.
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    simctl::SimController sim(*simctl::FindModel(script.model), 1000);
    sim.Answer("!autostatus 1", 0);
    for (const Step& step : script.steps) EXPECT_EQ(sim.Answer(step.line, step.atMs), step.reply) << step.line;
  }
}

// The family's joystick switch waits for nothing, and the controller reports
// nothing unasked when it goes off.
TEST(SimPP, TheJoystickGoesOffWithoutAStatusLine) {
  simctl::SimController sim(*simctl::FindModel("pp4"), 1000);
  // With autostatus on, the missing line at the end is down to the joystick switch and not to
  // reporting being off.
  sim.Answer("!autostatus 1", 0);
  sim.Answer("!joy 1", 0);
  EXPECT_EQ(sim.Answer("!joy 0", 10), "");
  EXPECT_FALSE(sim.StatusPending());
  EXPECT_EQ(sim.Due(20), "");
}

// Encodes and decodes in one go to check the edges of the message length: an empty text comes back
// as a single blank, and 300 characters come back as the first 255.
TEST(SimPP, TheSimulatorsBlocksDecode) {
  const TPPBlock b = DecodePPBlock(simctl::PPMessageBlock(""));
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.text, " ");
  EXPECT_EQ(DecodePPBlock(simctl::PPMessageBlock(std::string(300, 'a'))).text, std::string(255, 'a'));
}

}  // namespace sim_pp_test
