// The simulated controller without interpreter: it takes the "U" commands
// from a byte stream, answers in order, holds what comes after a reply
// request until the action has ended, and lets only the abort and the
// joystick-off text through meanwhile.
#include <gtest/gtest.h>

#include "tools/SimController.h"

using namespace std::string_literals;

namespace {

const simctl::Model& Zv3() { return *simctl::FindModel("zv3u"); }

TEST(SimLegacy, AnswersOnlyTheUProtocol) {
  simctl::LegacyController c(Zv3(), 1);
  EXPECT_EQ(c.Feed("?ver\r!cts 0\r?det\r", 0), "");
  EXPECT_EQ(c.Feed("U\x07" "b\rUP\r", 0), "ZV3 2.31\r");
}

TEST(SimLegacy, CommandBytesMayBeNulOrCR) {
  simctl::LegacyController c(Zv3(), 1);
  EXPECT_EQ(c.Feed("U\r20000\rU\x0e" "30000\r", 0), "");
  EXPECT_EQ(c.Stored('\r'), "20000");
  EXPECT_EQ(c.Stored('\x0e'), "30000");
  EXPECT_EQ(c.Feed("U\0" "5000\rU\x07p\rUP\rUC\r"s, 0), "0\r5000\r");
}

TEST(SimLegacy, ReplyOfAMoveWhenItHasEndedAndTheRestAfterIt) {
  simctl::LegacyController c(Zv3(), 1);  // one unit per second
  EXPECT_EQ(c.Feed("U\0" "10000\rU\x07r\rUP\rUC\r"s, 0), "");
  EXPECT_TRUE(c.Busy());
  EXPECT_EQ(c.Due(500), "");
  EXPECT_EQ(c.Position(500)[0], 5000);
  EXPECT_EQ(c.Due(1000), "@@@\r10000\r");
  EXPECT_FALSE(c.Busy());
}

TEST(SimLegacy, AbortReachesItDuringTheMove) {
  simctl::LegacyController c(Zv3(), 1);
  c.Feed("U\0" "10000\rU\x07r\rUP\r"s, 0);
  EXPECT_EQ(c.Feed("UC\ra", 250), "@@@\r2500\r");
}

TEST(SimLegacy, JoystickActionEndsWithTheJoystickOff) {
  simctl::LegacyController c(Zv3(), 1);
  EXPECT_EQ(c.Feed("U\x07j\rUP\r", 0), "");
  EXPECT_EQ(c.Joystick(), 2);
  EXPECT_EQ(c.Feed("UF\r", 10), "");
  EXPECT_EQ(c.Feed("j\r", 20), "0\r@@@\r");
  EXPECT_EQ(c.Joystick(), 0);
}

TEST(SimLegacy, ValuesQueriesAndActionsWithTheirOwnReply) {
  simctl::LegacyController c(Zv3(), 1);
  EXPECT_EQ(c.Feed("U3255\rUt\r", 0), "255\r");
  EXPECT_EQ(c.DigitalOutputs(), 255);
  EXPECT_EQ(c.Feed("U6300\rUu1\rUu0\r", 0), "300\r0\r");
  EXPECT_EQ(c.Feed("U\x0b" "3\rUK\r", 0), "3\r");
  EXPECT_EQ(c.Feed("U\x07sl0x-100\rU\x07" "d1y\r", 0), "0\r0\r");
  EXPECT_EQ(c.Feed("U\x07ksPx-12\rU\x07kgPx\r", 0), "0\r-12\r");
  EXPECT_EQ(c.Feed("U\x07tUP\r", 0), "");  // "t" without its CR is no action yet
  EXPECT_EQ(c.Feed("\rUP\r", 0), "0\r");
}

TEST(SimLegacy, PcCardModelAnswersItsVersionOnTheCard) {
  auto card = std::make_shared<simctl::SimIsaCard>(*simctl::FindModel("pc3u"), 1);
  // The host hands over "U", 7, "b", CR and "UP" CR, then waits for the answer.
  auto hand = [&](const std::string& cmd) {
    while (card->In(0x400) != 0xFF) {
    }
    for (size_t i = 0; i < cmd.size(); ++i) card->Out(0x401 + static_cast<uint32_t>(i), static_cast<uint8_t>(cmd[i]));
    card->Out(0x401 + static_cast<uint32_t>(cmd.size()), 0);
    card->Out(0x400, 0);
    card->Out(0x800, 0);
  };
  hand("U\x07" "b\r");
  hand("UP\r");
  ASSERT_EQ(card->In(0x800), 0xFF);
  std::string answer;
  for (uint32_t i = 0x801; card->In(i) != '\r'; ++i) answer += static_cast<char>(card->In(i));
  EXPECT_EQ(answer, "V:PC-ZV 1.2 3");
}

}  // namespace
