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

namespace {

struct Received {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::pair<int32_t, std::string>> blocks;
  std::thread::id thread;

  static int32_t Fct(const char* data, int32_t len, int32_t kind, void* self) {
    auto* me = static_cast<Received*>(self);
    std::lock_guard<std::mutex> g(me->lock);
    if (kind == kCallBackPosStatusLine) return 0;
    me->blocks.emplace_back(kind, std::string(data, static_cast<size_t>(len)));
    me->thread = std::this_thread::get_id();
    me->cv.notify_all();
    return 0;
  }
  bool Wait(size_t n) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return blocks.size() >= n; });
  }
};

// Hands the handshake the test's extended callback.
class Host : public testsupport::RecordingConnectHost {
 public:
  explicit Host(Received* r) : r_(r) {}
  TExtCallBackFct ConnectExtCallBackFct() override { return &Received::Fct; }
  void* ConnectExtCallBackObjectPointer() override { return r_; }

 private:
  Received* r_;
};

TZV_ControlInitPar PPSerial(const std::string& port) {
  TZV_ControlInitPar par{};
  par.Size = kControlInitParSize;
  par.InterfaceType = 5;
  par.ComName.Set(port);
  par.BaudRate = 115200;
  return par;
}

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
  ASSERT_NE(dynamic_cast<TIFACE_PP*>(c.Iface.get()), nullptr);
  auto* pp = dynamic_cast<TSt_ZelvoPP*>(c.Strg.get());
  ASSERT_NE(pp, nullptr);
  const std::vector<std::string> start = sim.TakeReceived();
  EXPECT_NE(std::find(start.begin(), start.end(), "!errorchannel 0"), start.end());
  EXPECT_NE(std::find(start.begin(), start.end(), "?iver"), start.end());
  EXPECT_EQ(std::find(start.begin(), start.end(), "!cts 1"), start.end());  // this line sends none

  TDV4 target{};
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
  sim.Peer().Send(simctl::PPScopeBlock({{1, 0.5f}, {2, -4.0f}}));
  sim.Peer().Send(simctl::PPMessageBlock("limit x"));
  ASSERT_TRUE(r.Wait(2));
  {
    std::lock_guard<std::mutex> g(r.lock);
    EXPECT_EQ(r.blocks[0], (std::pair<int32_t, std::string>{1, "1\t0.5 \r\n2\t-4 \r\n"}));
    EXPECT_EQ(r.blocks[1], (std::pair<int32_t, std::string>{2, "limit x"}));
    EXPECT_NE(r.thread, std::this_thread::get_id());
  }
  // The line still answers after the blocks.
  EXPECT_EQ(c.Strg->GetPos().a1[0], 0.0);
  c.Close();
}

TEST(SimPP, TheSimulatorsBlocksDecode) {
  const TPPBlock b = DecodePPBlock(simctl::PPMessageBlock(""));
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.text, " ");
  EXPECT_EQ(DecodePPBlock(simctl::PPMessageBlock(std::string(300, 'a'))).text, std::string(255, 'a'));
}

}  // namespace
