/*
 * Checks the text protocol of TSt_ZelvoPP against a scripted line: commands begin with an
 * exclamation mark, queries with a question mark. A test first scripts the answers with OnSend,
 * then calls an operation and compares the lines sent, their order and the values parsed. Answers
 * must be scripted before the call, because the operation reads them while it runs. Operations
 * that poll are given short bounds, so that a controller that never comes to rest ends in an
 * exception and not in a hang. Tests with several cases attach a fresh line for each.
 */
#include "commandsets/St_ZlvPP.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/ZvTypes.h"
#include "support/ScriptedInterface.h"

namespace {

// Derived to reach the bound of the configuration check, which lets a test wait 100 ms for the
// check to give up.
class Probe : public TSt_ZelvoPP {
 public:
  Probe() : TSt_ZelvoPP(nullptr) {}
  void SetValidConfigBound(uint32_t ms) { validConfigMs_ = ms; }
};

// A controller whose automatic status is already 1.
class PPSet : public ::testing::Test {
 protected:
  explicit PPSet(uint8_t axes = 4) {
    // The fields are assigned directly, which sends nothing, so the record of sent lines starts
    // empty. InitStrg would put its own lines there.
    st.IFACE = &io;
    st.AnzAchsen = axes;
    st.AutoStatus = 1;
  }
  std::vector<std::string> Sent() const { return io.Sent(); }
  std::string Last() const {
    const auto s = io.Sent();
    return s.empty() ? std::string() : s.back();
  }

