// What calls cost on a line whose controller has fallen silent after the
// connect, measured from outside through the exports, on the serial and the
// PP line: a call costs what its own time-outs give, not an extra wait for
// the answers earlier calls are owed and that never come.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "BoundedCall.h"
#include "PublicApi.h"
#include "SimLines.h"
#include "api/Zelvo4U.h"
#include "tools/SimController.h"

namespace silentcost {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int32_t kX = 13;
// A call that hangs fails within this.
constexpr milliseconds kBound{60000};

// ZVX_SendString with a read time-out of 200 ms costs about that on a silent
// line, 0.7 s at most (it cost 1.2 s and more while each call first waited
// for the answer the one before was owed): ten of them stay under eight
// seconds, also on a loaded machine, where the waits for owed answers gave
// eleven.
constexpr int kSends = 10;
constexpr int32_t kSendReadMs = 200;
constexpr milliseconds kSendsBound{8000};
// A typed query at the default time-outs: its own read time-out, the error
// query and the retry give about 9 s; waiting for owed answers besides cost
// 11 s and more.  Right after an aborted call it costs what it costs after
// nothing, measured in the same run: the margin takes the scheduling of a
// busy machine, and is half the wait for an owed answer (2 s).
constexpr milliseconds kQueryBound{12000};
constexpr milliseconds kAfterAbortMargin{1000};

using simlines::kLines;
using simlines::LineKind;

int32_t GetPos() {
  double p[4];
  return pub::ZVX_GetPos(kX, &p[0], &p[1], &p[2], &p[3]);
}

class SilentLineCost : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel(GetParam().model), 1.0);
    Zelvo4Startup();
    ASSERT_EQ(pub::ZVX_ConnectSimple(kX, GetParam().type, server->Path().c_str(), GetParam().baud, 0), 0);
    ASSERT_TRUE(server->Sync());
    server->TakeReceived();
    server->SetSilent(true);
  }
  void TearDown() override {
    Zelvo4Shutdown();
    server.reset();
  }
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_P(SilentLineCost, SendStringCostsItsOwnReadTimeOut) {
  Clock::duration spent{};
  for (int i = 0; i < kSends; ++i) {
    const auto start = Clock::now();
    boundedcall::Call<std::string> send([] {
      char reply[256] = {};
      const int32_t r = pub::ZVX_SendString(kX, "?ver", reply, 255, 1, kSendReadMs);
      return std::to_string(r) + " \"" + reply + "\"";
    });
    const std::optional<std::string> got = send.Within(kBound);
    ASSERT_TRUE(got) << "call " << i << " did not return";
    spent += Clock::now() - start;
    // A time-out gives the empty answer, or an error; never an answer.
    EXPECT_TRUE(*got == "0 \"\"" || got->rfind("0 ", 0) != 0) << *got;
  }
  EXPECT_LT(spent, kSendsBound) << std::chrono::duration_cast<milliseconds>(spent).count() << " ms for " << kSends
                                << " calls";
}

TEST_P(SilentLineCost, ATypedQueryCostsItsOwnTimeOutsAlsoAfterAnAbortedCall) {
  struct Row {
    const char* after;
    std::function<int32_t()> call;  // ended by an abort once its line is out; none: nothing before
    const char* line;
  };
  const Row rows[] = {
      {"nothing", nullptr, nullptr},
      {"an aborted query",
       [] {
         char text[128];
         return pub::ZVX_GetVersionStr(kX, text, 127);
       },
       "?ver"},
      {"an aborted move", [] { return pub::ZVX_MoveRel(kX, 1.0, 0, 0, 0, 1); }, "!mor"},
  };
  std::optional<Clock::duration> alone;  // the cost after nothing
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("after ") + row.after);
    if (row.call) {
      server->TakeReceived();
      boundedcall::Call<int32_t> early(row.call);
      ASSERT_TRUE(server->Peer().WaitForLineStarting(row.line, static_cast<uint32_t>(kBound.count())));
      pub::ZVX_SetAbortFlag(kX);
      const std::optional<int32_t> r = early.Within(kBound);
      ASSERT_TRUE(r) << "the abort did not end the call";
      EXPECT_EQ(*r, 4009);
    }
    const auto start = Clock::now();
    boundedcall::Call<int32_t> query(GetPos);
    const std::optional<int32_t> r = query.Within(kBound);
    ASSERT_TRUE(r) << "ZVX_GetPos did not return";
    const auto spent = Clock::now() - start;
    EXPECT_NE(*r, 0) << "an answer on a silent line";
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); };
    EXPECT_LT(spent, kQueryBound) << ms(spent) << " ms";
    if (!alone) {
      alone = spent;
    } else {
      EXPECT_LT(spent, *alone + kAfterAbortMargin) << ms(spent) << " ms, after nothing " << ms(*alone) << " ms";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, SilentLineCost, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace silentcost
