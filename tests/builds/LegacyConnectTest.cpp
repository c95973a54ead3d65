// Every controller model connects and answers through the library of the
// build under test, loaded by a host program as a host loads it: the legacy
// "U" models too, which leave the interpreter's version query unanswered and
// answer only the legacy query that follows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildLibrary.h"
#include "support/ChildProcess.h"
#include "tools/SimController.h"

namespace {

TEST(QuietModelConnect, EveryModelConnectsOverTheSerialLineAndAnswers) {
  for (const char* model : {"zv4", "zv3u", "zp2u", "cv3u", "zd3u"}) {
    SCOPED_TRACE(model);
    simctl::PtyServer server(*simctl::FindModel(model), 100.0);
    const std::string step = "serial:" + server.Path();
    testsupport::ChildProcess host(buildtest::ExitHostCommand({"create", step, "getpos"}), {"DISPLAY="});
    ASSERT_TRUE(host.Started());
    std::vector<std::string> said;
    while (auto line = host.ReadLine()) said.push_back(*line);
    EXPECT_EQ(said, (std::vector<std::string>{"ok create", "ok " + step, "ok getpos", "returning"}));
    EXPECT_EQ(host.Wait(), 0);
  }
}

}  // namespace
