// Through the exports, a PP controller whose asynchronous messages are a
// megabyte each, with window logging on (as every index starts): the
// protocol window holds no more bytes than its bound, the newest message
// last and one line that says how many went.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ExportRows.h"
#include "api/Zelvo4U.h"
#include "api/ZelvoControl.h"
#include "execution/GUIHandler.h"
#include "execution/Protu.h"
#include "execution/ZVLog.h"
#include "tools/SimController.h"

namespace protocol_window_test {

// A message block of the controller's error channel ("99", a tab, the
// text), as long as a block may be.
std::string MegabyteMessage(const std::string& name) {
  std::string text = "99\t" + name + " ";
  text.resize((size_t{1} << 20) - 64, 'e');
  std::string data;
  for (char c : text) data += simctl::PPField(static_cast<uint8_t>(c), 1);
  return simctl::PPBlock(2, 1, {1}, data);
}

class ProtocolWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    Zelvo4Startup();
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel("pp4"), 1000.0);
    ASSERT_EQ(pub::ZVX_ConnectSimple(1, 5, server->Path().c_str(), 115200, 0), 0);
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_F(ProtocolWindow, MegabyteMessagesAreHeldWithinItsBoundInBytes) {
  constexpr int kBlocks = 16;
  for (int i = 1; i <= kBlocks; ++i) server->Peer().Send(MegabyteMessage("message" + std::to_string(i)));
  TGUIHandler* gui = Zelvo4Current()->GUIHandler();
  ASSERT_NE(gui, nullptr);
  const int id = Zelvo4Current()->Controls().Slot(1)->GUIID();
  const std::string last = "message" + std::to_string(kBlocks) + " ";
  const auto hasLast = [&](const std::vector<std::string>& lines) {
    return std::any_of(lines.rbegin(), lines.rend(), [&](const std::string& l) { return l.find(last) != l.npos; });
  };
  // The window's lines are read while the GUI thread leaves them alone:
  // copying into the window off, and a pass done since.
  std::vector<std::string> lines;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!hasLast(lines) && std::chrono::steady_clock::now() < bound) {
    gui->LoggingIntoGuiWindow(id, true);
    ASSERT_TRUE(gui->WaitForPassesForTest(1, 10000));
    gui->LoggingIntoGuiWindow(id, false);
    ASSERT_TRUE(gui->WaitForPassesForTest(1, 10000));
    lines = gui->ProtWindowForTest(id)->lbx_Protokoll.Lines();
  }
  ASSERT_TRUE(hasLast(lines));
  const size_t bytes = std::accumulate(lines.begin(), lines.end(), size_t{0},
                                       [](size_t n, const std::string& l) { return n + l.size(); });
  EXPECT_LE(bytes, TZVLog::kMaxPendingBytes);
  EXPECT_EQ(lines.front().rfind("[", 0), 0u) << lines.front();
  EXPECT_NE(lines.front().find(" older protocol lines dropped]"), std::string::npos) << lines.front();
}

}  // namespace protocol_window_test
