/*
 * Drives a simulated motion controller with text lines and checks each reply. Most tests call the
 * simulator directly and pass the time in milliseconds with every call, so a move of any length is
 * checked without waiting, and the state left by one line is what the next line meets. The last
 * two tests reach the same vocabulary through a pseudo-terminal, where replies arrive as a byte
 * stream in real time and need a deadline or a sync point.
 */
#include "tools/SimController.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "support/PeerFaultCases.h"

namespace {

using simctl::SimController;

// FindModel returns null for a name it does not know, so the dereference holds only while "zv4"
// stays a known model.
const simctl::Model& Zv4() { return *simctl::FindModel("zv4"); }

// An error reply also leaves its code behind for "?err", and reading it resets it: the first
// "?err" gives 4, the second 0.
TEST(SimController, AnswersVersionDetailsAndUnknownLines) {
  SimController sim(Zv4(), 100);
  EXPECT_EQ(sim.Answer("?ver", 0), std::string(Zv4().Version) + "\r");
  EXPECT_EQ(sim.Answer("?det", 0), "515\r");
  EXPECT_EQ(sim.Answer("?nosuchkey", 0), "ERR 4\r");
  EXPECT_EQ(sim.Answer("?err", 0), "4\r");
  EXPECT_EQ(sim.Answer("?err", 0), "0\r");
  // The literal is split because a hex escape takes every hex digit after it, so "\x07b" would be
  // the single character 0x7B.
  EXPECT_EQ(sim.Answer("U\x07" "b", 0), "ERR 4\r");  // the legacy query is not understood
  // Five values are one more than this model has axes.
  EXPECT_EQ(sim.Answer("!moa 1 2 3 4 5", 0), "ERR 4\r");
  EXPECT_EQ(sim.Answer("!moa x abc", 0), "ERR 4\r");
  EXPECT_EQ(simctl::FindModel("nope"), nullptr);
}

// Each axis runs at the full speed on its own. From 1000 ms, 50 ms at 100 units per second is 5
// units on both axes; x has its 10 units at 1100, y its 20 at 1200. The unasked status line is
// therefore due at 1200, when the last axis stops, and status queries before that do not use it
// up.
TEST(SimController, MovesAtItsSpeedAndReportsTheEnd) {
  SimController sim(*simctl::FindModel("zv3"), 100);  // 100 units per second
  EXPECT_EQ(sim.Answer("!autostatus 1", 1000), "");
  EXPECT_EQ(sim.Answer("!moa 10 -20", 1000), "");
  EXPECT_EQ(sim.Answer("?pos", 1050), "5.0000 -5.0000 0.0000\r");
  EXPECT_EQ(sim.Answer("?statusaxis", 1050), "MM@-\r");
  EXPECT_EQ(sim.Due(1050), "");
  EXPECT_EQ(sim.Answer("?statusaxis", 1100), "@M@-\r");
  EXPECT_EQ(sim.Due(1199), "");
  EXPECT_EQ(sim.Due(1200), "@@@-.\r");
  EXPECT_EQ(sim.Due(1300), "");  // once per move
  // Relative to where y stopped: -20 + 5 = -15, while x keeps its 10.
  EXPECT_EQ(sim.Answer("!mor y 5", 1300), "");
  EXPECT_EQ(sim.Answer("?pos", 5000), "10.0000 -15.0000 0.0000\r");
}

// 500 ms at 10 units per second leaves x at 5 of 100 units. Asking much later shows that the move
// was dropped and not merely paused.
TEST(SimController, AbortStopsWhereTheAxesAre) {
  SimController sim(Zv4(), 10);
  sim.Answer("!moa 100", 0);
  sim.Answer("a", 500);
  EXPECT_EQ(sim.Answer("?pos", 5000), "5.0000 0.0000 0.0000 0.0000\r");
  EXPECT_FALSE(sim.Moving(5000));
}

// A line with values for all axes sets them all; one with an axis letter changes that axis and
// leaves the rest. Velocities read back in short form, positions with four decimals.
TEST(SimController, VocabularyValuesAreStoredAndReadBack) {
  SimController sim(Zv4(), 10);
  EXPECT_EQ(sim.Answer("?vel", 0), "0 0 0 0\r");
  EXPECT_EQ(sim.Answer("!vel 1 2 3 4", 0), "");
  EXPECT_EQ(sim.Answer("!vel y 7.5", 0), "");
  EXPECT_EQ(sim.Answer("?vel", 0), "1 7.5 3 4\r");
  EXPECT_EQ(sim.Answer("!pos 1 2 3 4", 0), "");
  EXPECT_EQ(sim.Answer("!clearpos z", 0), "");
  EXPECT_EQ(sim.Answer("?pos", 0), "1.0000 2.0000 0.0000 4.0000\r");
}

// With limit control on, a move stops at the axis's software limits; without
// it, or on other axes, the limits hold nothing back.
TEST(SimController, MovesStopAtTheSoftwareLimits) {
  // Each row gets a controller of its own, so limits never carry over between rows. "Short move"
  // goes 0, 2, then 3 in place of 4; "relative" goes 0, 10, then 15 in place of 20. A minimum
  // above the maximum does not limit at all.
  struct Row {
    const char* name;
    std::vector<const char*> lines;  // sent at rest from 0 0 0 0, in order
    const char* pos;                 // "?pos" once every move has ended
  } rows[] = {
      {"limit control off", {"!lim x -10 20", "!moa 50"}, "50.0000 0.0000 0.0000 0.0000\r"},
      {"above the maximum", {"!lim x -10 20", "!limctr x 1", "!moa 50 -50"}, "20.0000 -50.0000 0.0000 0.0000\r"},
      {"below the minimum", {"!lim x -10 20", "!limctr x 1", "!moa -50"}, "-10.0000 0.0000 0.0000 0.0000\r"},
      {"within", {"!lim x -10 20", "!limctr x 1", "!moa 5.5"}, "5.5000 0.0000 0.0000 0.0000\r"},
      {"one axis", {"!lim y -10 20", "!limctr y 1", "!moa y 30"}, "0.0000 20.0000 0.0000 0.0000\r"},
      {"relative", {"!lim z 0 15", "!limctr z 1", "!mor 0 0 10", "!mor z 10"}, "0.0000 0.0000 15.0000 0.0000\r"},
      {"short move", {"!lim x -1 3", "!limctr x 1", "!distance 2 0 0 0", "m", "m"}, "3.0000 0.0000 0.0000 0.0000\r"},
      {"switched off again", {"!lim x -1 3", "!limctr x 1", "!limctr x 0", "!moa 9"}, "9.0000 0.0000 0.0000 0.0000\r"},
      {"minimum above maximum", {"!lim x 5 -5", "!limctr x 1", "!moa 9"}, "9.0000 0.0000 0.0000 0.0000\r"},
  };
  for (const Row& r : rows) {
    SimController sim(Zv4(), 100);
    uint32_t t = 0;
    for (const char* line : r.lines) {
      EXPECT_EQ(sim.Answer(line, t), "") << r.name << ": " << line;
      // At 100 units per second this step covers 10000 units, and the longest move here is 50.
      t += 100000;  // every move has ended before the next line
    }
    EXPECT_EQ(sim.Answer("?pos", t), r.pos) << r.name;
  }
}

// A controller that leaves an unknown command unanswered shows it only in
// "?err", once; whatever it knows, a bad value too, answers as before.
TEST(SimController, SilentUnknownLeavesOnlyUnknownCommandsUnanswered) {
  // The steps of a row share one controller and their order matters, since a "?err" reports what
  // the lines before it left and clears it.
  struct Row {
    const char* name;
    const char* model;
    std::vector<std::pair<const char*, std::string>> steps;  // line, reply
  } rows[] = {
      {"unknown query", "zv4", {{"?nosuchkey", ""}, {"?err", "4\r"}, {"?err", "0\r"}}},
      {"unknown set", "zv4", {{"!nosuchkey 1", ""}, {"?err", "4\r"}, {"?err", "0\r"}}},
      {"not a command at all", "zv4", {{"hello", ""}, {"?err", "4\r"}}},
      {"an index to a keyword without one", "zv4", {{"?joyspeed 2", "0\r"}, {"?nosuchkey 2", ""}, {"?err", "4\r"}}},
      {"known lines answer", "zv4",
       {{"?ver", std::string(Zv4().Version) + "\r"}, {"!vel 1 2 3 4", ""}, {"?vel", "1 2 3 4\r"}, {"?err", "0\r"}}},
      {"a bad value still answers", "zv4", {{"!moa x abc", "ERR 4\r"}, {"?err", "4\r"}, {"?err", "0\r"}}},
      {"too many words for an index", "zv4", {{"?joyspeed 1 2", "ERR 4\r"}, {"?err", "4\r"}}},
      {"PP: unknown keyword", "pp4", {{"?nosuchkey", ""}, {"!nosuchkey 1", ""}, {"?err", "4\r"}, {"?err", "0\r"}}},
      {"PP: write-only queried, read-only set", "pp4",
       {{"?halt", ""}, {"?err", "4\r"}, {"!deviationvalue 1 2 3 4", ""}, {"?err", "4\r"}, {"?err", "0\r"}}},
      {"PP: known lines answer", "pe2", {{"?maxusercur", "0 0 0 0\r"}, {"!mss 1", "OK\r"}, {"?err", "0\r"}}},
      {"PP: a bad value still answers", "pp4", {{"!motortype 1 2 3", "ERR 4\r"}, {"?err", "4\r"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SimController sim(*simctl::FindModel(r.model), 100);
    sim.SetSilentUnknown(true);
    for (const auto& [line, reply] : r.steps) EXPECT_EQ(sim.Answer(line, 0), reply) << line;
  }
}

// The terminal end answers a host that writes to it.
TEST(PtyServer, AnswersOverThePseudoTerminal) {
  simctl::PtyServer server(Zv4(), 100);
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  const int fd = open(server.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "?ver\r", 5), 5);
  std::string got;
  const uint32_t start = platform::TickCount();
  // The reply may come in pieces, so bytes are collected until the CR. Polling in slices of 100 ms
  // lets the loop look at its 10 second deadline even when nothing arrives.
  while (got.find('\r') == std::string::npos && platform::TicksSince(start) < 10000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[64];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  EXPECT_EQ(got, std::string(Zv4().Version) + "\r");
}

// Switched on while it serves, an unknown command gets nothing on the line
// until "?err" asks; switched off, "ERR 4" again.
TEST(PtyServer, SilentUnknownSwitchesWhileServing) {
  simctl::PtyServer server(Zv4(), 100);
  testsupport::PlainClient client(server.Path());
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(client.Write("?nosuchkey\r"));
  EXPECT_EQ(client.Read(6), "ERR 4\r");
  // Reading the code here also clears it, so the 4 read further down can only come from the
  // unanswered command.
  ASSERT_TRUE(client.Write("?err\r"));
  EXPECT_EQ(client.Read(2), "4\r");

  server.SetSilentUnknown(true);
  ASSERT_TRUE(client.Write("?nosuchkey\r"));
  // This is the third line sent. Silence proves something only once the line has been taken in and
  // handled, so the test waits for both before it looks for bytes.
  ASSERT_TRUE(server.Peer().WaitForLines(3));
  ASSERT_TRUE(server.Sync());
  EXPECT_FALSE(client.Readable());
  ASSERT_TRUE(client.Write("?err\r?err\r?ver\r"));
  const std::string ver = std::string(Zv4().Version) + "\r";
  // Four bytes for "4" CR "0" CR, then the version. A late reply to the unknown command would
  // stand in front and break the match.
  EXPECT_EQ(client.Read(4 + ver.size()), "4\r0\r" + ver);

  server.SetSilentUnknown(false);
  ASSERT_TRUE(client.Write("?nosuchkey\r"));
  EXPECT_EQ(client.Read(6), "ERR 4\r");
}

}  // namespace
