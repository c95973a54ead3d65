// Motion profiles, tables, mixed and sequence moves: only a controller model
// that serves every command acts on them, so on the simulated interpreter
// controller and in demo mode each answers the base default and sends
// nothing; over the recording command set, what each operation hands over
// and what it makes of the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportRows.h"
#include "OpRows.h"
#include "OpTable.h"
#include "SimConnected.h"

namespace profiles_test {

using apitest::OpRow;

using apitest::Call;
using apitest::Read;
using apitest::Show;

std::vector<apitest::GroupRow> GroupRows() {
  return {
#include "api/ZCProfiles.def"
  };
}

// Nothing here is the interpreter's: on the simulated controller every
// operation answers the base default, and without a connection the flag
// results hold the record's preset, all four true.
APITEST_GROUP_CHECKS(Profiles, GroupRows, {})

TEST_F(ProfilesRecorded, ArgumentsAndAnswersPassThroughTheRecord) {
  using C = TZelvoControl;
  const auto feedback = [](auto op, auto arg) {
    return [op, arg](C& c) {
      std::string text = "junk";
      return Show((c.*op)(arg, text), text);
    };
  };
  Check({
      {"MoveAbsV", [](RecordingCommandSet& s) { s.SetOutput<std::string>(StOp::MoveAbsV, 1, "@@M@"); },
       feedback(&C::MoveAbsV, TDV4{{1, -2, 3.5, 0}}), "MoveAbsV(1 -2 3.5 0, '')", "0: '@@M@'"},
      {"MixedMoveRel", {}, feedback(&C::MixedMoveRel, TDV4{{0, 0, 0, 1}}), "MixedMoveRel(0 0 0 1, '')", "0: ''"},
      {"MoveTablePosAbs", [](RecordingCommandSet& s) { s.SetOutput<std::string>(StOp::MoveTablePosAbs, 1, "EE@@"); },
       feedback(&C::MoveTablePosAbs, TIntArray4{1, 2, 0, -3}), "MoveTablePosAbs(1 2 0 -3, '')", "0: 'EE@@'"},
      {"SetMoveSeqStatus(-1)", [](RecordingCommandSet& s) { s.SetOutput<std::string>(StOp::SetMoveSeqStatus, 1, "1111"); },
       feedback(&C::SetMoveSeqStatus, -1), "SetMoveSeqStatus(-1, '')", "0: '1111'"},
      {"SetAutoKomm", [](RecordingCommandSet& s) { s.SetOutput<std::string>(StOp::SetAutoKomm, 0, "0000"); },
       Read(&C::SetAutoKomm, std::string("junk")), "SetAutoKomm('')", "0: '0000'"},
      {"GetTablePos(0)", [](RecordingCommandSet& s) { s.SetResult<TDV4>(StOp::GetTablePos, TDV4{{4, 3, 2, 1}}); },
       [](C& c) {
         TDV4 v{};
         return Show(c.GetTablePos(0, v), v);
       },
       "GetTablePos(0)", "0: 4 3 2 1"},
      {"GetTablePos(-7)", {},  // the entry number is the command set's to judge
       [](C& c) {
         TDV4 v{};
         return Show(c.GetTablePos(-7, v), v);
       },
       "GetTablePos(-7)", "0: 4 3 2 1"},
      {"SetTablePos(5)", {}, Call(&C::SetTablePos, 5, TDV4{{0.5, 0, 0, -1}}), "SetTablePos(5, 0.5 0 0 -1)", "0"},
      {"GetMoveSeqStatus",
       [](RecordingCommandSet& s) { s.SetResult<TIntArray2>(StOp::GetMoveSeqStatus, TIntArray2{3, -4}); },
       [](C& c) {
         TIntArray2 v{};
         const int32_t r = c.GetMoveSeqStatus(v);
         return Show(r, v[0], v[1]);
       },
       "GetMoveSeqStatus()", "0: 3 -4"},
  });
}

// The feedback is copied back also after a failure: what the command set had
// not written by then is empty.
TEST_F(ProfilesRecorded, FeedbackAfterAFailureIsEmpty) {
  strg->SetOutput<std::string>(StOp::MoveTablePosRel, 1, "EE@@");
  strg->SetAction(StOp::MoveTablePosRel, [] { throw EReadIFACE("Read timeout"); });
  std::string text = "junk";
  EXPECT_EQ(Show(ctl->MoveTablePosRel(TIntArray4{1, 2, 3, 4}, text), text), "4007: ''");
}

TEST_F(ProfilesRecorded, EightAndFiveDoublesTravelWhole) {
  strg->SetResult<TDV8>(StOp::GetAutoKommResult, TDV8{TDV4{{1, 2, 3, 4}}, TDV4{{5, 6, 7, -8}}});
  TDV8 result{};
  ASSERT_EQ(ctl->GetAutoKommResult(result), 0);
  EXPECT_EQ(Show(0, result[0], result[1]), "0: 1 2 3 4 5 6 7 -8");
  EXPECT_EQ(OnlyCall().Op, StOp::GetAutoKommResult);

  const TDV5 vars{0.5, 1.5, 2.5, 3.5, -4.5};
  ASSERT_EQ(ctl->SetMoveSeqVar(vars), 0);
  EXPECT_TRUE(OnlyCall().Arg<TDV5>(0) == vars);
  strg->SetResult<TDV5>(StOp::GetMoveSeqVar, TDV5{9, 8, 7, 6, 5});
  TDV5 back{};
  ASSERT_EQ(ctl->GetMoveSeqVar(back), 0);
  EXPECT_TRUE(back == (TDV5{9, 8, 7, 6, 5}));
}

TEST_F(ProfilesRecorded, SpeedTextsTravelOnePerAxis) {
  const TStrV4 empty{"", "", "", ""};
  ASSERT_EQ(ctl->SetSpeed(empty), 0);
  EXPECT_TRUE(OnlyCall().Arg<TStrV4>(0) == empty);
  const TStrV4 hex{"1A", "ff", "", "0 1"};
  ASSERT_EQ(ctl->SetSpeed(hex), 0);
  EXPECT_TRUE(OnlyCall().Arg<TStrV4>(0) == hex);
  strg->SetResult<TStrV4>(StOp::GetSpeed, TStrV4{"7", "", "FFFF", "x"});
  TStrV4 back{"j", "j", "j", "j"};
  ASSERT_EQ(ctl->GetSpeed(back), 0);
  EXPECT_TRUE(back == (TStrV4{"7", "", "FFFF", "x"}));
}

}  // namespace profiles_test

