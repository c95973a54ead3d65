// Exported functions with text in and out, on a controller object connected
// to the simulated controller: what reaches the wire and what comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "tools/SimController.h"

namespace {

using namespace pub;

class OnSimulatedController : public ::testing::Test {
 protected:
  void SetUp() override {
    Zelvo4Startup();
    const simctl::Model* model = simctl::FindModel("zv4");
    ASSERT_NE(model, nullptr);
    server = std::make_unique<simctl::PtyServer>(*model, 1000.0);
    ASSERT_EQ(ZVX_ConnectSimple(1, 1, server->Path().c_str(), 9600, 0), 0);
    server->TakeReceived();
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_F(OnSimulatedController, SendStringTrimsClosesWithCrAndCopiesTheReply) {
  char reply[64];
  std::memset(reply, '#', sizeof(reply));
  const int32_t result = ZVX_SendString(1, "  ?ver \t", reply, 63, 1, 1000);
  ASSERT_EQ(result, 0);
  // The connect's last line may still be arriving: the command is the last.
  const std::vector<std::string> lines = server->TakeReceived();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "?ver");
  EXPECT_NE(std::string(reply).find("ZV4"), std::string::npos) << reply;

  char untouched[8] = "keep";
  EXPECT_EQ(ZVX_SendString(1, "?ver", untouched, 7, 0, 1000), 0);
  EXPECT_STREQ(untouched, "keep") << "ReadLine 0: the buffer is not touched";

  char16_t wide[8];
  std::memset(wide, 0x55, sizeof(wide));
  ASSERT_EQ(ZVX_SendStringW(1, u" ?ver ", wide, 4, 1, 1000), 0);
  EXPECT_EQ(wide[4], u'\0');
  EXPECT_EQ(wide[5], 0x5555);
  EXPECT_EQ(std::u16string(wide).size(), 4u);
}

TEST_F(OnSimulatedController, WideTextOutputsCutAtMaxLenUnits) {
  char version[80];
  const int32_t result = ZVX_GetVersionStr(1, version, 79);
  ASSERT_EQ(result, 0);
  const std::string text = version;
  ASSERT_GE(text.size(), 4u);
  char16_t wide[8];
  std::memset(wide, 0x55, sizeof(wide));
  ASSERT_EQ(ZVX_GetVersionStrW(1, wide, 3), 0);
  EXPECT_EQ(std::u16string(wide), std::u16string(text.begin(), text.begin() + 3));
  EXPECT_EQ(wide[4], 0x5555);
}

// The flag forms of the trigger switch: the controller stores what the
// frame passed, read back unchanged by the Integer form.
TEST_F(OnSimulatedController, TriggerFlagFormsPassOneAndReadMinusOne) {
  struct Case {
    int32_t set;
    int32_t stored;
    int32_t flag;
  };
  for (const Case& c : {Case{7, 1, -1}, Case{0, 0, 0}, Case{-3, 1, -1}}) {
    SCOPED_TRACE(c.set);
    const int32_t result = ZVX_SetTrigger(1, c.set);
    ASSERT_EQ(result, 0);
    int32_t stored = -99, flag = -99;
    ASSERT_EQ(ZVX_GetTrigger_(1, &stored), 0);
    ASSERT_EQ(ZVX_GetTrigger(1, &flag), 0);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(flag, c.flag);
  }
}

}  // namespace
