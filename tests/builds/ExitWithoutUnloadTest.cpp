// A host that returns from main without unloading the library (most C
// programs and script interpreters do): the library's shut-down then runs
// inside the process's exit, after the static objects are destroyed, while
// its threads still run.  The host must end as it meant to, not by a signal.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BuildLibrary.h"
#include "support/ChildProcess.h"
#include "support/ScriptedController.h"
#include "tools/SimController.h"

namespace {

struct ExitRow {
  const char* what;
  std::vector<std::string> steps;  // "serial" stands for the scripted controller's port
};

// The host program with the controller's port put in.
std::vector<std::string> HostCommand(const std::vector<std::string>& steps, const std::string& port) {
  std::vector<std::string> args;
  for (const std::string& s : steps) {
    if (s == "serial") args.push_back("serial:" + port);
    else if (s == "pp") args.push_back("pp:" + port);
    else args.push_back(s);
  }
  return buildtest::ExitHostCommand(args);
}

TEST(ExitWithoutUnload, TheHostEndsWithItsOwnExitCode) {
  const ExitRow rows[] = {
      {"an index created", {"create"}},
      {"connected to the demo controller", {"create", "demo"}},
      {"connected to a controller", {"create", "serial"}},
      {"connected, then freed", {"create", "serial", "free"}},
      {"connected, disconnected and freed", {"create", "demo", "disconnect", "free"}},
  };
  for (const ExitRow& r : rows) {
    SCOPED_TRACE(r.what);
    testsupport::ScriptedController ctl;
    ctl.On("?ver", "Vers:ZV4 1.46\r");
    ctl.On("?det", "0\r");
    testsupport::ChildProcess host(HostCommand(r.steps, ctl.Path()), {"DISPLAY="});
    ASSERT_TRUE(host.Started());
    std::vector<std::string> said;
    while (auto line = host.ReadLine()) said.push_back(*line);
    std::vector<std::string> meant;
    for (const std::string& s : r.steps) meant.push_back("ok " + (s == "serial" ? "serial:" + ctl.Path() : s));
    meant.push_back("returning");
    EXPECT_EQ(said, meant);
    // 128 + the signal when a signal ended it (SIGABRT of a double free,
    // SIGSEGV of a freed object).
    EXPECT_EQ(host.Wait(), 0);
  }
}

#if !defined(ZELVO_BUILD32)  // the extended callback is the 64-bit build's
// A host that unloads the library while the controller sends data blocks and
// its callback may still run: once Disconnect, Free or the unload has
// returned, no callback runs (the host ends with 3 if one does) and no thread
// of the library runs on in its unmapped code (a signal would end the host).
TEST(Unload, NoCallbackOrThreadOfTheLibraryOutlivesIt) {
  const ExitRow rows[] = {
      {"a quick callback, disconnected", {"create", "pp", "callback:0", "waitcallback", "disconnect", "unload"}},
      {"a slow callback, disconnected", {"create", "pp", "callback:700", "waitcallback", "disconnect", "unload"}},
      {"a slower callback, freed", {"create", "pp", "callback:2000", "waitcallback", "free", "unload"}},
      {"a slow callback, unloaded connected", {"create", "pp", "callback:700", "waitcallback", "unload"}},
  };
  for (const ExitRow& r : rows) {
    SCOPED_TRACE(r.what);
    simctl::PtyServer server(*simctl::FindModel("pp4"), 1000.0);
    // A C host unloads the C++ runtime with the library, and the leak check
    // then counts what the runtime's own globals held: it is the library's
    // threads and callbacks this host checks.
    testsupport::ChildProcess host(HostCommand(r.steps, server.Path()),
                                   {"DISPLAY=", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
    ASSERT_TRUE(host.Started());
    std::vector<std::string> said;
    std::atomic<bool> stop{false};
    // Blocks all along, so one is always on its way to the callback.
    std::thread sender([&] {
      while (!stop.load()) {
        server.Peer().Send(simctl::PPMessageBlock("limit x"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    while (auto line = host.ReadLine()) said.push_back(*line);
    stop = true;
    sender.join();
    std::vector<std::string> meant;
    for (const std::string& s : r.steps) meant.push_back("ok " + (s == "pp" ? "pp:" + server.Path() : s));
    meant.push_back("returning");
    EXPECT_EQ(said, meant);
    EXPECT_EQ(host.Wait(), 0);
  }
}

// Blocks to every server all along, so the callbacks always have one coming.
class BlockSender {
 public:
  explicit BlockSender(const std::vector<simctl::PtyServer*>& servers)
      : thread_([this, servers] {
          while (!stop_.load()) {
            for (simctl::PtyServer* s : servers) s->Peer().Send(simctl::PPMessageBlock("limit x"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~BlockSender() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A host whose callbacks never return, on many indexes, returns from main:
// the exit waits for them one bound for the whole process, a few seconds,
// not one per index (which took 4 s each).
TEST(ExitWithoutUnload, CallbacksThatNeverReturnHoldTheExitForOneBoundInAll) {
  constexpr int kIndexes = 8;
  std::vector<std::unique_ptr<simctl::PtyServer>> servers;
  std::vector<simctl::PtyServer*> all;
  std::vector<std::string> steps;
  for (int i = 0; i < kIndexes; ++i) {
    servers.push_back(std::make_unique<simctl::PtyServer>(*simctl::FindModel("pp4"), 1000.0));
    all.push_back(servers.back().get());
    for (const std::string& s : {std::string("create"), "pp:" + servers.back()->Path(), std::string("callback:-1")})
      steps.push_back(s);
  }
  steps.push_back("waitcallback:" + std::to_string(kIndexes));
  testsupport::ChildProcess host(HostCommand(steps, ""), {"DISPLAY=", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  ASSERT_TRUE(host.Started());
  BlockSender sender(all);
  std::vector<std::string> said;
  while (auto line = host.ReadLine()) {
    said.push_back(*line);
    if (*line == "returning") break;
  }
  const auto returned = std::chrono::steady_clock::now();
  const std::optional<int> code = host.Wait();
  const auto exitMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - returned).count();
  std::vector<std::string> meant;
  for (const std::string& s : steps) meant.push_back("ok " + s);
  meant.push_back("returning");
  EXPECT_EQ(said, meant);
  EXPECT_EQ(code, 0);
  // One bound of 2 s in all, and the teardown; one per index would be 16 s.
  EXPECT_LT(exitMs, 8000) << "the exit took " << exitMs << " ms";
}

// Pins the calling thread to one processor while it lives, so that a child
// started meanwhile runs all its threads on that one: each is then cut off
// at any point, as on a loaded machine.
class OneProcessor {
 public:
  OneProcessor() {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &saved_)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
      return;
    }
  }
  ~OneProcessor() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  bool Pinned() const { return pinned_; }

 private:
  cpu_set_t saved_;
  bool pinned_ = false;
};

// A host returns from main while another of its threads connects, installs
// its callback and disconnects, over and over, with data blocks flowing: the
// exit destroys the static objects and then runs the unload while the
// library's threads draw, deliver and hand over, and the host's thread is
// inside a connect or a disconnect.  None of them may touch what the exit
// destroys.  The exit comes at another moment of the cycle each time.
TEST(ExitWhileConnecting, NoThreadTouchesWhatTheExitDestroyed) {
  constexpr int kRuns = 80;
  simctl::PtyServer server(*simctl::FindModel("pp4"), 1000.0);
  BlockSender sender({&server});
  for (int run = 0; run < kRuns; ++run) {
    // Spread over 100 to 499 ms, in no order.
    const std::string pause = "pause:" + std::to_string(100 + (run * 157) % 400);
    SCOPED_TRACE(pause);
    const std::vector<std::string> steps = {"create", "cycle:" + server.Path(), pause};
    std::optional<testsupport::ChildProcess> host;
    {
      OneProcessor pin;
      ASSERT_TRUE(pin.Pinned());
      host.emplace(HostCommand(steps, ""),
                   std::vector<std::string>{"DISPLAY=", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
    }
    ASSERT_TRUE(host->Started());
    std::vector<std::string> said;
    while (auto line = host->ReadLine()) said.push_back(*line);
    std::vector<std::string> meant;
    for (const std::string& s : steps) meant.push_back("ok " + s);
    meant.push_back("returning");
    ASSERT_EQ(said, meant);
    // 128 + the signal when a signal ended it.
    ASSERT_EQ(host->Wait(), 0);
  }
}

// A child made by fork() while the library's threads serve a line: an export
// in the child answers 4003 at once, and the child's exit touches nothing of
// its parent (no port closed or woken, no lock a parent thread held), so the
// child ends and the parent's line still answers.
TEST(Fork, AChildThatExitsLeavesTheParentsLineAlone) {
  simctl::PtyServer server(*simctl::FindModel("pp4"), 1000.0);
  const std::vector<std::string> steps = {"create", "pp", "callback:0", "waitcallback", "fork", "fork", "disconnect"};
  testsupport::ChildProcess host(HostCommand(steps, server.Path()),
                                 {"DISPLAY=", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  ASSERT_TRUE(host.Started());
  BlockSender sender({&server});
  std::vector<std::string> said;
  while (auto line = host.ReadLine()) said.push_back(*line);
  std::vector<std::string> meant;
  for (const std::string& s : steps) meant.push_back("ok " + (s == "pp" ? "pp:" + server.Path() : s));
  meant.push_back("returning");
  EXPECT_EQ(said, meant);
  EXPECT_EQ(host.Wait(), 0);
}
#endif

}  // namespace
