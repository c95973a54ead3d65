// Rows generated from a group's operation table (api/ZC<Group>.def), one per
// operation: each calls its operation with sample inputs and outputs filled
// with junk and says whether every output came back as expected, and checks
// that the operation reaches the command-set operation of its name.  For the
// operations a controller model answers with the base defaults.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/ZelvoControl.h"
#include "execution/ZVThread.h"
#include "support/RecordingCommandSet.h"
#include "OpTable.h"

namespace apitest {

// What an input carries: a value that is not a default anywhere.
template <class T>
T Sample() {
  if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else if constexpr (std::is_same_v<T, double>) {
    return -2.5;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(3);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "ok";
  } else if constexpr (std::is_same_v<T, TDV4>) {
    return TDV4{{1.5, -2.25, 3.0, 4.5}};
  } else if constexpr (std::is_same_v<T, TDV8>) {
    return TDV8{TDV4{{1, 2, 3, 4}}, TDV4{{5, 6, 7, -8}}};
  } else if constexpr (std::is_same_v<T, TDV5>) {
    return TDV5{0.5, 1.5, 2.5, 3.5, -4.5};
  } else if constexpr (std::is_same_v<T, TIntArray4>) {
    return TIntArray4{7, -8, 9, 10};
  } else if constexpr (std::is_same_v<T, TIntArray2>) {
    return TIntArray2{11, -12};
  } else if constexpr (std::is_same_v<T, TBOV4>) {
    return TBOV4{true, false, true, true};
  } else if constexpr (std::is_same_v<T, TStrV4>) {
    return TStrV4{"1F", "", "a b", "7"};
  } else {
    static_assert(sizeof(T) == 0, "no sample for this type");
  }
}

// What an output holds before the call: never a value an operation answers.
template <class T>
T Junk() {
  if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "junk";
  } else if constexpr (std::is_same_v<T, TStrV4>) {
    return TStrV4{"j", "j", "j", "j"};
  } else if constexpr (std::is_same_v<T, TBOV4>) {
    return TBOV4{false, true, false, true};
  } else if constexpr (std::is_arithmetic_v<T>) {
    return static_cast<T>(77);
  } else {
    T v;
    std::memset(static_cast<void*>(&v), 0x55, sizeof v);  // 0x55...: neither zero nor one
    return v;
  }
}

// Which values every output must hold after the call.
enum class Expect {
  Zero,     // the command set's default: zeros, false, empty texts
  Presets,  // the untouched record: as Zero, but all four flags true
};

template <class T>
T Expected(Expect e) {
  if constexpr (std::is_same_v<T, TBOV4>) {
    return e == Expect::Presets ? TBOV4{true, true, true, true} : TBOV4{};
  } else {
    return T{};
  }
}

struct OpOutcome {
  int32_t result = 0;
  bool outputsAsExpected = true;
};

struct GroupRow {
  const char* name;
  StOp op;
  std::function<OpOutcome(TZelvoControl&, Expect)> run;
  // With the recording fake: the call reached op with the sample inputs, and
  // the output came back from op's scripted result (one-value operations).
  std::function<void(TZelvoControl&, RecordingCommandSet&)> reaches;
};

template <class P>
inline constexpr bool kOut = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <class P>
std::decay_t<P> Argument() {
  if constexpr (kOut<P>) {
    return Junk<std::decay_t<P>>();
  } else {
    return Sample<std::decay_t<P>>();
  }
}

template <class... P, size_t... I>
OpOutcome RunRow(TZelvoControl& c, int32_t (TZelvoControl::*m)(P...), [[maybe_unused]] Expect e,
                 std::index_sequence<I...>) {
  std::tuple<std::decay_t<P>...> args{Argument<P>()...};
  OpOutcome out;
  out.result = (c.*m)(std::get<I>(args)...);
  ((out.outputsAsExpected = out.outputsAsExpected &&
                            (!kOut<P> || std::get<I>(args) == Expected<std::decay_t<P>>(e))),
   ...);
  return out;
}

// The single value an operation moves: its only input or its only output.
template <class R, class... P>
void CheckReaches(TZelvoControl& c, RecordingCommandSet& fake, StOp op, int32_t (TZelvoControl::*m)(P...)) {
  std::tuple<std::decay_t<P>...> args{Argument<P>()...};
  if constexpr (!std::is_void_v<R>) fake.SetResult<R>(op, Sample<R>());
  fake.ClearCalls();
  const int32_t result = std::apply([&](auto&... a) { return (c.*m)(a...); }, args);
  EXPECT_EQ(result, 0);
  const auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Op, op) << "reached " << calls[0].Name();
  if constexpr (sizeof...(P) == 1) {
    using A = std::tuple_element_t<0, std::tuple<P...>>;
    using T = std::decay_t<A>;
    if constexpr (!kOut<A>) {
      ASSERT_EQ(calls[0].Args.size(), 1u);
      EXPECT_TRUE(calls[0].Arg<T>(0) == Sample<T>());
    } else if constexpr (std::is_same_v<R, T>) {
      EXPECT_TRUE(std::get<0>(args) == Sample<T>());
    }
  }
}

