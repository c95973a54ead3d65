// The operations with real logic in the base command set: construction,
// scale factors, the 1/10000 integer conversions, trimming, and the
// operations built from other operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "commandsets/zv_St_ger.h"
#include "support/RecordingCommandSet.h"

namespace {

TEST(StGerCreate, StartsWithTheDefaults) {
  Tst_ger st(nullptr);
  EXPECT_EQ(st.StrgTyp, TStrgTyp::NULL_);
  EXPECT_EQ(st.AnzAchsen, 0);
  EXPECT_EQ(st.GetAutoStatus(), -1);
  EXPECT_EQ(st.TvrAutoStatus, -1);
  EXPECT_EQ(st.GetDimensions(), (TIntArray4{2, 2, 2, 2}));
  EXPECT_EQ(st.Pitch, MakeDV4(1, 1, 1, 1));
  EXPECT_EQ(st.Factor, MakeDV4(1, 1, 1, 1));
  EXPECT_EQ(st.toRead, 1000);
  EXPECT_EQ(st.toMove, 2000000u);
  EXPECT_EQ(st.toCalibrate, 120000);
  EXPECT_EQ(st.IFACE, nullptr);

  // The 9s show that the output is really written: with a pitch of 1 and factor mode never
  // switched on, every axis must come back as 1.
  TDV4 newPitch = MakeDV4(9, 9, 9, 9);
  st.CalculateFactorsAndNewPitch(newPitch);
  EXPECT_EQ(newPitch, MakeDV4(1, 1, 1, 1));
  EXPECT_EQ(st.Factor, MakeDV4(1, 1, 1, 1));
}

TEST(StGerState, StoresWhatItIsGiven) {
  Tst_ger st(nullptr);
  st.InitStrg(3);
  st.InitTVRO(2);
  EXPECT_EQ(st.GetInitStrg(), 3);
  EXPECT_EQ(st.AnzOutAchsen, 2);

  st.SetAutoStatus(0);
  st.SetSpeedPoti(true);
  EXPECT_EQ(st.GetAutoStatus(), 0);
  EXPECT_TRUE(st.GetSpeedPoti());

  // Units are stored without a range check, so the cast 9 comes back as it went in.
  st.SetDimensions(suMicroSteps, suNanoMeter, suGrad, static_cast<TZV_Dimension>(9));
  EXPECT_EQ(st.GetDimensions(), (TIntArray4{0, 5, 3, 9}));

  // toMove is unsigned, so -1 wraps to 0xFFFFFFFF, the longest bound it can hold, while the other
  // two values are kept as given.
  st.SetCommandTimeout(2000, -1, 5);
  EXPECT_EQ(st.toRead, 2000);
  EXPECT_EQ(st.toMove, 0xFFFFFFFFu);
  EXPECT_EQ(st.toCalibrate, 5);

  // This getter has a side effect: it answers 0 and also clears the stored mask, so the 5 is gone
  // afterwards.
  st.GeberMaske = 5;
  EXPECT_EQ(st.GetEncoderMask(), 0);
  EXPECT_EQ(st.GeberMaske, 0);
}

// The first four fields are the input for the x axis, the last two the expected results.
struct FactorCase {
  double pitch;
  bool factorMode;
  double factorPitch;
  TZV_Dimension unit;
  double newPitch;
  double factor;
};

// With factor mode on, the new pitch is the factor pitch and the factor is factor pitch / pitch,
// here 5 / 2 = 2.5; with it off, the pitch stays and the ratio is 1. Nanometres scale the factor
// by a further 1e-6, giving 2.5e-6. A pitch of 0 would divide by zero, so the ratio stays 1 while
// the new pitch is still taken. A factor pitch of 0 is not special: 0 / 4 gives 0.
TEST(StGerFactors, CalculateFactorsAndNewPitch) {
  const FactorCase cases[] = {
      {2.0, false, 5.0, suMillimeter, 2.0, 1.0},
      {2.0, true, 5.0, suMillimeter, 5.0, 2.5},
      {2.0, true, 5.0, suNanoMeter, 5.0, 2.5e-6},
      {2.0, false, 5.0, suNanoMeter, 2.0, 1e-6},
      {0.0, true, 5.0, suMillimeter, 5.0, 1.0},
      {0.0, true, 5.0, suNanoMeter, 5.0, 1e-6},
      {4.0, true, 0.0, suUM, 0.0, 0.0},
  };
  for (const FactorCase& c : cases) {
    Tst_ger st(nullptr);
    st.Pitch.x = c.pitch;
    st.Units[0] = c.unit;
    // Only x varies. The other axes keep pitch 1 and get factor pitch 1, so their ratio is 1 in
    // either mode, which the check on Factor.y relies on.
    st.SetFactorMode(c.factorMode, MakeDV4(c.factorPitch, 1, 1, 1));
    EXPECT_EQ(st.Factor.x, 1.0) << "SetFactorMode alone changes no factor";

    TDV4 newPitch{};
    // Pitch, unit and factor mode must be set before this call, since it is the step that turns
    // them into a factor.
    st.CalculateFactorsAndNewPitch(newPitch);
    EXPECT_DOUBLE_EQ(newPitch.x, c.newPitch) << c.pitch << " " << c.factorMode << " " << int(c.unit);
    EXPECT_DOUBLE_EQ(st.Factor.x, c.factor) << c.pitch << " " << c.factorMode << " " << int(c.unit);
    EXPECT_EQ(st.Factor.y, 1.0);
  }
}

TEST(StGerConversion, ExtToLiRoundsHalvesToEven) {
  Tst_ger st(nullptr);
  // The value is scaled by 10000 before rounding: 0.00025 becomes 2.5 and goes down to 2, 0.00035
  // becomes 3.5 and goes up to 4, and 0.12345 becomes 1234.5 and goes down to 1234. 214748.3647 is
  // the largest value that fits without saturating.
  const std::pair<double, int32_t> cases[] = {
      {0.00025, 2}, {0.00035, 4}, {-0.00025, -2}, {0.12345, 1234}, {1.2345, 12345},
      {-1.5, -15000}, {0.0, 0}, {214748.3647, 2147483647},
      // beyond the 32-bit range and NaN: saturated, never undefined
      {1e12, std::numeric_limits<int32_t>::max()}, {-1e12, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
      {std::nan(""), 0},
  };
  for (auto [e, li] : cases) EXPECT_EQ(st.ExtToLi(e), li) << e;

  EXPECT_DOUBLE_EQ(st.LiToExt(12345), 1.2345);
  // The text carries no carriage return; whoever sends it has to add the line end.
  EXPECT_EQ(st.ExtToLiStr(-1.2345), "-12345");
  EXPECT_EQ(st.ExtToLiStr(0.5), "5000");
}

// Accepted is an optional sign, then digits, then at most one carriage return, and the whole must
// fit 32 bits. One character too many spoils the number, so "12a45" gives 0 and not 12, and
// 2147483648 fails for being one above the maximum. A caller cannot tell a failure from a real 0.
TEST(StGerConversion, LiStrToExtTurnsEveryFailureIntoZero) {
  Tst_ger st(nullptr);
  const std::pair<const char*, double> cases[] = {
      {"12345\r", 1.2345}, {"12345", 1.2345}, {"-20000", -2.0}, {"+7", 0.0007},
      {"", 0.0},           {"\r", 0.0},       {"12a45", 0.0},   {"1.5", 0.0},
      {" 12", 0.0},        {"12\r\r", 0.0},   {"2147483648", 0.0}, {"-", 0.0},
  };
  for (auto [s, v] : cases) EXPECT_DOUBLE_EQ(st.LiStrToExt(s), v) << s;
}

TEST(StGerConversion, UserUnitsRoundTripThroughControllerIntegers) {
  Tst_ger st(nullptr);
  // The minimum is written as a subtraction because the literal 2147483648 does not fit an int;
  // its wider type would leave the braced list without one common type.
  for (int32_t li : {0, 1, -1, 9999, 12345, -2500000, 2147483647, -2147483647 - 1}) {
    EXPECT_EQ(st.ExtToLi(st.LiToExt(li)), li);
    EXPECT_DOUBLE_EQ(st.LiStrToExt(st.ExtToLiStr(st.LiToExt(li))), st.LiToExt(li));
  }
}

TEST(StGerText, TrimStrDropsControlCharactersAtBothEnds) {
  // Blanks inside the text stay. The embedded zeros need the explicit length, as the string would
  // otherwise end at the first one. Bytes such as 0xE4 are negative where char is signed, so a
  // plain signed comparison with the blank would wrongly trim them.
  const std::pair<std::string, std::string> cases[] = {
      {"  OK\r", "OK"}, {"\t\n 1 2 \r\n", "1 2"}, {" \r\n\t\x01", ""}, {"", ""},
      {std::string("\0A\0", 3), "A"}, {"\xE4x\xA0", "\xE4x\xA0"},
  };
  for (auto [in, out] : cases) {
    std::string s = in;
    Tst_ger::TrimStr(s);
    EXPECT_EQ(s, out);
  }
}

TEST(StGerConfig, GetConfigZeroesTheBufferAndLeavesBReadAlone) {
  Tst_ger st(nullptr);
  unsigned char buf[8];
  // The 0xAA fill makes a zeroed byte stand out; byte 6 lies just past the 6 bytes asked for and
  // must keep it.
  std::memset(buf, 0xAA, sizeof buf);
  int32_t read = 42;
  st.GetConfig(buf, 6, read);
  EXPECT_EQ(read, 42);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[6], 0xAA);

  st.GetConfig(buf, -5, read);  // refused, not a huge memset
  // A null buffer with a positive size must be passed over as well, without a write.
  st.GetConfig(nullptr, 16, read);
  EXPECT_EQ(buf[6], 0xAA);
}

// ---- operations built from other operations --------------------------------

class StGerComposed : public ::testing::Test {
 protected:
  // Names of the calls after the first (the operation under test).
  std::vector<std::string> FollowUps() const {
    // Entry 0 is dropped unseen, so the record has to start with the operation under test; a test
    // that runs a second one must call ClearCalls first.
    std::vector<std::string> names;
    auto calls = st.Calls();
    for (size_t i = 1; i < calls.size(); ++i) names.emplace_back(calls[i].Name());
    return names;
  }

