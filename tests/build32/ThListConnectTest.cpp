// The thread registry at work in the 32-bit build: a serial connect
// registers its command and receive threads in both registries, the
// disconnect empties the controller's and the library's keeps them; the data-
// block interface shows a write that timed out before it raises it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/ZelvoControl.h"
#include "build32/ThList.h"
#include "interfaces/If_PP.h"
#include "platform/Notice.h"
#include "support/ScriptedController.h"
#include "support/SerialRecord.h"
#include "tools/SimController.h"

namespace {

// The library's start and unload, as far as the registry goes.
struct Registries : ::testing::Test {
  void SetUp() override { CreateLibThList(); }
  void TearDown() override { FreeLibThList(); }
};

TEST_F(Registries, SerialConnectRegistersTwoThreadsAndDisconnectEmptiesOnlyTheControllers) {
  simctl::PtyServer server(*simctl::FindModel("zv4"), 1000.0);
  TZelvoControl ctl(nullptr);
  const size_t libraryBefore = LibThList()->Count();
  TZV_ControlInitPar par = testsupport::SerialRecord(server.Path());
  ctl.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);

  auto own = ControlThList(&ctl);
  ASSERT_NE(own, nullptr);
  // The command thread and the serial receive thread, in both.
  EXPECT_EQ(own->Count(), 2u);
  EXPECT_EQ(LibThList()->Count(), libraryBefore + 2);

  ctl.Disconnect();
  EXPECT_EQ(own->Count(), 0u);
  const auto kept = LibThList()->Entries();
  ASSERT_EQ(kept.size(), libraryBefore + 2);
  for (size_t i = libraryBefore; i < kept.size(); ++i) EXPECT_FALSE(kept[i].fThHandle.Running()) << i;
}

TEST(DataBlockLine, AWriteThatTimesOutIsShownBeforeItIsRaised) {
  std::vector<std::pair<std::string, std::string>> shown;
  auto previous = platform::SetNoticeSink(
      [&](const std::string& caption, const std::string& text) { shown.emplace_back(caption, text); });
  testsupport::ScriptedController line;
  TIFACE_PP iface(nullptr);
  iface.Init(line.Path(), 115200);
  line.StopReading();
  bool timedOut = false;
  for (int i = 0; i < 100000 && !timedOut; ++i) {
    try {
      iface.WriteString(std::string(120, 'x') + "\r", false);
    } catch (const EWriteIFACE& e) {
      EXPECT_STREQ(e.what(), "Error: write RS232 ! (TimeOut)");
      timedOut = true;
    }
  }
  platform::SetNoticeSink(previous);
  ASSERT_TRUE(timedOut);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Error File I/O");
  EXPECT_EQ(shown[0].second, std::to_string(ETIMEDOUT) + ": " + std::strerror(ETIMEDOUT));
}

}  // namespace
