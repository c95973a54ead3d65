// A command thread started with the library's connect step in demo mode:
// the connect returns at once, moves and positions run through the library's
// command table, and the protocol and command list carry their lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CommThreadFixture.h"
#include "execution/ZVConnect.h"
#include "platform/Notice.h"

using ::testing::ElementsAre;
using namespace zvtest;

namespace {

TEST(ConnectStep, DemoThreadMovesAndWritesItsProtocol) {
  // The demo's message box: a notice that holds the thread up no longer
  // than it takes to hand it on.
  std::vector<std::pair<std::string, std::string>> notices;
  auto previous = platform::SetNoticeSink(
      [&](const std::string& caption, const std::string& text) { notices.emplace_back(caption, text); });
  auto log = std::make_shared<TZVLog>(1);
  TZV_ControlInitPar par = InitPar();
  par.InterfaceType = 0;
  par.DemoMode = -1;
  par.ShowCmdList = -1;
  auto thread = TZelvoCommThread::Create(par, log, nullptr, ZVConnectStep());
  platform::SetNoticeSink(previous);
  EXPECT_THAT(notices, ElementsAre(std::pair<std::string, std::string>{"Kontura/Zelvo-API", "Demo-Modus aktiviert !!"}));
  ASSERT_EQ(par.ErrorCode, 0);
  EXPECT_EQ(par.Axes, 4);
  EXPECT_EQ(par.ControlType, 2);

  TZV_CommandPar move = Cmd(1);
  move.Vec = MakeDV4(10, 20, 0, 0);
  move.BoolValue = 1;
  move.CallingThreadID = 0x2A;
  thread->ExecCommand(move);
  EXPECT_EQ(move.ErrorCode, 0);
  TZV_CommandPar pos = Cmd(403);
  pos.CallingThreadID = 0x2A;
  thread->ExecCommand(pos);
  EXPECT_EQ(pos.ErrorCode, 0);
  EXPECT_EQ(pos.Vec.x, 10);
  EXPECT_EQ(pos.Vec.y, 20);

  EXPECT_THAT(Lines(*log), ElementsAre("*** Demo-Modus aktiviert !! ***", "Kontura/Zelvo-API: Demo-Modus aktiviert !!",
                                       "CallingThreadID=$002A", "MoveAbs(10, 20, 0, 0, true);",
                                       "GetPos(=?, =?, =?, =?);", "    --> GetPos(=10, =20, =0, =0);"));
  EXPECT_THAT(log->GetCmdList(), ElementsAre("ConnectSimple(0, \"\", 0, false);", "MoveAbs(10, 20, 0, 0, true);",
                                             "GetPos(=10, =20, =0, =0);"));
  thread->Terminate();
  thread->WaitFor();
}

}  // namespace