  // Operations named to UseBase run the real base code; the ones they call in turn are recorded
  // and answer with what SetResult, SetOutput or SetAction prepared.
  RecordingCommandSet st;
};

using Names = std::vector<std::string>;

// An absolute move takes all four axes, so the current position is read first and only the chosen
// component replaced: (1, 2, 3, 4) with axis 4 set to 9.5 becomes (1, 2, 3, 9.5). The other axes
// are sent to where they already are.
TEST_F(StGerComposed, PosAbsSingleAxisReadsThePositionThenMovesOneAxis) {
  st.UseBase(StOp::PosAbsSingleAxis);
  st.SetResult(StOp::GetPos, MakeDV4(1, 2, 3, 4));

  st.PosAbsSingleAxis(4, 9.5, true);
  EXPECT_EQ(FollowUps(), (Names{"GetPos", "PosAbs"}));
  auto move = st.CallsTo(StOp::PosAbs).at(0);
  EXPECT_EQ(move.Arg<TDV4>(0), MakeDV4(1, 2, 3, 9.5));
  EXPECT_TRUE(move.Arg<bool>(1));

  st.ClearCalls();
  st.PosAbsSingleAxis(5, 1.0, true);  // reads, moves nothing
  EXPECT_EQ(FollowUps(), (Names{"GetPos"}));
}

// A distance of 0 leaves an axis in place, so no position has to be read. An axis out of range
// therefore causes no call at all, unlike the absolute form, which has read the position by then.
TEST_F(StGerComposed, PosRelSingleAxisMovesByAVectorOnOneAxis) {
  st.UseBase(StOp::PosRelSingleAxis);
  st.PosRelSingleAxis(2, -3.0, false);
  EXPECT_EQ(FollowUps(), (Names{"PosRel"}));
  auto move = st.CallsTo(StOp::PosRel).at(0);
  EXPECT_EQ(move.Arg<TDV4>(0), MakeDV4(0, -3, 0, 0));
  EXPECT_FALSE(move.Arg<bool>(1));

  st.ClearCalls();
  st.PosRelSingleAxis(0, 1.0, true);
  EXPECT_EQ(FollowUps(), Names{});
}

TEST_F(StGerComposed, TheTvrOutputFormsUseTheTvrOperations) {
  st.UseBase(StOp::PosAbsTVROSingleAxis);
  st.UseBase(StOp::PosRelTVROSingleAxis);
  st.SetResult(StOp::GetPosTVRO, MakeDV4(1, 2, 3, 4));
  st.PosAbsTVROSingleAxis(1, 7.0, false);
  EXPECT_EQ(FollowUps(), (Names{"GetPosTVRO", "PosAbsTVRO"}));
  EXPECT_EQ(st.CallsTo(StOp::PosAbsTVRO).at(0).Arg<TDV4>(0), MakeDV4(7, 2, 3, 4));

  st.ClearCalls();
  st.PosRelTVROSingleAxis(3, 0.5, true);
  EXPECT_EQ(FollowUps(), (Names{"PosRelTVRO"}));
  EXPECT_EQ(st.CallsTo(StOp::PosRelTVRO).at(0).Arg<TDV4>(0), MakeDV4(0, 0, 0.5, 0));
}

TEST_F(StGerComposed, CalibrateExNarrowsTheActiveAxesOnlyWhenNeeded) {
  struct Case {
    StOp op;
    int32_t flags;
    int32_t active;
    Names calls;
  };
  // The mask wanted is flags & active. 0xF & 0x5 is 5, already active, so nothing is switched; 0x0
  // & 0x5 is 0 and 0x1 & 0x3 is 1, so both are set before the run and the old mask is put back
  // after it.
  const Case cases[] = {
      {StOp::CalibrateEx, 0xF, 0x5, {"GetActiveAxes", "Calibrate"}},
      {StOp::CalibrateEx, 0x0, 0x5, {"GetActiveAxes", "SetActiveAxes", "Calibrate", "SetActiveAxes"}},
      {StOp::RMeasureEx, 0x1, 0x3, {"GetActiveAxes", "SetActiveAxes", "RMeasure", "SetActiveAxes"}},
  };
  for (const Case& c : cases) {
    // Each case gets its own recorder, so calls and prepared answers cannot leak from one case
    // into the next.
    RecordingCommandSet rec;
    rec.UseBase(c.op);
    rec.SetOutput(StOp::GetActiveAxes, 0, c.active);
    if (c.op == StOp::CalibrateEx) rec.CalibrateEx(c.flags);
    else rec.RMeasureEx(c.flags);

    auto calls = rec.Calls();
    Names names;
    for (size_t i = 1; i < calls.size(); ++i) names.emplace_back(calls[i].Name());
    EXPECT_EQ(names, c.calls) << c.flags << " " << c.active;
    auto sets = rec.CallsTo(StOp::SetActiveAxes);
    if (!sets.empty()) {
      EXPECT_EQ(sets.front().Arg<int32_t>(0), c.flags & c.active);
      EXPECT_EQ(sets.back().Arg<int32_t>(0), c.active);
    }
    auto run = rec.CallsTo(c.op == StOp::CalibrateEx ? StOp::Calibrate : StOp::RMeasure);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_FALSE(run[0].Arg<bool>(0));
  }
}

TEST_F(StGerComposed, AFailedCalibrationLeavesTheNarrowedMask) {
  st.UseBase(StOp::CalibrateEx);
  st.SetOutput(StOp::GetActiveAxes, 0, int32_t{7});
  // The exception leaves CalibrateEx before the mask is put back. The single recorded call is the
  // narrowing to 1 & 7 = 1, so a caller that catches the error finds axes 2 and 4 of the mask
  // still switched off.
  st.SetAction(StOp::Calibrate, [] { throw EZVCmdError("calibration", 4014); });

  EXPECT_THROW(st.CalibrateEx(1), EZVCmdError);
  auto sets = st.CallsTo(StOp::SetActiveAxes);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].Arg<int32_t>(0), 1);
}