  testsupport::ScriptedInterface io;
  Probe st;
};

TEST_F(PPSet, StartsWithTheErrorChannelAndTheInfoQuery) {
  // Undoes the preset of the fixture, so that switching the automatic status on shows up as the
  // third line.
  st.AutoStatus = 0;
  io.OnSend("?iver\r", {"PP info\r"});
  st.InitStrg(3);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!errorchannel 0\r", "?iver\r", "!autostatus 1\r"}));
  EXPECT_EQ(st.AnzAchsen, 3);
}

TEST_F(PPSet, ASelectedAxisMoveSendsStarsForTheOthers) {
  st.Units[0] = static_cast<TZV_Dimension>(0);
  st.Units[1] = static_cast<TZV_Dimension>(1);
  st.Units[2] = static_cast<TZV_Dimension>(2);
  st.Units[3] = static_cast<TZV_Dimension>(3);
  const TBOV4 used{true, false, true, true};
  TDV4 pos{};
  // The unit decides the format: 10.4 in unit 0 is sent as 10, while 2.5 in unit 2 gets four
  // decimals. ActPos keeps the unrounded value, so x ends at 10.4 + 10.4 = 20.8, and it also
  // follows the axis that was sent as a star.
  pos.a1 = {10.4, 5, 2.5, 1};
  st.PosAbsSel(pos, false, used);
  EXPECT_EQ(Last(), "!moa 10 * 2.5000 1\r");
  st.PosRelSel(pos, false, used);
  EXPECT_EQ(Last(), "!mor 10 * 2.5000 1\r");
  EXPECT_DOUBLE_EQ(st.ActPos.a1[1], 10.0);  // absolute 5, then 5 more
  EXPECT_DOUBLE_EQ(st.ActPos.a1[0], 20.8);
}

TEST_F(PPSet, ASelectedAxisMoveWithWaitChecksItsStatusLine) {
  io.OnSendStatus("!moa 1 * 3 4\r", "@@@@.\r");
  TDV4 pos{};
  pos.a1 = {1, 2, 3, 4};
  st.PosAbsSel(pos, true, TBOV4{true, false, true, true});
  // The wait is prepared once, and the line goes out marked as one that a position status answers.
  EXPECT_EQ(io.InitWaitCount(), 1);
  ASSERT_FALSE(io.SentLines().empty());
  EXPECT_TRUE(io.SentLines().back().waitPos);
}

TEST_F(PPSet, NumbersAreWholeOrHaveFourDecimalsAndTheOldSetAddsLines) {
  // With three axes the fourth component is left out of the line. Whole numbers, 0 included, go
  // without decimals.
  st.AnzAchsen = 3;
  TDV4 v{};
  v.a1 = {1, 2.5, 0, 0};
  st.SetVel(v);
  EXPECT_EQ(Sent(), std::vector<std::string>{"!vel 1 2.5000 0\r"});
  io.ClearSent();
  st.UseOldCommandset(true);
  st.SetVel(v);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!vel 1 2.5000 0\r", "!calibrmvel 1 2.5000 0\r"}));
  io.ClearSent();
  st.SetAccelSingleAxis(2, -1.23456);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!accel y -1.2346\r", "!decel y -1.2346\r", "!calibrmaccel y -1.2346\r"}));
  io.ClearSent();
  // There is no fifth axis letter, so nothing may be sent, not even the additional lines.
  st.SetAccelSingleAxis(5, 1.0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PPSet, LimitsMayBeMissing) {
  // "-.-" means no limit is set: the result says so and both outputs keep their 7 and 8. A lone
  // "3" fills the lower limit and the missing upper one reads as 0. Axis 0 is answered with 0
  // without a query, again leaving the outputs alone.
  struct Row {
    int32_t axis;
    std::string answer;
    int32_t result;
    double lo, hi;
    bool sends;
  } rows[] = {
      {2, "-.- -.-\r", TSt_ZelvoPP::kNoLimits, 7, 8, true},
      {2, "-10.5 200\r", 0, -10.5, 200, true},
      {1, "3\r", 0, 3, 0, true},
      {0, "", 0, 7, 8, false},
  };
  for (const Row& r : rows) {
    testsupport::ScriptedInterface line;
    // The line lives only for this round of the loop, so st has to be given &io again before the
    // round ends, or it would keep a dangling pointer.
    st.IFACE = &line;
    line.OnSend("?lim y\r", {r.answer});
    line.OnSend("?lim x\r", {r.answer});
    double lo = 7, hi = 8;
    EXPECT_EQ(st.GetLimit(r.axis, lo, hi), r.result) << r.answer;
    EXPECT_DOUBLE_EQ(lo, r.lo) << r.answer;
    EXPECT_DOUBLE_EQ(hi, r.hi) << r.answer;
    EXPECT_EQ(!line.Sent().empty(), r.sends) << r.answer;
    st.IFACE = &io;
  }
}

TEST_F(PPSet, GearIsSentAndReadAsAFraction) {
  st.AnzAchsen = 2;
  TDV4 g{};
  // Each gear goes out as hundredths over 100: 1.5 becomes 150 / 100. The 9s belong to axes beyond
  // the two configured and are not sent.
  g.a1 = {1.5, 2, 9, 9};
  st.SetGear(g);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!gearnumerator 150 200\r", "!geardenominator 100 100\r"}));
  io.OnSend("?gearnumerator\r", {"150 200\r"});
  // A denominator of 0 must read as gear 0 and not be divided by; the third axis, which has no
  // answer, is 0 too.
  io.OnSend("?geardenominator\r", {"100 0\r"});
  const TDV4 r = st.GetGear();
  EXPECT_DOUBLE_EQ(r.a1[0], 1.5);
  EXPECT_DOUBLE_EQ(r.a1[1], 0.0);
  EXPECT_DOUBLE_EQ(r.a1[2], 0.0);
  io.ClearSent();
  g.a1 = {600000, 0, 0, 0};  // 60000000 over the limit
  EXPECT_THROW(st.SetGear(g), EWrongParaValue);
  // The limit is checked before the first line goes out, so a refused gear leaves no numerator
  // without its denominator.
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PPSet, DigitalOutputsAndInputs) {
  st.SetAusgang(3, true);
  st.SetAusgang(17, false);
  // Bit 0 is the leftmost character: 5 has bits 0 and 2 and gives "101" followed by zeros, and
  // 0x8000 has bit 15 and sets the last character. Inputs are read the same way round, so ones at
  // positions 0, 1 and 15 make 0x8003.
  st.SetDigitalOutputs(5);
  st.SetDigitalOutputsE(0x8000);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!digout 3 1\r", "!digoutext 17 0\r", "!digout *1010000000000000\r",
                                              "!digoutext *0000000000000001\r"}));
  io.OnSend("?diginext\r", {"1100000000000001\r"});
  EXPECT_EQ(st.GetDigitalInputsE(), 0x8003);
}

TEST_F(PPSet, APolledMoveEndsAtTheRestLetterAndReadsOneMoreLine) {
  io.OnSend("?statusaxis\r", {"M@@@\r"});
  // The second poll brings the rest letter and a further line that the move has to consume; left
  // behind, it would be taken for the answer to the next query. The feedback is padded to four
  // characters.
  io.OnSend("?statusaxis\r", {"@\r", "done\r"});
  TDV4 v{};
  v.a1 = {-1, -1, 0, 0};  // no positive component: no pauses
  std::string feedback;
  st.MoveRelV(v, feedback);
  EXPECT_EQ(feedback, "@   ");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!morv -1 -1 0 0\r", "?statusaxis\r", "?statusaxis\r"}));
  EXPECT_EQ(io.PendingReplies(), 0u);
}

