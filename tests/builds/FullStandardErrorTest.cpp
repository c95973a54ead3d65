// A host whose standard error is a pipe that nobody reads (a desktop
// program, a service whose manager stopped reading, a script that started
// it with its standard error on a pipe): the notices the library raises,
// each malformed data block's among them, never hold up a line, and every
// query is still answered.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "BuildLibrary.h"
#include "support/ChildProcess.h"
#include "support/PPBlocks.h"
#include "tools/SimController.h"

namespace full_stderr_test {

struct Row {
  const char* what;
  std::vector<std::string> connect;  // "pp" stands for the simulated controller's port
  int badBlocks;                     // sent once connected
};

TEST(FullStandardError, NoticesNeverHoldUpAQuery) {
  const Row rows[] = {
      {"malformed data blocks", {"pp"}, 8000},
      {"a demo connect", {"demo"}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    simctl::PtyServer server(*simctl::FindModel("pp4"), 1000.0);
    std::vector<std::string> steps = {"create", "stderr:full"};
    for (const std::string& s : r.connect) steps.push_back(s == "pp" ? "pp:" + server.Path() : s);
    steps.push_back("wait");
    for (int i = 0; i < 5; ++i) steps.push_back("getpos");
    // Nothing can read the leak check's report on a full standard error; the
    // other hosts' runs check for leaks.
    testsupport::ChildProcess host(buildtest::ExitHostCommand(steps),
                                   {"DISPLAY=", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
    ASSERT_TRUE(host.Started());
    std::vector<std::string> said;
    for (size_t i = 0; i + 6 < steps.size(); ++i) {
      if (auto line = host.ReadLine()) said.push_back(*line);
    }
    // A block whose stated length is one too many: each one is dropped
    // with a notice.
    const std::string bad = testsupport::Block(2, 1, {5}, testsupport::Field(1, 5), 1);
    std::string burst;
    for (int i = 0; i < r.badBlocks; ++i) burst += bad;
    // Sent whole only while the library goes on reading the line.
    std::promise<void> sent;
    auto done = sent.get_future();
    std::thread sender([&] {
      if (!burst.empty()) server.Peer().Send(burst);
      sent.set_value();
    });
    const bool read =
        done.wait_for(std::chrono::milliseconds(testsupport::ChildProcess::kBoundMs)) == std::future_status::ready;
    if (!read) server.Stop();
    sender.join();
    if (!read) {
      ADD_FAILURE() << "the library stopped reading the line";
      continue;
    }
    ASSERT_TRUE(host.WriteLine("go"));
    // Each query's result is 0: answered within its read time-out.
    while (auto line = host.ReadLine()) said.push_back(*line);
    std::vector<std::string> meant;
    for (const std::string& s : steps) meant.push_back("ok " + s);
    meant.push_back("returning");
    EXPECT_EQ(said, meant);
    EXPECT_EQ(host.Wait(), 0);
  }
}

}  // namespace full_stderr_test
