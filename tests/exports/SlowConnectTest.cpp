// A controller that answers every line later than the connect's read
// time-out (1000 ms), through the exports, on the serial and the PP line:
// the connect fails with a clear error code, or every later query gets its
// own answer or an error, never the answer another query was owed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "BoundedCall.h"
#include "PublicApi.h"
#include "SimLines.h"
#include "api/Zelvo4U.h"
#include "tools/SimController.h"

namespace slowconnect {
namespace {

constexpr int32_t kX = 12;
// Every reply goes out this much after its line.
constexpr uint32_t kDelayMs = 2500;
// A query with its error query and retry on a line this slow takes some
// seconds; a call that hangs is seen all the same.
constexpr std::chrono::milliseconds kBound{60000};

using simlines::kLines;
using simlines::LineKind;

struct Text {
  int32_t result;
  std::string text;
};

// Four status letters, and no "." of a move's end line.
bool IsStatusText(const std::string& s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (std::string_view("-@ACDEFJMST").find(c) == std::string_view::npos) return false;
  return true;
}

class SlowConnect : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    simctl::PeerFaults slow;
    slow.delayMs = kDelayMs;
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(GetParam().model), 1.0, slow);
    Zelvo4Startup();
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }

  // What was wrong with the answers of one status query and one version
  // query: an answer must be the query's own, or the call must fail.
  std::string AskBoth() {
    std::string wrong;
    boundedcall::Call<Text> status([] {
      char text[128] = {};
      const int32_t r = pub::ZVX_GetStatusAxis(kX, text, 127);
      return Text{r, text};
    });
    const std::optional<Text> s = status.Within(kBound);
    if (!s) return "ZVX_GetStatusAxis did not return";
    if (s->result == 0 && !IsStatusText(s->text)) wrong += "GetStatusAxis 0 \"" + s->text + "\"; ";
    boundedcall::Call<Text> version([] {
      char text[128] = {};
      const int32_t r = pub::ZVX_GetVersionStr(kX, text, 127);
      return Text{r, text};
    });
    const std::optional<Text> v = version.Within(kBound);
    if (!v) return wrong + "ZVX_GetVersionStr did not return";
    if (v->result == 0 && v->text.rfind("Vers:", 0) != 0) wrong += "GetVersionStr 0 \"" + v->text + "\"; ";
    return wrong;
  }

  std::unique_ptr<simctl::PtyServer> server;
};

TEST_P(SlowConnect, FailsClearlyOrEveryQueryGetsItsOwnAnswerOrAnError) {
  const LineKind& line = GetParam();
  boundedcall::Call<int32_t> connect(
      [path = server->Path(), line] { return pub::ZVX_ConnectSimple(kX, line.type, path.c_str(), line.baud, 0); });
  const std::optional<int32_t> connected = connect.Within(kBound);
  ASSERT_TRUE(connected) << "the connect did not return";
  if (*connected != 0) {
    // The controller did not answer in time: the interface could not start,
    // or the read failed.
    EXPECT_TRUE(*connected == 4005 || *connected == 4007) << *connected;
    return;
  }
  // At the default read time-out every answer comes late.
  for (int round = 0; round < 2; ++round) EXPECT_EQ(AskBoth(), "") << "default read time-out, round " << round;
  // With time enough to wait for them, the answers are read again.
  ASSERT_EQ(pub::ZVX_SetCommandTimeout(kX, static_cast<int32_t>(2 * kDelayMs + 1000), 60000, 120000), 0);
  for (int round = 0; round < 2; ++round) EXPECT_EQ(AskBoth(), "") << "read time-out beyond the delay, round " << round;
}

INSTANTIATE_TEST_SUITE_P(Lines, SlowConnect, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace slowconnect