TEST_F(StGerComposed, TwelveFlagLimitSwitchFormsDropTheAAxis) {
  st.UseBase(StOp::SetESPolaritaet4);
  st.UseBase(StOp::SetESAuswertung4);
  // E0X REX EEX  E0Y REY EEY  E0Z REZ EEZ  E0R RER EER
  st.SetESPolaritaet4(true, false, false, false, true, false, false, false, true, true, true, true);
  // These flags are the complement of the call above. The last three, for R, differ between the
  // calls as well, so one that slipped through would show in the strings below.
  st.SetESAuswertung4(false, true, true, true, false, true, true, true, false, false, false, false);

  // nine-flag order: E0X EEX E0Y EEY E0Z EEZ REX REY REZ
  auto flags = [](const StCall& c) {
    // One character per argument, so the comparison also proves that exactly nine flags were
    // passed.
    std::string s;
    for (size_t i = 0; i < c.Args.size(); ++i) s += c.Arg<bool>(i) ? '1' : '0';
    return s;
  };
  EXPECT_EQ(flags(st.CallsTo(StOp::SetESPolaritaet).at(0)), "100001010");
  EXPECT_EQ(flags(st.CallsTo(StOp::SetESAuswertung).at(0)), "011110101");
}

TEST_F(StGerComposed, SetAnalogOutputPassesTheLow16Bits) {
  st.UseBase(StOp::SetAnalogOutput);
  // Both arguments are cut to 16 bits: 70000 - 65536 = 4464, 65537 becomes 1 and -1 becomes 65535.
  // Nothing is clamped or refused.
  st.SetAnalogOutput(1, 70000);
  st.SetAnalogOutput(65537, -1);
  auto calls = st.CallsTo(StOp::SetAnalogAusgang);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Arg<uint16_t>(0), 1);
  EXPECT_EQ(calls[0].Arg<uint16_t>(1), 4464);
  EXPECT_EQ(calls[1].Arg<uint16_t>(0), 1);
  EXPECT_EQ(calls[1].Arg<uint16_t>(1), 65535);
}

TEST_F(StGerComposed, GetPosExIsGetPos) {
  st.UseBase(StOp::GetPosEx);
  st.SetResult(StOp::GetPos, MakeDV4(1, 2, 3, 4));
  EXPECT_EQ(st.GetPosEx(true), MakeDV4(1, 2, 3, 4));
  EXPECT_EQ(FollowUps(), (Names{"GetPos"}));
}

}  // namespace