// ---- The same operations through the exported functions ----

namespace profiles_test {

using apitest::kX;
using apitest::XCall;
using apitest::XRead;
using apitest::XRead4;

std::vector<OpRow> ProfilesExportRows() {
  using namespace pub;
  using C = TZelvoControl;
  return {
      {"ZVX_SetAccelJerk", XCall(&ZVX_SetAccelJerk, 1.0, 2.0, 3.0, 4.0), {}, "0", "0", "4006"},
      {"ZVX_GetAccelJerk", XRead4(&ZVX_GetAccelJerk), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
      // An empty feedback hands out no text.
      {"ZVX_MoveAbsV",
       [](C&) {
         char* feedback = nullptr;
         const int32_t result = ZVX_MoveAbsV(kX, 1, 2, 3, 4, &feedback);
         return Show(result, feedback == nullptr);
       },
       {}, "0: 1", "0: 1", "4006: 1"},
      {"ZVX_MoveTablePosAbs",
       [](C&) {
         char* feedback = nullptr;
         const int32_t result = ZVX_MoveTablePosAbs(kX, 1, 2, 3, 4, &feedback);
         return Show(result, feedback == nullptr);
       },
       {}, "0: 1", "0: 1", "4006: 1"},
      {"ZVX_GetAutoKomm", XRead4(&ZVX_GetAutoKomm), {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: -1 -1 -1 -1"},
      {"ZVX_GetMoveSeqStatus",
       [](C&) {
         int32_t v1 = -7, v2 = -7;
         return Show(ZVX_GetMoveSeqStatus(kX, &v1, &v2), v1, v2);
       },
       {}, "0: 0 0", "0: 0 0", "4006: 0 0"},
      {"ZVX_SetSpeed", XCall(&ZVX_SetSpeed, 1, 2, 3, 4, 0), {}, "0", "0", "4006"},
      {"ZVX_GetSpeed",
       [](C&) {
         int32_t v[4] = {-7, -7, -7, -7};
         const int32_t result = ZVX_GetSpeed(kX, &v[0], &v[1], &v[2], &v[3], 0);
         return Show(result, v[0], v[1], v[2], v[3]);
       },
       {}, "0: 0 0 0 0", "0: 0 0 0 0", "4006: 0 0 0 0"},
  };
}

APITEST_EXPORT_TABLE(Profiles, ProfilesExportRows, {})

}  // namespace profiles_test
