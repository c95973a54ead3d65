// A running command thread over a fake device whose command set records the
// calls it gets: the library's own handlers run against it, so a test sees
// what a record reached and what came back.
#pragma once
#include <memory>

#include "execution/CommThreadFixture.h"
#include "support/RecordingCommandSet.h"

namespace zvtest {

class RecordingDevice : public FakeDevice {
 public:
  Tst_ger* CommandSet() override { return &strg; }
  RecordingCommandSet strg;
};

struct RecordingThread {
  RecordingThread() {
    TZV_ControlInitPar par = InitPar();
    thread = TZelvoCommThread::Create(par, log, nullptr, [this](TZelvoCommThread&, TZV_ControlInitPar&) {
      return std::static_pointer_cast<TZVCommDevice>(device);
    });
    EXPECT_EQ(par.ErrorCode, 0);
  }
  ~RecordingThread() {
    thread->Terminate();
    thread->WaitFor();
  }
  RecordingThread(const RecordingThread&) = delete;
  RecordingThread& operator=(const RecordingThread&) = delete;

  // Runs the record on the thread; its error code.
  int32_t Exec(TZV_CommandPar& r) {
    thread->ExecCommand(r);
    return r.ErrorCode;
  }

  std::shared_ptr<TZVLog> log = std::make_shared<TZVLog>(1);
  std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
  std::shared_ptr<TZelvoCommThread> thread;
};

}  // namespace zvtest
