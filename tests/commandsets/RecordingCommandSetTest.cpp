// The recording fake command set that handler tests drive: what it records
// and what it answers.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "support/RecordingCommandSet.h"

namespace {

TEST(RecordingCommandSet, RecordsArgumentsInTheirDeclaredTypes) {
  RecordingCommandSet st;
  st.SetTriggerPar(2, 1, 0, 0.25);
  st.SetAusgang(3, true);
  // The two overloads are recorded under separate operations, SetJoyRedCur and SetJoyRedCurAxis,
  // yet Name() gives the same text for both.
  st.SetJoyRedCur(TBOV4{true, false, false, true});
  st.SetJoyRedCur(4, true);
  st.SetCorrTblOn("table.ini");

  auto calls = st.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].Op, StOp::SetTriggerPar);
  EXPECT_EQ(calls[0].Name(), "SetTriggerPar");
  EXPECT_EQ(calls[0].Arg<int32_t>(0), 2);
  EXPECT_EQ(calls[0].Arg<double>(3), 0.25);
  EXPECT_EQ(calls[1].Arg<uint16_t>(0), 3);
  // Arg needs the exact type stored and throws std::bad_any_cast for another, as the last check of
  // this test shows with an int32_t; IntArg takes uint16_t and bool alike, true coming back as 1.
  EXPECT_EQ(calls[1].IntArg(0), 3);
  EXPECT_EQ(calls[1].IntArg(1), 1);
  EXPECT_EQ(calls[2].Op, StOp::SetJoyRedCur);
  EXPECT_EQ(calls[3].Op, StOp::SetJoyRedCurAxis);
  EXPECT_EQ(calls[3].Name(), "SetJoyRedCur");
  EXPECT_TRUE(calls[2].Arg<TBOV4>(0)[3]);
  EXPECT_EQ(calls[4].Arg<std::string>(0), "table.ini");
  EXPECT_THROW(calls[0].Arg<double>(0), std::bad_any_cast);
}

TEST(RecordingCommandSet, AnswersScriptedResultsAndOutputsElseZeros) {
  RecordingCommandSet st;
  EXPECT_EQ(st.GetPos(), TDV4{});
  EXPECT_EQ(st.GetAutoStatus(), 0);
  EXPECT_EQ(st.GetStatusAxis(), "");

  st.SetResult(StOp::GetPos, MakeDV4(1, 2, 3, 4));
  st.SetResult(StOp::GetLimit, int32_t{4032});
  // Outputs are addressed by argument position, counted from 0: in GetLimit(1, lo, hi) position 1
  // is lo.
  st.SetOutput(StOp::GetLimit, 1, -5.0);
  EXPECT_EQ(st.GetPos(), MakeDV4(1, 2, 3, 4));

  // Start values other than 0 tell an output left alone from one set to zero.
  double lo = 7, hi = 8;
  EXPECT_EQ(st.GetLimit(1, lo, hi), 4032);
  EXPECT_EQ(lo, -5.0);
  EXPECT_EQ(hi, 8.0);  // not scripted: left as the caller set it
}

TEST(RecordingCommandSet, KeepsARecordByItsAddressAndFillsIt) {
  RecordingCommandSet st;
  TZV_ControlPars scripted;
  std::memset(&scripted, 0, sizeof scripted);
  scripted.XYAxisComp = 3;
  st.SetOutput(StOp::GetControlPars, 0, scripted);

  TZV_ControlPars pars;
  std::memset(&pars, 0, sizeof pars);
  pars.Size = 1221;
  st.GetControlPars(pars);
  // The recorded argument is the address, so the caller's record must still exist when a test
  // looks through it.
  EXPECT_EQ(st.CallsTo(StOp::GetControlPars).at(0).Arg<const void*>(0), &pars);
  EXPECT_EQ(int32_t{pars.XYAxisComp}, 3);  // a copy: the field is not aligned
}

TEST(RecordingCommandSet, AnActionCanFailTheOperation) {
  RecordingCommandSet st;
  st.SetAction(StOp::GetVersionStr, [] { throw EZVCmdError("no", 4013); });
  try {
    st.GetVersionStr();
    FAIL() << "no exception";
  } catch (const EZVCmdError& e) {
    EXPECT_EQ(e.ErrorCode, 4013);
    EXPECT_STREQ(e.ClassName(), "EZVCmdError");
  }
  // The call is recorded although its action threw.
  EXPECT_EQ(st.CountOf(StOp::GetVersionStr), 1u);
}

TEST(RecordingCommandSet, RecordsCallsFromSeveralThreads) {
  RecordingCommandSet st;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) st.SetAbortFlag();
    });
  // Joining comes before the count: 4 threads with 250 calls each give 1000, and a call lost
  // between threads would make it fewer.
  for (auto& t : threads) t.join();
  EXPECT_EQ(st.CountOf(StOp::SetAbortFlag), 1000u);
}

}  // namespace
