// Operations whose bodies differ between the two builds: the same call
// gives each build its own answer (this source runs in both test programs).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BuildLibrary.h"
#include "commandsets/St_ZlvPP.h"
#include "commandsets/st_ZlvIpr.h"
#include "interfaces/if_RS232t.h"
#include "support/ScriptedController.h"
#include "support/ScriptedInterface.h"

namespace {

using buildtest::kBuild32;
using testsupport::ScriptedInterface;

// The lines sent, "|"-joined, then "=" and what the call gave.
std::string Seen(const ScriptedInterface& io, const std::string& result) {
  std::string out;
  for (const auto& l : io.SentLines()) out += (out.empty() ? "" : "|") + l.line + (l.waitPos ? "(wait)" : "");
  return out + "=" + result;
}

struct Row {
  const char* what;
  std::function<std::string()> call;
  std::string answer64, answer32;
};

TEST(DifferingOperations, SameCallEachBuildsAnswer) {
  const Row rows[] = {
      {"status line of the newer controllers", [] { return std::to_string(IsRS232StatusLine(":@@M-\r")); }, "1",
       "0"},
      {"status line of the older controllers", [] { return std::to_string(IsRS232StatusLine("@@A-\r")); }, "1",
       "1"},
      {"extended digital inputs",
       [] {
         ScriptedInterface io;
         TSt_ZelvoPP st(nullptr);
         st.IFACE = &io;
         st.AnzAchsen = 3;
         io.OnSend("?diginext\r", {"1100000000000001\r"});
         return Seen(io, std::to_string(st.GetDigitalInputsE()));
       },
       "?diginext\r=32771", "=0"},
      {"output axes' move with wait",
       [] {
         ScriptedInterface io;
         Tst_ZelvoIPR st(nullptr);
         st.IFACE = &io;
         st.AnzAchsen = 4;
         st.AnzOutAchsen = 2;
         st.TvrAutoStatus = 1;
         // The 32-bit build neither asks for nor waits for a status line.
         if (!kBuild32) io.OnSendStatus("!tvromoa 1 2\r", "TTTT.\r");
         io.OnSend("?tvrostatus\r", {"M\r"});
         io.OnSend("?tvrostatus\r", {"M\r"});
         io.OnSend("?tvrostatus\r", {"@\r"});
         st.PosAbsTVRO(MakeDV4(1, 2, 3, 4), true);
         return Seen(io, "");
       },
       "!tvromoa 1 2\r(wait)=", "!tvromoa 1 2\r|?tvrostatus\r|?tvrostatus\r|?tvrostatus\r="},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), kBuild32 ? r.answer32 : r.answer64);
  }
}

// The wait of the output axes' move ends after the move time-out when the
// status stays "M", without an error (this build polls instead of waiting
// for a status line).
TEST(DifferingOperations, OutputAxesWaitEndsAtTheMoveTimeout) {
  if (!kBuild32) GTEST_SKIP() << "the 64-bit build waits for the status line instead";
  ScriptedInterface io;
  Tst_ZelvoIPR st(nullptr);
  st.IFACE = &io;
  st.AnzAchsen = 4;
  st.AnzOutAchsen = 1;
  st.toMove = 200;
  io.OnSend("?tvrostatus\r", {"M\r"});
  st.PosRelTVROSingleAxis(1, 0.5, true);
  const auto sent = io.Sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], "!tvromor x 0.5\r");
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i], "?tvrostatus\r");
}

// The send-string exports of the library a host loads: the 64-bit one trims
// the text and ends it with CR, and fills the reply buffer only when a reply
// was asked for; the 32-bit one sends the text as given and always fills a
// given buffer: without a read, empty for a plain command and with the sent
// text for a position command.
TEST(DifferingOperations, SendStringThroughTheLibrary) {
  testsupport::ScriptedController ctl;
  ctl.On("?ver", "Vers:ZV4 1.46\r");
  ctl.On("?det", "0\r");
  // The 32-bit library's text without a line end runs into the next line.
  ctl.Otherwise([](const std::string& line) -> std::optional<testsupport::ScriptedController::Reply> {
    if (line.ends_with("?det")) return testsupport::ScriptedController::Reply{{"0\r"}};
    return std::nullopt;
  });
  buildtest::Library lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  auto create = ZVX(lib, CreateZVID);
  auto connect = ZVX(lib, ConnectSimple);
  auto send = ZVX(lib, SendString);
  auto freeId = ZVX(lib, FreeZVID);
  ASSERT_TRUE(create && connect && send && freeId);
  int32_t index = 0;
  ASSERT_EQ(create(&index), 0);
  ASSERT_EQ(connect(index, 1, ctl.Path().c_str(), 9600, 0), 0);

  char ret[16] = "untouched";
  EXPECT_EQ(send(index, " ?pos ", ret, 15, 0, 1000), 0);
  EXPECT_EQ(std::string(ret), kBuild32 ? "" : "untouched");
  // A line the controller answers: once it returns, everything sent is there.
  EXPECT_EQ(send(index, "?det\r", nullptr, 0, 1, 5000), 0);
  const std::string bytes = ctl.ReceivedBytes();
  const std::string tail = kBuild32 ? "\r ?pos ?det\r" : "\r?pos\r?det\r";
  EXPECT_TRUE(bytes.ends_with(tail)) << bytes;

  // So does the position-command export, whatever ReadLine says.
  auto sendPos = ZVX(lib, SendStringPosCmd);
  ASSERT_TRUE(sendPos);
  char posRet[16] = "untouched";
  EXPECT_EQ(sendPos(index, "!xycomp 5\r", posRet, 15, 0, 1000), 0);
  EXPECT_EQ(std::string(posRet), kBuild32 ? "!xycomp 5\r" : "untouched");
  EXPECT_EQ(freeId(index), 0);
}

}  // namespace