TEST_F(PPSet, APolledMoveHasABound) {
  io.OnSend("?statusaxis\r", {"M\r"});
  st.toMove = 100;
  TDV4 v{};
  // The "x" shows that a move that runs out of time leaves the caller's text as it was.
  std::string feedback = "x";
  EXPECT_THROW(st.MoveRelV(v, feedback), EReadIFACE);
  EXPECT_EQ(feedback, "x");
}

// A relative move of 100 would pause 40 s before its first poll; the move's
// bound ends the pause, and the move is still polled once.
TEST_F(PPSet, EveryPauseOfAPolledMoveEndsWithinItsBound) {
  using Move = void (TSt_ZelvoPP::*)(const TDV4&, std::string&);
  struct Row {
    const char* what;
    Move move;
    const char* line;
  } rows[] = {{"MoveRelV", &TSt_ZelvoPP::MoveRelV, "!morv 100 0 0 0\r"},
              {"MixedMoveRel", &TSt_ZelvoPP::MixedMoveRel, "!mmor 100 0 0 0\r"}};
  for (const Row& r : rows) {
    testsupport::ScriptedInterface line;
    st.IFACE = &line;
    line.OnSend("?statusaxis\r", {"@\r", "done\r"});
    st.toMove = 300;
    TDV4 v{};
    v.a1 = {100, 0, 0, 0};
    std::string feedback;
    const auto start = std::chrono::steady_clock::now();
    (st.*r.move)(v, feedback);
    // 20 s is well below the 40 s of the full pause, yet generous enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << r.what;
    EXPECT_EQ(feedback, "@   ") << r.what;
    EXPECT_EQ(line.Sent(), (std::vector<std::string>{r.line, "?statusaxis\r"})) << r.what;
    st.IFACE = &io;
  }
}

// Two polls follow each other: first until the configuration is reported valid, then until the
// axes are at rest. Axis 4 is selected by its letter beforehand, whereas 7 names no axis and goes
// straight to the polls.
TEST_F(PPSet, TheConfigurationCheckSelectsItsAxisAndPollsWithCrLf) {
  io.OnSend("?validconfig\r\n", {"1\r"});
  io.OnSend("?statusaxis\r\n", {"@@@@\r"});
  st.ValidConfig(4);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!validconfig a\r", "?validconfig\r\n", "?statusaxis\r\n"}));
  io.ClearSent();
  st.ValidConfig(7);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?validconfig\r\n", "?statusaxis\r\n"}));
}

// Either poll that waits out its bound fails as a check that gave up, which
// the command thread does not run a second time.
TEST_F(PPSet, AConfigurationCheckThatGivesUpFails) {
  struct Case {
    const char* name;
    const char* valid;
    const char* status;
  } cases[] = {
      {"never valid", "0\r", "@@@@\r"},
      {"valid, but never at rest", "1\r", "@K@@\r"},
  };
  // "0" keeps the first poll waiting, while "1" lets it pass and the "K" holds up the second, so
  // each bound is met in turn.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedInterface line;
    line.OnSend("?validconfig\r\n", {c.valid});
    line.OnSend("?statusaxis\r\n", {c.status});
    st.IFACE = &line;
    st.SetValidConfigBound(100);
    EXPECT_THROW(st.ValidConfig(0), EReadGaveUp);
    st.IFACE = &io;
  }
}

