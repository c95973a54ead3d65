// The library as a host program meets it: loaded with dlopen by the C host,
// sessions in demo mode and on the simulated controller, and load and unload
// several times in one process.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PublicApi.h"
#include "support/ChildProcess.h"
#include "tools/SimController.h"

namespace {

using pub::ChostSession;
using pub::ZvHost;

// Threads of this process.
int ThreadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// Threads that have been joined may take a moment to leave /proc.
bool ThreadCountReturnsTo(int expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ThreadCount() != expected) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class Loaded : public ::testing::Test {
 protected:
  void SetUp() override {
    char err[256] = "";
    ASSERT_EQ(pub::chost_load(&host, ZELVO64_LIBRARY, err, sizeof err), 0) << err;
  }
  void TearDown() override {
    if (host.handle) {
      EXPECT_EQ(pub::chost_unload(&host), 0);
    }
  }
  ZvHost host{};
};

// The move and the position read-out may not be built yet (4003); when they
// are, the position is where the move went.
void ExpectSession(const ChostSession& s, const double target[4]) {
  EXPECT_EQ(s.connect, 0);
  EXPECT_EQ(s.connected, -1);
  EXPECT_GE(s.axes, 1);
  if (s.move == 0 && s.getPos == 0) {
    for (int i = 0; i < s.axes && i < 4; ++i) {
      EXPECT_NEAR(s.pos[i], target[i], 1e-6) << "axis " << i;
    }
  } else {
    EXPECT_TRUE(s.move == 4003 || s.getPos == 4003) << s.move << " " << s.getPos;
  }
  EXPECT_EQ(s.disconnect, 0);
  EXPECT_EQ(s.freeIndex, 0);
}

TEST_F(Loaded, DemoModeSession) {
  const double target[4] = {1.5, -2.0, 0.25, 0};
  ChostSession s;
  pub::chost_session(&host, nullptr, target, &s);
  EXPECT_EQ(s.index, 1);
  ExpectSession(s, target);
}

TEST_F(Loaded, SessionOnTheSimulatedController) {
  const simctl::Model* model = simctl::FindModel("zv4");
  ASSERT_NE(model, nullptr);
  simctl::PtyServer server(*model, 1000.0);
  const double target[4] = {0.5, 1.0, 0, 0};
  ChostSession s;
  pub::chost_session(&host, server.Path().c_str(), target, &s);
  ExpectSession(s, target);
}

TEST_F(Loaded, IndexOutsideRangeLeavesOutputsUntouched) {
  for (int32_t index : {0, 33, -5}) {
    SCOPED_TRACE(index);
    double v[4] = {7, 7, 7, 7};
    EXPECT_EQ(host.MoveAbs(index, 1, 2, 3, 4, 0), -1);
    EXPECT_EQ(host.GetPos(index, &v[0], &v[1], &v[2], &v[3]), -1);
    for (double d : v) EXPECT_EQ(d, 7);
    EXPECT_EQ(host.SetTrigger_Two(index, 1), -1);
    char text[4] = "abc";
    EXPECT_EQ(host.GetVersionStr(index, text, 3), -1);
    EXPECT_STREQ(text, "abc");
  }
}

TEST_F(Loaded, NullAndShortBuffers) {
  EXPECT_EQ(host.GetAPIVersion(1, nullptr, 10), 0);
  char shortBuffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(host.GetAPIVersion(1, shortBuffer, 2), 0);
  EXPECT_EQ(shortBuffer[2], '\0');
  EXPECT_EQ(shortBuffer[3], '#');
  EXPECT_EQ(host.GetAPIVersion(1, shortBuffer, -4), 0);
  EXPECT_EQ(shortBuffer[3], '#');
  EXPECT_EQ(host.GetPos(1, nullptr, nullptr, nullptr, nullptr), host.GetPos(1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(host.CreateZVID(nullptr), -1);
  EXPECT_EQ(host.TranslateErrMsg(1, nullptr, nullptr, 5), 0);
  EXPECT_EQ(host.ConnectExW(1, nullptr), -1);
}

// Each load starts from an empty table; each unload disconnects what is
// connected and ends every thread the library started, also with indexes
// still in use.
TEST(LoadUnload, RepeatedInOneProcessLeavesNoThreadBehind) {
  // A sanitizer runtime starts a helper thread of its own with the first
  // thread the process starts: start one first, so "before" counts it.
  std::thread([] {}).join();
  const int before = ThreadCount();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ZvHost host{};
    char err[256] = "";
    ASSERT_EQ(pub::chost_load(&host, ZELVO64_LIBRARY, err, sizeof err), 0) << err;
    int32_t index = 0;
    ASSERT_EQ(host.CreateZVID(&index), 0);
    EXPECT_EQ(index, 1) << "a fresh table";
    pub::TZV_ControlInitPar par;
    std::memset(&par, 0, sizeof(par));
    par.Size = sizeof(par);
    par.InterfaceType = 1;
    par.DemoMode = 1;
    EXPECT_EQ(host.ConnectEx(1, &par), 0);
    EXPECT_EQ(host.ConnectEx(2, &par), 0);
    int32_t connected = 0;
    EXPECT_EQ(host.GetConnected(5, &connected), 0);
    EXPECT_GT(ThreadCount(), before);
    EXPECT_EQ(pub::chost_unload(&host), 0);
    EXPECT_TRUE(ThreadCountReturnsTo(before)) << ThreadCount() << " threads, " << before << " before the load";
  }
}

#if defined(ZELVO_EXIT_HOST)
// A host that draws nothing loads the window toolkit with the library, and
// the unload takes the toolkit along: nothing that the library or what it
// brought allocated may stay behind, whatever the host connected.  The leak
// check of the address-sanitizer build runs at the host's exit and ends it
// with its own code and report; the other builds check the unload's steps.
TEST(LoadUnload, LeavesNothingAllocatedBehind) {
  simctl::PtyServer serial(*simctl::FindModel("zv4"), 1000.0);
  simctl::PtyServer pp(*simctl::FindModel("pp4"), 1000.0);
  const std::vector<std::string> steps = {
      "create", "demo", "callback:0", "create", "serial:" + serial.Path(), "callback:0",
      "create", "pp:" + pp.Path(), "callback:0", "waitcallback", "unload"};
  std::vector<std::string> args = {ZELVO_EXIT_HOST, ZELVO64_LIBRARY};
  args.insert(args.end(), steps.begin(), steps.end());
  testsupport::ChildProcess host(args, {"DISPLAY=", "ASAN_OPTIONS=detect_leaks=1"});
  ASSERT_TRUE(host.Started());
  std::vector<std::string> said;
  while (auto line = host.ReadLine()) {
    said.push_back(*line);
    // Once the data-block controller's callback is in place, one block for it.
    if (said.size() >= 2 && said.back() == "ok callback:0" && said[said.size() - 2] == "ok pp:" + pp.Path()) {
      pp.Peer().Send(simctl::PPMessageBlock("limit x"));
    }
  }
  std::vector<std::string> meant;
  for (const std::string& s : steps) meant.push_back("ok " + s);
  meant.push_back("returning");
  EXPECT_EQ(said, meant);
  EXPECT_EQ(host.Wait(), 0) << "the host's standard error has the leak check's report";
}
#endif

}  // namespace
