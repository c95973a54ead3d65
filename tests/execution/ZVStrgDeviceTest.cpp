// The command thread over a real command set (the recording fake) and a bare
// interface object, running the library's own command table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "CommThreadFixture.h"
#include "support/RecordingCommandSet.h"

using ::testing::ElementsAre;
using namespace zvtest;

namespace {

struct OverCommandSet {
  OverCommandSet() {
    auto set = std::make_unique<RecordingCommandSet>();
    auto iface = std::make_unique<TIFACE_GER>(nullptr);
    strg = set.get();
    ifaceRaw = iface.get();
    device = std::make_shared<TZVStrgDevice>(std::move(set), std::move(iface), [this] { ++closes; });
    TZV_ControlInitPar par = InitPar();
    thread = TZelvoCommThread::Create(par, log, nullptr, [this](TZelvoCommThread&, TZV_ControlInitPar&) {
      return std::static_pointer_cast<TZVCommDevice>(device);
    });
    EXPECT_EQ(par.ErrorCode, 0);
  }
  ~OverCommandSet() {
    thread->Terminate();
    thread->WaitFor();
  }
  std::shared_ptr<TZVLog> log = std::make_shared<TZVLog>(1);
  RecordingCommandSet* strg;
  TIFACE_GER* ifaceRaw;
  std::shared_ptr<TZVStrgDevice> device;
  std::shared_ptr<TZelvoCommThread> thread;
  std::atomic<int> closes{0};
};

}  // namespace

TEST(StrgDevice, WiresTheInterfaceIntoTheCommandSetAndTheNestedWait) {
  OverCommandSet o;
  // The thread wires the nested wait when it begins serving: a command it
  // has run (61 has no handler) shows that it has.
  TZV_CommandPar r = Cmd(61);
  o.thread->ExecCommand(r);
  EXPECT_EQ(r.ErrorCode, 0);
  EXPECT_EQ(o.strg->IFACE, o.ifaceRaw);
  EXPECT_NE(o.ifaceRaw->CommandEventHandle, nullptr);
  EXPECT_TRUE(static_cast<bool>(o.ifaceRaw->WaitForPosCmdProc));
}

TEST(StrgDevice, RetrySwitchReachesThreadAndCommandSet) {
  OverCommandSet o;
  TZV_CommandPar r = Cmd(100);
  r.BoolValue = 0;
  o.thread->ExecCommand(r);
  EXPECT_EQ(r.ErrorCode, 0);
  EXPECT_FALSE(o.thread->CommandRetry());
  auto calls = o.strg->CallsTo(StOp::EnableCommandRetry);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].IntArg(0), 0);
}

TEST(StrgDevice, ExtValueItemsReachInterfaceAndThread) {
  OverCommandSet o;
  struct Case {
    int32_t item, value;
  } cases[] = {{2, 33}, {3, 1}, {7, 5}};
  for (const auto& k : cases) {
    TZV_CommandPar r = Cmd(102, k.item);
    r.IntArray[0] = k.value;
    o.thread->ExecCommand(r);
    EXPECT_EQ(r.ErrorCode, 0);
  }
  EXPECT_EQ(o.ifaceRaw->SleepTime.load(), 33);
  EXPECT_TRUE(o.thread->ProtMoveOnly());
}

// The move-only switch is looked at again for the result line: switching it
// on leaves no result line, switching it off leaves one.
TEST(StrgDevice, MoveOnlySwitchDecidesTheResultLineOfItsOwnCommand) {
  OverCommandSet o;
  o.thread->DoSetShowCmdList(true);
  TZV_CommandPar on = Cmd(102, 3);
  on.IntArray[0] = 1;
  on.CallingThreadID = 7;
  o.thread->ExecCommand(on);
  EXPECT_THAT(Lines(*o.log), ElementsAre("CallingThreadID=$0007", "SetExtValue(3, 1);"));
  EXPECT_TRUE(o.log->GetCmdList().empty());

  TZV_CommandPar off = Cmd(102, 3);
  off.CallingThreadID = 7;
  o.thread->ExecCommand(off);
  EXPECT_TRUE(Lines(*o.log).empty());  // no call line while the switch was on
  EXPECT_THAT(o.log->GetCmdList(), ElementsAre("SetExtValue(3, 0);"));
}

TEST(StrgDevice, FailedCommandAsksTheCommandSetWithTheShortReadTimeout) {
  OverCommandSet o;
  o.strg->toRead = 1500;
  int32_t during = 0;
  o.strg->SetAction(StOp::EnableCommandRetry, [] { throw EWriteIFACE("line down"); });
  o.strg->SetAction(StOp::GetError, [&] { during = o.strg->toRead; });
  o.strg->SetResult(StOp::GetError, int32_t{4});
  TZV_CommandPar r = Cmd(100);
  o.thread->ExecCommand(r);
  EXPECT_EQ(r.ErrorCode, 4);
  EXPECT_EQ(during, 2000);
  EXPECT_EQ(o.strg->toRead, 1500);
  EXPECT_EQ(o.log->GetErrorStr(), "Zelvo-Fehlermeldung: Unbekannter Befehl");
}

TEST(StrgDevice, StopAbortsCommandSetAndInterfaceAndFreesBothAtTheEnd) {
  OverCommandSet o;
  // The command set may be gone as soon as the thread ends, so count the
  // aborts in something the test owns.
  auto aborts = std::make_shared<std::atomic<int>>(0);
  o.strg->SetAction(StOp::SetAbortFlag, [aborts] { ++*aborts; });
  std::weak_ptr<TZVStrgDevice> weak = o.device;
  // Held through the stop, so the thread cannot free the device before the
  // stop has reached it.
  o.thread->Terminate();
  o.device.reset();
  o.thread->WaitFor();
  EXPECT_GE(aborts->load(), 1);
  EXPECT_EQ(o.closes.load(), 1);
  EXPECT_TRUE(weak.expired());  // the command set and its interface are gone
}

TEST(StrgDevice, InterfaceLinesReachTheLogThroughTheCallback) {
  OverCommandSet o;
  TProtEvent cb = o.thread->IfaceProtCallback();
  cb(o.ifaceRaw, kProtSent, "?pos\r");
  cb(o.ifaceRaw, kProtAsync, "ERR 12");
  EXPECT_THAT(Lines(*o.log), ElementsAre("    Out ?pos\\r", "ERR 12"));
  {
    OverCommandSet other;
    cb = other.thread->IfaceProtCallback();
  }
  cb(nullptr, kProtSent, "late");  // the thread object is gone: nothing happens
}