TEST_F(PPSet, AnAbortEndsTheConfigurationCheck) {
  io.OnSend("?validconfig\r\n", {"0\r"});
  std::thread aborter([&] {
    // Waits until two lines have gone out, so that the abort meets a check already under way. The
    // cap of 1000 rounds of 10 ms lets the thread end even if the check never sends them.
    for (int i = 0; i < 1000 && io.Sent().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    st.SetAbortFlag();
  });
  EXPECT_THROW(st.ValidConfig(0), EAbort);
  // A thread destroyed while still joinable ends the program, so the join must be reached even
  // when the expectation above fails.
  aborter.join();
}

TEST_F(PPSet, TheAxisCountIsTakenWhenTheControllerConfirmsIt) {
  io.OnSend("?configmaxaxis\r", {"4\r"});
  io.OnSend("?configmaxaxis\r", {"3\r"});
  // The answer decides, not the request: 3 is asked for twice, but the count stays 4 until the
  // controller itself reports 3.
  st.ConfigMaxAxes(3);
  EXPECT_EQ(st.AnzAchsen, 4);
  st.ConfigMaxAxes(3);
  EXPECT_EQ(st.AnzAchsen, 3);
}

// The controller's answers to the read-out of a two-axis controller without
// features.
std::vector<std::pair<std::string, std::string>> ReadOutScript() {
  return {
      {"?det\r", "0\r"},           {"?axis\r", "1 0\r"},           {"?pitch\r", "2 4\r"},
      {"?motorcurrent\r", "1.5 1\r"}, {"?reduction\r", "0.125 0.5\r"}, {"?dim\r", "2 1\r"},
      {"?gearnumerator\r", "150 100\r"}, {"?geardenominator\r", "100 100\r"}, {"?joydir\r", "1 -1\r"},
      {"?accel\r", "10 20\r"},     {"?vel\r", "5 6\r"},            {"?lim x\r", "-1 100\r"},
      {"?lim y\r", "-.-\r"},       {"?limctr x\r", "2\r"},         {"?nosetlimit x\r", "3\r"},
      {"?limctr y\r", "0\r"},      {"?swact x\r", "1 0 1\r"},      {"?swact y\r", "0 1 0\r"},
      {"?swpol x\r", "0 1 1\r"},   {"?swpol y\r", "1 0 0\r"},      {"?axisdir\r", "ERR\r"},
  };
}

TEST_F(PPSet, TheReadOutWithoutFeaturesStopsAfterTheAxisDirection) {
  st.AnzAchsen = 2;
  for (const auto& [q, a] : ReadOutScript()) io.OnSend(q, {a});
  TZV_ControlPars p{};
  // A value that no answer contains, to show whether the missing limit of y overwrites the field.
  p.AxisPars[1].LimitMin = 42;
  st.GetControlPars(p);
  EXPECT_EQ(Last(), "?axisdir\r");
  // The record is packed: its fields are copied out before they are compared.
  const TZV_AxisPar x = p.AxisPars[0], y = p.AxisPars[1];
  const uint8_t xActive = x.Active, yActive = y.Active, yRefActive = y.LimSwRef.Active;
  const double xCurrent = x.MotorCurrent, xGear = x.Gear, xMax = x.LimitMax, yMin = y.LimitMin;
  const int32_t xReduction = x.CurrentReduction, xSoft = x.SoftLimit, ySoft = y.SoftLimit;
  const int xPol0 = x.LimSw0.Polarity, xPolRef = x.LimSwRef.Polarity;
  EXPECT_EQ(xActive, 1);
  EXPECT_EQ(yActive, 0);
  EXPECT_DOUBLE_EQ(xCurrent, 1.5);
  // 0.125 is scaled to percent, giving 12.5.
  EXPECT_EQ(xReduction, 12);  // 12.5 to the even neighbour
  EXPECT_DOUBLE_EQ(xGear, 1.5);
  EXPECT_DOUBLE_EQ(xMax, 100);
  EXPECT_DOUBLE_EQ(yMin, 42);  // "-.-" keeps what was there
  // The soft limit is the sum of two answers, 2 from "limctr" and 3 from "nosetlimit". For y the
  // first is 0 and the second is not even scripted.
  EXPECT_EQ(xSoft, 5);
  EXPECT_EQ(ySoft, 0);
  EXPECT_EQ(yRefActive, 1);
  // Polarity is the inverse of the answer "0 1 1": the 0 of the first switch becomes 1, and the 1
  // of the reference switch, which stands in the middle, becomes 0.
  EXPECT_EQ(xPol0, 1);  // low
  EXPECT_EQ(xPolRef, 0);
}

// A number that an integer field cannot hold is a bad answer, never a value.
TEST_F(PPSet, TheReadOutRefusesNumbersBeyondAnInteger) {
  struct Row {
    const char* query;
    const char* answer;
  } rows[] = {
      {"?reduction\r", "3e7 0.5\r"},  // 3e9 once scaled
      {"?reduction\r", "-1e300 0.5\r"},
      {"?nosetlimit x\r", "2147483647\r"},  // added to the 2 of "limctr"
  };
  for (const Row& r : rows) {
    testsupport::ScriptedInterface line;
    st.IFACE = &line;
    st.AnzAchsen = 2;
    // Only the answer under test is replaced; all others stay valid, so the exception must come
    // from that one.
    for (const auto& [q, a] : ReadOutScript()) line.OnSend(q, {q == r.query ? std::string(r.answer) : a});
    TZV_ControlPars p{};
    EXPECT_THROW(st.GetControlPars(p), EConvertError) << r.query << r.answer;
    st.IFACE = &io;
  }
}

}  // namespace
