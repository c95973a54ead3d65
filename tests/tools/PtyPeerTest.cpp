/*
 * Runs one table of faults against both users of the pseudo-terminal peer, then checks how faults
 * set later are counted, how unasked output is ordered and how the simulator's options are parsed.
 * The table tests take an index into PeerFaultCases() as their parameter. A case gives its faults
 * both as a struct and as command-line options, so the two routes can be held to the same
 * behaviour.
 */
#include "tools/PtyPeer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "support/PeerFaultCases.h"
#include "support/ScriptedController.h"
#include "tools/SimController.h"
#include "tools/SimOptions.h"

namespace {

using simctl::PeerFaults;
using testsupport::PeerFaultCase;
using testsupport::PeerFaultCases;

// GoogleTest takes only letters, digits and underscores in these names, so "a-b" becomes "a_b".
// Two cases that differ in punctuation alone would get the same name, which it refuses. The cast
// is needed because isalnum is undefined for negative char values.
std::string CaseName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  for (const char ch : std::string_view(PeerFaultCases()[info.param].name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

std::vector<size_t> CaseIndices() {
  std::vector<size_t> v;
  for (size_t i = 0; i < PeerFaultCases().size(); ++i) v.push_back(i);
  return v;
}

// Each fault of the table on both users of the peer: the tests' scripted
// controller takes it while it runs, the simulated controller from its
// command line when it starts.
struct PeerFault : ::testing::TestWithParam<size_t> {
  // Returns a reference into the table, so PeerFaultCases() must give one that outlives the call.
  const PeerFaultCase& Case() const { return PeerFaultCases()[GetParam()]; }
};

TEST_P(PeerFault, ScriptedControllerSetWhileRunning) {
  testsupport::ScriptedController ctl;
  for (const auto& [line, reply] : testsupport::kPeerLines) ctl.On(line, reply);
  // Nothing has been written to the controller yet, so line counts start at zero, just as for a
  // peer started with its faults.
  ctl.SetFaults(Case().faults);
  testsupport::RunPeerFaultCase(Case(), ctl.Peer());
}

TEST_P(PeerFault, SimulatedControllerFromItsCommandLine) {
  std::vector<std::string_view> args{"--model", "zv4"};
  // The views point into the case's own strings; looping over copies would leave them dangling.
  for (const std::string& o : Case().options) args.push_back(o);
  simctl::SimOptions options;
  std::string error;
  ASSERT_TRUE(simctl::ParseSimOptions(args, options, error)) << error;
  // Compared before the server starts, so a parsing mistake shows up apart from a wrong behaviour
  // of the peer.
  EXPECT_EQ(options.faults, Case().faults);
  simctl::PtyServer server(*simctl::FindModel(options.model), options.speed, options.faults);
  testsupport::RunPeerFaultCase(Case(), server.Peer());
}

INSTANTIATE_TEST_SUITE_P(Table, PeerFault, ::testing::ValuesIn(CaseIndices()), CaseName);

// Faults set later count their lines from that moment, and taking them back
// restores the answers.
TEST(PtyPeer, FaultsSetLaterCountFromThen) {
  testsupport::ScriptedController ctl;
  ctl.On("?a", "a\r");
  testsupport::PlainClient client(ctl.Path());
  ASSERT_TRUE(client.IsOpen());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(client.Write("?a\r"));
    EXPECT_EQ(client.Read(2), "a\r");
  }
  PeerFaults f;
  // Two lines are already answered. Counted from the start, a limit of 1 would silence the third
  // line; counted from SetFaults, the third is answered and the fourth is not.
  f.silentAfter = 1;
  ctl.SetFaults(f);
  ASSERT_TRUE(client.Write("?a\r"));
  EXPECT_EQ(client.Read(2), "a\r");
  ASSERT_TRUE(client.Write("?a\r"));
  // WaitForLines counts from the start: 2 + 1 + 1 lines. Without this wait, finding nothing to
  // read could just mean that the fourth line had not arrived yet.
  ASSERT_TRUE(ctl.WaitForLines(4));
  ASSERT_TRUE(ctl.Peer().Sync());
  EXPECT_FALSE(client.Readable());
  ctl.SetFaults({});
  ASSERT_TRUE(client.Write("?a\r"));
  EXPECT_EQ(client.Read(2), "a\r");
}

// Output sent unasked goes ahead of a reply that is held back.
TEST(PtyPeer, UnaskedOutputOvertakesADelayedReply) {
  testsupport::ScriptedController ctl;
  // A minute's delay keeps the reply from arriving before the unasked line, even on a slow
  // machine.
  ctl.On("?a", testsupport::ScriptedController::Reply{{"a\r"}, 60000, 0});
  testsupport::PlainClient client(ctl.Path());
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(client.Write("?a\r"));
  // The query must have arrived before Send, or there would be no reply to overtake.
  ASSERT_TRUE(ctl.WaitForLines(1));
  ctl.Send("now\r");
  EXPECT_EQ(client.Read(4), "now\r");
  // Serving ends without waiting out the delay.
}

TEST(SimOptions, TakesTheModelSpeedAndFaults) {
  simctl::SimOptions o;
  std::string error;
  ASSERT_TRUE(simctl::ParseSimOptions({}, o, error));
  EXPECT_EQ(o.model, "zv4");
  EXPECT_EQ(o.speed, 100);
  EXPECT_EQ(o.faults, PeerFaults{});
  EXPECT_FALSE(o.silentUnknown);
  EXPECT_FALSE(o.help);
  // Zero is a valid value for the delay and the silent-after count, where it means silence from
  // the first line rather than no limit. The switches --silent-unknown and --help take no value,
  // so the next word is read as an option.
  ASSERT_TRUE(simctl::ParseSimOptions({"--model", "zv2", "--speed", "2.5", "--delay", "0", "--silent-unknown",
                                       "--silent-after", "0", "--hangup-after", "7", "--help"},
                                      o, error));
  EXPECT_EQ(o.model, "zv2");
  EXPECT_EQ(o.speed, 2.5);
  EXPECT_TRUE(o.silentUnknown);
  EXPECT_EQ(o.faults.silentAfter, 0u);
  EXPECT_EQ(o.faults.hangUpAfter, 7u);
  EXPECT_TRUE(o.help);
  EXPECT_NE(simctl::SimUsage().find("--stray-every"), std::string::npos);
  EXPECT_NE(simctl::SimUsage().find("--silent-unknown"), std::string::npos);
}

TEST(SimOptions, RefusesWhatItCannotTake) {
  // A row has one thing wrong with it: --stray-every 0 comes with a --stray-line so that the count
  // is refused and not the missing text.
  struct Row {
    std::vector<std::string_view> args;
    const char* error;
  } rows[] = {
      {{"--model", "zv9"}, "--model: one of zv4, zv3, zv2, zd3"},
      {{"--speed", "0"}, "--speed: a number above 0"},
      {{"--speed", "fast"}, "--speed: a number above 0"},
      {{"--split", "0"}, "--split: a byte count from 1"},
      {{"--split-gap", "-1"}, "--split-gap: milliseconds"},
      {{"--delay", "3600001"}, "--delay: milliseconds"},
      {{"--delay", "1.5"}, "--delay: milliseconds"},
      {{"--silent-after", "-2"}, "--silent-after: a line count from 0"},
      {{"--stop-reading-after", "x"}, "--stop-reading-after: a line count from 0"},
      {{"--hangup-after", ""}, "--hangup-after: a line count from 0"},
      {{"--stray-line", ""}, "--stray-line: a text without CR"},
      {{"--stray-line", "a\rb"}, "--stray-line: a text without CR"},
      {{"--stray-every", "0", "--stray-line", "s"}, "--stray-every: a line count from 1"},
      {{"--stray-every", "2"}, "--stray-every needs --stray-line"},
      {{"--delay"}, "--delay needs a value"},
      {{"--loud", "1"}, "unknown option: --loud"},
      {{"--silent-unknown", "1"}, "unexpected argument: 1"},  // a switch takes no value
      {{"zv4"}, "unexpected argument: zv4"},
  };
  for (const Row& r : rows) {
    simctl::SimOptions o;
    // A marker that no row passes as a model, to show that a refused command line leaves the
    // caller's options alone.
    o.model = "untouched";
    std::string error;
    EXPECT_FALSE(simctl::ParseSimOptions(r.args, o, error)) << r.error;
    // rfind from position 0 matches at the start only, so the message may go on after the expected
    // text but not begin differently.
    EXPECT_EQ(error.rfind(r.error, 0), 0u) << error;
    EXPECT_EQ(o.model, "untouched");
  }
}

}  // namespace
