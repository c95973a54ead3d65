// A host that returns from main without unloading the library (most C
// programs and script interpreters do): the library's shut-down then runs
// inside the process's exit, after the static objects are destroyed, while
// its threads still run.  The host must end as it meant to, not by a signal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildLibrary.h"
#include "support/ChildProcess.h"
#include "support/ScriptedController.h"

namespace {

struct ExitRow {
  const char* what;
  std::vector<std::string> steps;  // "serial" stands for the scripted controller's port
};

// The host program, through the emulator when this build's programs need one.
std::vector<std::string> HostCommand(const std::vector<std::string>& steps, const std::string& port) {
  std::vector<std::string> args;
#if defined(ZELVO_HOST_LAUNCHER)
  args.push_back(ZELVO_HOST_LAUNCHER);
#endif
  args.push_back(ZELVO_EXIT_HOST);
  args.push_back(ZELVO_LIBRARY);
  for (const std::string& s : steps) args.push_back(s == "serial" ? "serial:" + port : s);
  return args;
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

}  // namespace