template <class... P>
GroupRow MakeRow(const char* name, StOp op, int32_t (TZelvoControl::*m)(P...),
              std::function<void(TZelvoControl&, RecordingCommandSet&)> reaches) {
  return {name, op,
          [m](TZelvoControl& c, Expect e) { return RunRow(c, m, e, std::index_sequence_for<P...>{}); },
          std::move(reaches)};
}

// The command-set operation's result type.
template <StOp>
struct StResult;
#define ZV_ST_OP(Slot, Name, Result, Default, ...) \
  template <>                                      \
  struct StResult<StOp::Name> {                    \
    using type = Result;                           \
  };
#define ZV_ST_OP_OVERLOAD(Slot, Id, Name, Result, Default, ...)
#include "commandsets/StOps.def"

// One row per operation of a group table (ZC*.def).
#define APITEST_ROW(Name)                                                                       \
  apitest::MakeRow(#Name, StOp::Name, &TZelvoControl::Name, [](TZelvoControl& c, RecordingCommandSet& f) { \
    apitest::CheckReaches<apitest::StResult<StOp::Name>::type>(c, f, StOp::Name, &TZelvoControl::Name); \
  }),
// Every row kind of a group table becomes a test row, so that
//   std::vector<GroupRow> rows = {
//   #include "api/ZC<Group>.def"
//   };
// lists the group's operations in table order.
#define ZC_SET(Name, ...) APITEST_ROW(Name)
#define ZC_GET(Name, ...) APITEST_ROW(Name)
#define ZC_CMD(Name, ...) APITEST_ROW(Name)
#define ZC_REC(Name, ...) APITEST_ROW(Name)
#define ZC_REC64(Name, ...) APITEST_ROW(Name)
#define ZC_HAND(Name, ...) APITEST_ROW(Name)
#define ZC_ABSTRACT(Name, ...) APITEST_ROW(Name)

// Runs the base-default check of every row outside `served`: result 0,
// nothing on the wire (when `sent` is given), outputs as `e` says.  A row
// that fails is named with `remedy`, what to change when it is served.
inline void ExpectRowsAnswer(TZelvoControl& c, const std::vector<GroupRow>& rows, const std::vector<std::string>& served,
                             int32_t result, Expect e, const std::function<std::vector<std::string>()>& sent,
                             const std::string& remedy = {}) {
  for (const GroupRow& row : rows) {
    bool isServed = false;
    for (const auto& s : served) isServed = isServed || s == row.name;
    if (isServed) continue;
    SCOPED_TRACE(remedy.empty() ? std::string(row.name) : std::string(row.name) + ": " + remedy);
    const OpOutcome o = row.run(c, e);
    EXPECT_EQ(o.result, result);
    EXPECT_TRUE(o.outputsAsExpected);
    if (sent) {
      EXPECT_TRUE(sent().empty());
    }
  }
}

}  // namespace apitest

// The checks every group table gets from its rows (a function returning
// them), with the fixtures Group##Sim, Group##Demo and Group##Recorded: on the
// simulated controller each operation outside `served` (a list of names)
// answers the base default and sends nothing; in demo mode every one does;
// without a connection every one gives 4006 and the record presets; over the
// recording command set each reaches the command-set operation of its name.
#define APITEST_GROUP_CHECKS(Group, rows, served)                                                       \
  using Group##Sim = apitest::SimConnected;                                                             \
  using Group##Demo = apitest::DemoConnected;                                                           \
  using Group##Recorded = apitest::RecordedControl;                                                     \
  TEST_F(Group##Sim, OperationsTheInterpreterLeavesAnswerTheBaseDefault) {                              \
    apitest::ExpectRowsAnswer(*ctl, rows(), served, 0, apitest::Expect::Zero, [this] { return Sent(); }, \
                              "when the interpreter serves it, put its name on the served list (" #served \
                              " in " __FILE__ ")");                                                     \
  }                                                                                                     \
  TEST_F(Group##Demo, EachOperationInDemoModeAnswersTheBaseDefault) {                                   \
    apitest::ExpectRowsAnswer(*ctl, rows(), {}, 0, apitest::Expect::Zero, {});                          \
  }                                                                                                     \
  TEST(Group, EachOperationWithoutAConnectionReturns4006AndTheRecordPresets) {                          \
    TZelvoControl c(nullptr);                                                                           \
    apitest::ExpectRowsAnswer(c, rows(), {}, kZvErrNotConnected, apitest::Expect::Presets, {});         \
  }                                                                                                     \
  TEST_F(Group##Recorded, EachOperationReachesItsCommandSetOperation) {                                 \
    for (const auto& row : rows()) {                                                                    \
      SCOPED_TRACE(row.name);                                                                           \
      row.reaches(*ctl, *strg);                                                                         \
    }                                                                                                   \
  }
