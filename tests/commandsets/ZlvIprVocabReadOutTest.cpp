// The configuration read-out against a scripted controller: which queries go
// out in which order, which record fields they fill, and what a controller
// that lacks a feature or fails a step leaves behind.  Also the raw
// configuration block of "?readconfig".
#include <cctype>
#include <cstring>

#include "ZlvIprVocabFixture.h"

namespace vocab_test {
namespace {

// A record whose every byte says "not touched".
template <class Rec>
Rec Untouched() {
  Rec r;
  // Filling raw bytes is valid only for a trivially copyable record. The pattern differs from the
  // small numbers and flags in the scripted replies, so a field that was skipped by mistake cannot
  // pass as filled.
  std::memset(&r, 0xA5, sizeof r);
  return r;
}

// A field of a packed record, copied out: gtest binds references, which a
// packed field cannot take.
template <class T>
T Val(T v) {
  // The argument is taken by value, so the packed field is read directly and the caller gets an
  // ordinary, aligned temporary.
  return v;
}

// The offsets at which two records differ, for a readable failure.
template <class Rec>
std::string Diff(const Rec& a, const Rec& b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  std::string s;
  // Compares byte by byte, so a field written by mistake shows up as well as a missing one. Equal
  // records give "".
  for (size_t i = 0; i < sizeof(Rec); ++i)
    if (pa[i] != pb[i]) s += numtext::Int(static_cast<int64_t>(i)) + " ";
  return s;
}

// Capability word: encoder (bits 0..3), snapshot (2048), TVR (4096), trigger (8192).
constexpr int kAllGroups = 1 | 2048 | 4096 | 8192;

// The whole exchange of a four-axis controller with every feature, in order.
std::vector<Ex> FullController() {
  // The order counts, because the lines sent are compared with this list. 14337 is 8192 + 4096 +
  // 2048 + 1, one bit for each optional group. There is no ?nosetlimit y, since that query follows
  // only when ?limctr answers 1. The 256 in ?swact a and the 257 in ?snsm probe that just the low
  // byte counts as the flag: 0 is off and 1 is on.
  return {
      {"?det\r", "14337\r"},
      {"?axis\r", "1 0 1 1\r"},
      {"?pitch\r", "1 2 3 4\r"},
      {"?cur\r", "0.5 0.6 0.7 0.8\r"},
      {"?reduction\r", "0.5 0.25 1 0.125\r"},
      {"?dim\r", "0 1 2 5\r"},
      {"?gear\r", "10 20 30 40\r"},
      {"?joydir\r", "1 -1 1 -1\r"},
      {"?accel\r", "11 12 13 14\r"},
      {"?vel\r", "10 20 30 40\r"},
      {"?velfac\r", "0.5 1 2 0.25\r"},
      {"?lim x\r", "-1 101\r"},
      {"?limctr x\r", "1\r"},
      {"?nosetlimit x\r", "1\r"},
      {"?lim y\r", "-2 102\r"},
      {"?limctr y\r", "0\r"},
      {"?lim z\r", "-3 103\r"},
      {"?limctr z\r", "1\r"},
      {"?nosetlimit z\r", "0\r"},
      {"?lim a\r", "-4 104\r"},
      {"?limctr a\r", "1\r"},
      {"?nosetlimit a\r", "1\r"},
      {"?swact x\r", "1 0 0\r"},
      {"?swact y\r", "0 1 0\r"},
      {"?swact z\r", "0 0 1\r"},
      {"?swact a\r", "256 1 1\r"},
      {"?swpol x\r", "1 0 1\r"},
      {"?swpol y\r", "0 1 0\r"},
      {"?swpol z\r", "1 1 1\r"},
      {"?swpol a\r", "0 0 0\r"},
      {"?axisdir\r", "-1 1 -1 1\r"},
      {"?encperiod\r", "0.1 0.2 0.3 0.4\r"},
      {"?encref\r", "1 0 1 0\r"},
      {"?twi\r", "5 6 7 8\r"},
      {"?ctr\r", "1 2 3 4\r"},
      {"?ctrs\r", "10,20,30,40\r"},
      {"?ctrf\r", "1.5,2.5,3.5,4.5\r"},
      {"?ctrc\r", "7\r"},
      {"?ctrd\r", "8\r"},
      {"?ctrt\r", "9\r"},
      {"?trig\r", "2\r"},
      {"?triga\r", "y\r"},
      {"?trigm\r", "3\r"},
      {"?trigs\r", "1\r"},
      {"?trigd\r", "0.25\r"},
      {"?sns\r", "1\r"},
      {"?snsl\r", "0\r"},
      {"?snsm\r", "257\r"},
      {"?tvr\r", "4 3 2 1\r"},
      {"?tvrf\r", "0.5 1.5 2.5 3.5\r"},
      {"?xycomp\r", "6\r"},
  };
}

std::vector<std::string> LinesOf(const std::vector<Ex>& wire) {
  std::vector<std::string> lines;
  // Lines without a reply are kept too: a query that times out has still been sent.
  for (const Ex& e : wire) lines.push_back(e.sent);
  return lines;
}

// The same exchange without the lines whose keyword starts with one of these.
std::vector<Ex> Without(std::vector<Ex> wire, std::initializer_list<std::string_view> keys) {
  std::erase_if(wire, [&](const Ex& e) {
    // The comparison starts behind the question mark, and the character after the keyword must not
    // be a letter. So "ctr" removes ?ctr but leaves ?ctrs, and "lim" would match "?lim x" but not
    // ?limctr. The cast keeps isalpha defined for negative char values.
    for (std::string_view k : keys)
      if (std::string_view(e.sent).substr(1, k.size()) == k && !std::isalpha(static_cast<unsigned char>(e.sent[1 + k.size()])))
        return true;
    return false;
  });
  return wire;
}

// What the full controller's answers make of an untouched record.
TZV_ControlPars FullRecord() {
  // Starting from the same pattern as the record under test leaves the fields that are not set
  // here comparable byte by byte.
  TZV_ControlPars p = Untouched<TZV_ControlPars>();
  const bool active[4] = {true, false, true, true};
  const int32_t reduction[4] = {50, 25, 100, 12};  // 12.5 rounds to the even 12
  const TZV_Dimension dims[4] = {suMicroSteps, suUM, suMillimeter, suNanoMeter};
  // Combined from two replies: 0 when ?limctr is 0 (y), 1 when it is 1 and ?nosetlimit is 0 (z),
  // and 2 when both are 1 (x and a).
  const int32_t soft[4] = {2, 0, 1, 2};
  // The fourth entry of sw0 is false because its reply is 256, whose low byte is 0.
  const bool sw0[4] = {true, false, false, false}, swRef[4] = {false, true, false, true},
             swEnd[4] = {false, false, true, true};
  const bool pol0[4] = {true, false, true, false}, polRef[4] = {false, true, true, false},
             polEnd[4] = {true, false, true, false};
  // The speed is ?vel times ?velfac: 10 * 0.5 = 5, 20 * 1 = 20, 30 * 2 = 60 and 40 * 0.25 = 10.
  const double vel[4] = {5, 20, 60, 10};
  const double current[4] = {0.5, 0.6, 0.7, 0.8}, period[4] = {0.1, 0.2, 0.3, 0.4};
  for (int a = 0; a < 4; ++a) {
    TZV_AxisPar& x = p.AxisPars[a];
    x.Active = active[a];
    x.Pitch = a + 1;
    x.MotorCurrent = current[a];
    x.CurrentReduction = reduction[a];
    x.Dimension = dims[a];
    x.Gear = 10.0 * (a + 1);
    x.JoystickDir = a % 2 ? -1 : 1;
    x.Accel = 11 + a;
    x.Vel = vel[a];
    x.LimitMin = -(a + 1);
    x.LimitMax = 101 + a;
    x.SoftLimit = soft[a];
    x.LimSw0.Active = sw0[a];
    x.LimSwRef.Active = swRef[a];
    x.LimSwEnd.Active = swEnd[a];
    x.LimSw0.Polarity = pol0[a] ? lspHigh : lspLow;
    x.LimSwRef.Polarity = polRef[a] ? lspHigh : lspLow;
    x.LimSwEnd.Polarity = polEnd[a] ? lspHigh : lspLow;
    x.AxisDirection = a % 2 ? 1 : -1;
    x.EncoderPeriod = period[a];
    x.EncoderRefSignal = a % 2 == 0;
    x.TargetWindow = 5 + a;
    x.ControllerMode = a + 1;
    x.ControllerSteps = 10.0 * (a + 1);
    x.ControllerFactor = 1.5 + a;
    x.TVRMode = 4 - a;
    x.FactorTVR = 0.5 + a;
  }
  p.ControllerCall = 7;
  p.ControllerTWDelay = 8;
  p.ControllerTimeout = 9;
  p.XYAxisComp = 6;
  p.Trigger = 2;
  // The axis letter y of the reply is stored as its number, counted from 1.
  p.TriggerAxis = 2;
  p.TriggerMode = 3;
  p.TriggerSignal = 1;
  p.TriggerDistance = 0.25;
  p.Snapshot = true;
  p.SnapshotHigh = false;
  p.SnapshotAuto = true;
  return p;
}

class ReadOut : public VocabTest {
 protected:
  // Runs the read-out on an untouched record with this exchange; the lines
  // sent must be exactly the exchange's.
  TZV_ControlPars Run(const std::vector<Ex>& wire, const char* raises = nullptr) {
    // An entry without a reply is not scripted, so its query times out. That is how the tests
    // below make a single step fail.
    Script(wire);
    TZV_ControlPars p = Untouched<TZV_ControlPars>();
    const std::string got = Outcome([&] {
      st.GetControlPars(p);
      return std::string();
    });
    EXPECT_EQ(got, raises ? std::string("!") + raises : std::string());
    // An extra, missing or reordered query fails here. Sent() covers the whole life of the
    // fixture, so Run is meant for one call per test.
    EXPECT_EQ(Sent(), LinesOf(wire));
    return p;
  }
};

TEST_F(ReadOut, FillsEveryFieldTheControllerKnows) {
  ASSERT_EQ(14337 & kAllGroups, kAllGroups);
  const TZV_ControlPars p = Run(FullController());
  const TZV_ControlPars expected = FullRecord();
  EXPECT_EQ(Diff(p, expected), "");
  // The read-out also copies the dimensions into the command set's own Units, not only into the
  // record.
  EXPECT_EQ(Str(st.Units), "0 1 2 5");
  // Accepts a read that used either toRead, 1234, or 2000 ms, without saying which query uses
  // which.
  for (const auto& r : io.Reads()) EXPECT_EQ(r.timeoutMs, r.timeoutMs == 2000u ? 2000u : 1234u);
}

// Every field the read-out names is written, and only those: the fields kept
// by the configuration file alone still hold the caller's bytes.
TEST_F(ReadOut, FieldsKeptByTheFileStayUntouched) {
  const TZV_ControlPars p = Run(FullController());
  const TZV_ControlPars u = Untouched<TZV_ControlPars>();
  EXPECT_EQ(std::memcmp(&p.Size, &u.Size, sizeof p.Size), 0);
  // One comparison spans several neighbouring fields, so the length is the sum of their packed
  // sizes. A field added or resized in this range needs the sum adjusted.
  EXPECT_EQ(std::memcmp(&p.FactorMode, &u.FactorMode, 1 + sizeof(TDV4) + 1 + 256 + sizeof(TIntArray4)), 0);
  for (int a = 0; a < 4; ++a) {
    const TZV_AxisPar& x = p.AxisPars[a];
    const TZV_AxisPar& y = u.AxisPars[a];
    EXPECT_EQ(std::memcmp(&x.Size, &y.Size, 4), 0);
    EXPECT_EQ(std::memcmp(&x.LinearEncoder, &y.LinearEncoder, 1), 0);
    EXPECT_EQ(std::memcmp(&x.VCal, &y.VCal, 8 * 4 + 1 + 8), 0);  // VCal .. HomePos
    EXPECT_EQ(std::memcmp(&x.Encoder, &y.Encoder, 1), 0);
    EXPECT_EQ(std::memcmp(&x.MROffset, &y.MROffset, 8 * 5 + 1), 0);  // MROffset .. DisplayVelUnit
  }
}

TEST_F(ReadOut, DetailsNotANumberSkipsTheOptionalGroups) {
  std::vector<Ex> wire = Without(FullController(), {"encperiod", "encref", "twi", "ctr", "ctrs", "ctrf", "ctrc",
                                                      "ctrd", "ctrt", "trig", "triga", "trigm", "trigs", "trigd",
                                                      "sns", "snsl", "snsm", "tvr", "tvrf"});
  // A reply that is no number counts as no capabilities instead of ending the read-out. Queries
  // that do not depend on a capability bit, such as ?axisdir and ?xycomp, still go out.
  wire[0].reply = "ZV-44\r";
  const TZV_ControlPars p = Run(wire);
  const TZV_ControlPars u = Untouched<TZV_ControlPars>();
  EXPECT_EQ(std::memcmp(&p.AxisPars[0].EncoderPeriod, &u.AxisPars[0].EncoderPeriod, 8), 0);
  EXPECT_EQ(std::memcmp(&p.AxisPars[1].TargetWindow, &u.AxisPars[1].TargetWindow, 8), 0);
  EXPECT_EQ(std::memcmp(&p.ControllerCall, &u.ControllerCall, 12), 0);
  // Four 4-byte integers, one double and three flags: 27 bytes in a row.
  EXPECT_EQ(std::memcmp(&p.Trigger, &u.Trigger, 4 * 4 + 8 + 3), 0);  // Trigger .. SnapshotAuto
  EXPECT_EQ(std::memcmp(&p.AxisPars[3].TVRMode, &u.AxisPars[3].TVRMode, 4 + 8), 0);
  EXPECT_EQ(Val(p.AxisPars[0].AxisDirection), -1);
  EXPECT_EQ(Val(p.XYAxisComp), 6);
}

TEST_F(ReadOut, EachGroupFollowsItsCapabilityBit) {
  // Only the trigger bit: the encoder, snapshot and TVR groups are not asked.
  std::vector<Ex> wire = Without(FullController(), {"encperiod", "encref", "twi", "ctr", "ctrs", "ctrf", "ctrc",
                                                      "ctrd", "ctrt", "sns", "snsl", "snsm", "tvr", "tvrf"});
  wire[0].reply = "8192\r";
  const TZV_ControlPars p = Run(wire);
  EXPECT_EQ(Val(p.Trigger), 2);
  EXPECT_EQ(Val(p.TriggerAxis), 2);
  EXPECT_EQ(Val(p.TriggerDistance), 0.25);
}

TEST_F(ReadOut, TwoAxesChangeOnlyTheFirstTwoRecords) {
  st.AnzAchsen = 2;
  std::vector<Ex> wire;
  // Only queries that name an axis become fewer. The blank in the search text keeps ?triga, which
  // ends in a but names no axis. Vector queries still get four values, and those beyond AnzAchsen
  // are not stored.
  for (const Ex& e : FullController())
    if (e.sent.find(" z\r") == std::string::npos && e.sent.find(" a\r") == std::string::npos) wire.push_back(e);
  const TZV_ControlPars p = Run(wire);
  const TZV_ControlPars expected = FullRecord();
  const TZV_ControlPars u = Untouched<TZV_ControlPars>();
  EXPECT_EQ(std::memcmp(&p.AxisPars[0], &expected.AxisPars[0], 2 * sizeof(TZV_AxisPar)), 0);
  EXPECT_EQ(std::memcmp(&p.AxisPars[2], &u.AxisPars[2], 2 * sizeof(TZV_AxisPar)), 0);
  EXPECT_EQ(Val(p.XYAxisComp), 6);
}

TEST_F(ReadOut, OneAxisKeepsBothLimits) {
  st.AnzAchsen = 1;
  std::vector<Ex> wire;
  for (const Ex& e : FullController())
    if (e.sent.find(" y\r") == std::string::npos && e.sent.find(" z\r") == std::string::npos &&
        e.sent.find(" a\r") == std::string::npos)
      wire.push_back(e);
  const TZV_ControlPars p = Run(wire);
  EXPECT_EQ(Val(p.AxisPars[0].LimitMin), -1.0);
  EXPECT_EQ(Val(p.AxisPars[0].LimitMax), 101.0);
}

TEST_F(ReadOut, AxisDirectionTimeOutIsIgnored) {
  std::vector<Ex> wire = FullController();
  for (Ex& e : wire)
    if (e.sent == "?axisdir\r") e.reply.reset();
  const TZV_ControlPars p = Run(wire);
  const TZV_ControlPars u = Untouched<TZV_ControlPars>();
  EXPECT_EQ(std::memcmp(&p.AxisPars[0].AxisDirection, &u.AxisPars[0].AxisDirection, 4), 0);
  EXPECT_EQ(Val(p.AxisPars[0].EncoderPeriod), 0.1);
  EXPECT_EQ(Val(p.TriggerMode), 3);
  EXPECT_TRUE(p.SnapshotAuto);
  EXPECT_EQ(Val(p.AxisPars[0].TVRMode), 4);
}

// The first failure ends its group; the next group is read all the same.
TEST_F(ReadOut, AFailureEndsOnlyItsGroup) {
  // The ?ctr queries come after ?twi in the same group, so they must be absent from the expected
  // lines once ?twi fails.
  std::vector<Ex> wire = Without(FullController(), {"ctr", "ctrs", "ctrf", "ctrc", "ctrd", "ctrt"});
  for (Ex& e : wire)
    if (e.sent == "?twi\r") e.reply = "five\r";
  const TZV_ControlPars p = Run(wire);
  const TZV_ControlPars u = Untouched<TZV_ControlPars>();
  EXPECT_EQ(Val(p.AxisPars[0].EncoderPeriod), 0.1);  // read before the failure
  EXPECT_TRUE(p.AxisPars[0].EncoderRefSignal);
  EXPECT_EQ(std::memcmp(&p.AxisPars[0].TargetWindow, &u.AxisPars[0].TargetWindow, 8), 0);
  EXPECT_EQ(std::memcmp(&p.ControllerCall, &u.ControllerCall, 12), 0);
  EXPECT_EQ(Val(p.Trigger), 2);
}

TEST_F(ReadOut, TriggerParametersReadBeforeAFailureStay) {
  // ?trigs gets no answer, so ?trigd, which follows it in the group, is never sent.
  std::vector<Ex> wire = Without(FullController(), {"trigd"});
  for (Ex& e : wire)
    if (e.sent == "?trigs\r") e.reply.reset();
  const TZV_ControlPars p = Run(wire);
  const TZV_ControlPars u = Untouched<TZV_ControlPars>();
  EXPECT_EQ(Val(p.TriggerAxis), 2);
  EXPECT_EQ(Val(p.TriggerMode), 3);
  EXPECT_EQ(std::memcmp(&p.TriggerSignal, &u.TriggerSignal, 4), 0);
  EXPECT_EQ(std::memcmp(&p.TriggerDistance, &u.TriggerDistance, 8), 0);
}

TEST_F(ReadOut, AnErrorInTheMainStepsEndsTheReadOut) {
  const std::vector<Ex> full = FullController();
  std::vector<Ex> wire(full.begin(), full.begin() + 3);
  wire[2].reply = "1 x 3 4\r";
  const TZV_ControlPars p = Run(wire, "EConvertError");
  EXPECT_TRUE(p.AxisPars[0].Active);  // filled before the failure
  const TZV_ControlPars u = Untouched<TZV_ControlPars>();
  // The first word of the reply is a valid 1, yet it is not stored: the whole vector is converted
  // before the first field is written.
  EXPECT_EQ(std::memcmp(&p.AxisPars[0].Pitch, &u.AxisPars[0].Pitch, 8), 0);
}

TEST_F(ReadOut, ATimeOutInTheLimitsEndsTheReadOut) {
  std::vector<Ex> wire = FullController();
  // Cuts the exchange right after ?limctr y and then takes that line's reply away. The limits of y
  // arrived one query earlier, so they are already in the record.
  wire.erase(std::find_if(wire.begin(), wire.end(), [](const Ex& e) { return e.sent == "?limctr y\r"; }) + 1,
             wire.end());
  wire.back().reply.reset();
  const TZV_ControlPars p = Run(wire, "EReadIFACE");
  EXPECT_EQ(Val(p.AxisPars[1].LimitMax), 102.0);
}

// An abort is the user's, not a missing feature: it ends the read-out even
// inside an optional group.
TEST_F(ReadOut, AnAbortInAnOptionalGroupEndsTheReadOut) {
  std::vector<Ex> wire = FullController();
  wire.erase(std::find_if(wire.begin(), wire.end(), [](const Ex& e) { return e.sent == "?axisdir\r"; }) + 1,
             wire.end());
  wire.back().reply.reset();
  // The flag is set before the read-out starts, but scripted answers are still delivered. It takes
  // effect at the read that finds nothing, here the one for ?axisdir, where a plain time-out would
  // have been ignored.
  io.SetAbortFlag(false);
  Run(wire, "EAbort");
}

TEST_F(VocabTest, CalibrationRecordFillsItsThreeFields) {
  Script({{"?caliboffset\r", "0.5 1.5 2.5 3.5\r"}, {"?rmoffset\r", "-1 -2 -3 -4\r"}, {"?caldir\r", "1 -1 0 1\r"}});
  TZV_CalibPar c = Untouched<TZV_CalibPar>();
  st.GetCalibPar(c);
  TZV_CalibPar expected = Untouched<TZV_CalibPar>();
  expected.CalibOffset = V4(0.5, 1.5, 2.5, 3.5);
  expected.RMOffset = V4(-1, -2, -3, -4);
  expected.CalDir = TIntArray4{1, -1, 0, 1};
  EXPECT_EQ(Diff(c, expected), "");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?caliboffset\r", "?rmoffset\r", "?caldir\r"}));
}

TEST_F(VocabTest, CalibrationRecordFailureKeepsWhatWasRead) {
  // Only the first query has an answer. The time-out of the second is passed on, and the offsets
  // already read stay in the record.
  Script({{"?caliboffset\r", "1 2 3 4\r"}});
  TZV_CalibPar c = Untouched<TZV_CalibPar>();
  EXPECT_THROW(st.GetCalibPar(c), EReadIFACE);
  EXPECT_EQ(Val(c.CalibOffset.z), 3.0);
}

// ---- the raw configuration block -------------------------------------------------

struct ConfigRun {
  std::string value;   // BRead or the exception
  std::string bytes;   // the buffer, as numbers
  size_t reads;        // reads made, a time-out included
};

class ConfigBlock : public VocabTest {
 protected:
  ConfigRun Read(std::vector<std::string> lines, int32_t size) {
    io.OnSend("?readconfig\r", std::move(lines));
    // Four guard bytes of 0xEE (238) follow the usable part and are printed with it, so a write
    // past size becomes visible. A negative size leaves just the guards.
    std::vector<uint8_t> buf(std::max(size, 0) + 4, 0xEE);
    // A start value that cannot be a byte count shows whether GetConfig sets the count.
    int32_t got = -7;
    ConfigRun r;
    r.value = Outcome([&] {
      st.GetConfig(buf.data(), size, got);
      return numtext::Int(got);
    });
    for (int i = 0; i < std::max(size, 0) + 4; ++i) r.bytes += (i ? " " : "") + numtext::Int(buf[i]);
    r.reads = io.Reads().size();
    EXPECT_EQ(Sent(), std::vector<std::string>{"?readconfig\r"});
    for (const auto& rd : io.Reads()) EXPECT_EQ(rd.timeoutMs, 5000u);
    return r;
  }
};

TEST_F(ConfigBlock, EndsAtTheEndMarkerWithoutAnotherRead) {
  const ConfigRun r = Read({"1,2,3\r", "69,78,68\r", "9\r"}, 8);
  // The three marker bytes are stored and counted: 3 + 3 = 6. The unused rest of the buffer is set
  // to zero, and the third line stays unread.
  EXPECT_EQ(r.value, "6");
  EXPECT_EQ(r.bytes, "1 2 3 69 78 68 0 0 238 238 238 238");
  EXPECT_EQ(r.reads, 2u);
}

TEST_F(ConfigBlock, AFullBufferReadsOnUntilSilence) {
  const ConfigRun r = Read({"1,2,3\r", "69,78,68\r", "4,5\r"}, 2);
  EXPECT_EQ(r.value, "2");
  EXPECT_EQ(r.bytes, "1 2 238 238 238 238");
  // The marker is looked for among the stored bytes, and a full buffer of two has no room for it.
  // So reading goes on through three lines and one time-out, which drains the rest of the block.
  EXPECT_EQ(r.reads, 4u);
}

TEST_F(ConfigBlock, AnEmptyLineEnds) {
  const ConfigRun r = Read({" 1, 2 \r", "  \r", "3\r"}, 4);
  EXPECT_EQ(r.value, "2");
  EXPECT_EQ(r.reads, 2u);
}

TEST_F(ConfigBlock, TheMarkerMustStartInTheLastLine) {
  const ConfigRun r = Read({"69,78\r", "68\r", "69,78,68\r"}, 10);
  // The marker split over the first two lines is not recognised, although its bytes lie side by
  // side in the buffer. The third line holds it whole: 2 + 1 + 3 = 6.
  EXPECT_EQ(r.value, "6");
  EXPECT_EQ(r.reads, 3u);
}

TEST_F(ConfigBlock, LowBytesAndEmptyFields) {
  const ConfigRun r = Read({"300,-1,,7\r", "69,78,68\r"}, 6);
  EXPECT_EQ(r.value, "5");
  // Only the low byte is kept: 300 - 256 = 44, and -1 becomes 255. The empty field ends its line,
  // so the 7 behind it is not stored.
  EXPECT_EQ(r.bytes, "44 255 69 78 68 0 238 238 238 238");
}

TEST_F(ConfigBlock, AFieldThatIsNoNumberFails) {
  const ConfigRun r = Read({"1,x,3\r"}, 6);
  EXPECT_EQ(r.value, "!EConvertError");
}

TEST_F(ConfigBlock, AnAbortIsReportedNotTakenForTheEnd) {
  // Without an abort, silence after this line would be a normal end of the block; the pending
  // abort must turn it into EAbort.
  io.OnSend("?readconfig\r", {"1,2\r"});
  io.SetAbortFlag(false);
  uint8_t buf[4];
  int32_t got = -7;
  EXPECT_THROW(st.GetConfig(buf, 4, got), EAbort);
}

TEST_F(ConfigBlock, NoBufferStoresNothing) {
  io.OnSend("?readconfig\r", {"1,2\r", "69,78,68\r"});
  int32_t got = -7;
  st.GetConfig(nullptr, 100, got);
  EXPECT_EQ(got, 0);
  // With nothing stored the marker cannot be found, so the third read is the time-out that ends
  // the block.
  EXPECT_EQ(io.Reads().size(), 3u);
}

TEST_F(ConfigBlock, NegativeSizeStoresNothing) {
  // A negative size is treated like an empty buffer: the count is 0 and the guard bytes stay as
  // they were.
  const ConfigRun r = Read({"1,2\r", "69,78,68\r"}, -5);
  EXPECT_EQ(r.value, "0");
  EXPECT_EQ(r.bytes, "238 238 238 238");
}

}  // namespace
}  // namespace vocab_test
