// Tables of controller-object calls: each row runs one operation and shows
// its result and output values as one text, so that one table can say what
// the call sends to the simulated controller, and what it gives there, in
// demo mode and without a connection.  Also a controller object over the
// recording command set, to see what reaches the command set's operations.
#pragma once
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SimConnected.h"
#include "api/ZelvoControl.h"
#include "common/NumberText.h"
#include "execution/ZVThread.h"
#include "interfaces/if_Ger.h"
#include "support/RecordingCommandSet.h"

namespace apitest {

inline std::string ShowValue(int32_t v) { return numtext::Int(v); }
inline std::string ShowValue(uint8_t v) { return numtext::Int(v); }
inline std::string ShowValue(uint32_t v) { return numtext::UInt(v); }
inline std::string ShowValue(bool v) { return v ? "1" : "0"; }
inline std::string ShowValue(double v) { return numtext::General(v); }
inline std::string ShowValue(const std::string& v) { return "'" + v + "'"; }
inline std::string ShowValue(const TDV4& v) {
  return ShowValue(v.x) + " " + ShowValue(v.y) + " " + ShowValue(v.z) + " " + ShowValue(v.r);
}
inline std::string ShowValue(const TIntArray4& v) {
  return ShowValue(v[0]) + " " + ShowValue(v[1]) + " " + ShowValue(v[2]) + " " + ShowValue(v[3]);
}
inline std::string ShowValue(const TBOV4& v) {
  return ShowValue(bool(v[0])) + " " + ShowValue(bool(v[1])) + " " + ShowValue(bool(v[2])) + " " + ShowValue(bool(v[3]));
}

// Start values of outputs that no path of an operation gives, flags that
// are not all alike, and an argument no command set takes.
inline const TIntArray4 kInts{-7, -7, -7, -7};
inline const TDV4 kVec{{-7.5, -7.5, -7.5, -7.5}};
inline const TBOV4 kFlags{true, false, true, false};
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "result" or "result: value value ..."
template <class... T>
std::string Show(int32_t result, const T&... values) {
  std::string s = numtext::Int(result);
  if constexpr (sizeof...(values) > 0) {
    const char* sep = ": ";
    ((s += sep, s += ShowValue(values), sep = " "), ...);
  }
  return s;
}

// The run of a row for an operation whose parameters are all inputs.
template <class... P, class... A>
std::function<std::string(TZelvoControl&)> Call(int32_t (TZelvoControl::*op)(P...), A... args) {
  return [=](TZelvoControl& c) { return Show((c.*op)(args...)); };
}
// The run of a row for an operation with one output, which starts at start.
template <class T>
std::function<std::string(TZelvoControl&)> Read(int32_t (TZelvoControl::*op)(T&), T start) {
  return [=](TZelvoControl& c) {
    T v = start;
    const int32_t result = (c.*op)(v);
    return Show(result, v);
  };
}

using OpRun = std::function<std::string(TZelvoControl&)>;

struct OpRow {
  const char* call;
  OpRun run;
  std::vector<std::string> wire;  // lines the simulated controller receives
  std::string sim;                // result and outputs against it
  std::string demo;               // in demo mode
  std::string offline;            // not connected
};

// Each row against a controller object on the simulated controller: result
// and outputs, then the lines that reached the wire (sent()).
inline void CheckOnWire(const std::vector<OpRow>& rows, TZelvoControl& ctl,
                        const std::function<std::vector<std::string>()>& sent) {
  for (const OpRow& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(row.run(ctl), row.sim);
    EXPECT_EQ(sent(), row.wire);
  }
}
// Each row against a controller object in demo mode.
inline void CheckInDemo(const std::vector<OpRow>& rows, TZelvoControl& ctl) {
  for (const OpRow& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(row.run(ctl), row.demo);
  }
}
// Each row against a controller object that was never connected.
inline void CheckNotConnected(const std::vector<OpRow>& rows) {
  TZelvoControl ctl(nullptr);
  for (const OpRow& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(row.run(ctl), row.offline);
  }
}

// What the rows of a table expect before they run: keywords the simulated
// controller holds (keyword, words), and a step on the controller object,
// taken on the simulated controller and in demo mode.
struct TableSetUp {
  std::vector<std::pair<std::string, std::string>> stored;
  std::function<void(TZelvoControl&)> prepare;
};
inline void Prepare(const TableSetUp& setUp, TZelvoControl& ctl, simctl::PtyServer* server) {
  if (server) {
    for (const auto& [key, words] : setUp.stored) server->SetStored(key, words);
  }
  if (setUp.prepare) setUp.prepare(ctl);
}

// One argument a command-set operation received, shown as ShowValue does.
inline std::string ShowArg(const std::any& a) {
  if (const auto* v = std::any_cast<int32_t>(&a)) return ShowValue(*v);
  if (const auto* v = std::any_cast<uint32_t>(&a)) return ShowValue(*v);
  if (const auto* v = std::any_cast<int16_t>(&a)) return numtext::Int(*v);
  if (const auto* v = std::any_cast<uint16_t>(&a)) return numtext::Int(*v);
  if (const auto* v = std::any_cast<uint8_t>(&a)) return ShowValue(*v);
  if (const auto* v = std::any_cast<bool>(&a)) return ShowValue(*v);
  if (const auto* v = std::any_cast<double>(&a)) return ShowValue(*v);
  if (const auto* v = std::any_cast<TDV4>(&a)) return ShowValue(*v);
  if (const auto* v = std::any_cast<TIntArray4>(&a)) return ShowValue(*v);
  if (const auto* v = std::any_cast<TBOV4>(&a)) return ShowValue(*v);
  if (const auto* v = std::any_cast<std::string>(&a)) return ShowValue(*v);
  return "?";
}

// "Name(arg, arg, ...)"
inline std::string ShowCall(const StCall& call) {
  std::string s(call.Name());
  s += '(';
  for (size_t i = 0; i < call.Args.size(); ++i) s += (i ? ", " : "") + ShowArg(call.Args[i]);
  return s + ')';
}

// A row for the recording command set: what the operation hands the command
// set, and what it makes of the scripted answer.
struct RecordedRow {
  const char* call;
  std::function<void(RecordingCommandSet&)> script;  // may be empty
  std::function<std::string(TZelvoControl&)> run;
  std::string reached;  // the one call the command set received
  std::string shown;    // result and outputs
};

// A controller object whose command thread runs the library's command table
// over the recording command set.
class RecordedControl : public ::testing::Test {
 protected:
  void SetUp() override {
    auto set = std::make_unique<RecordingCommandSet>();
    strg = set.get();
    pending_ = std::move(set);
    ctl = std::make_unique<TZelvoControl>(nullptr);
    // The device takes the command set over at the connect.
    ctl->SetConnectStep([this](TZelvoCommThread&, TZV_ControlInitPar& par) -> std::shared_ptr<TZVCommDevice> {
      par.Axes = 4;
      return std::make_shared<TZVStrgDevice>(std::unique_ptr<Tst_ger>(pending_.release()),
                                             std::make_unique<TIFACE_GER>(nullptr));
    });
    TZV_ControlInitPar par{};
    par.Size = kControlInitParSize;
    par.InterfaceType = 1;
    ctl->ConnectEx(par);
    ASSERT_EQ(par.ErrorCode, 0);
    strg->ClearCalls();
  }
  void TearDown() override {
    if (ctl) ctl->DisconnectB();
  }
  // Runs each row: script, call, the call that reached the command set.
  void Check(const std::vector<RecordedRow>& rows) {
    for (const RecordedRow& row : rows) {
      SCOPED_TRACE(row.call);
      if (row.script) row.script(*strg);
      EXPECT_EQ(row.run(*ctl), row.shown);
      EXPECT_EQ(ShowCall(OnlyCall()), row.reached);
    }
  }
  // The one call the command set received since the last look.
  StCall OnlyCall() {
    const auto calls = strg->Calls();
    strg->ClearCalls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? StCall{} : calls.front();
  }

  RecordingCommandSet* strg = nullptr;
  std::unique_ptr<TZelvoControl> ctl;

 private:
  std::unique_ptr<RecordingCommandSet> pending_;
};

}  // namespace apitest

// The three checks of an operation table (rows: a function returning its
// OpRows) on a controller object: on the simulated controller (fixture
// Group##Sim), in demo mode (Group##Demo) and without a connection.  The
// arguments after rows initialise the table's TableSetUp.
#define APITEST_OP_TABLE(Group, rows, ...)                                                   \
  using Group##Sim = apitest::SimConnected;                                                  \
  using Group##Demo = apitest::DemoConnected;                                                \
  TEST_F(Group##Sim, EachOperationSendsItsLinesAndReturnsTheAnswer) {                        \
    apitest::Prepare(apitest::TableSetUp{__VA_ARGS__}, *ctl, server.get());                  \
    apitest::CheckOnWire(rows(), *ctl, [this] { return Sent(); });                           \
  }                                                                                          \
  TEST_F(Group##Demo, EachOperationInDemoModeReturnsTheDemoAnswer) {                         \
    apitest::Prepare(apitest::TableSetUp{__VA_ARGS__}, *ctl, nullptr);                       \
    apitest::CheckInDemo(rows(), *ctl);                                                      \
  }                                                                                          \
  TEST(Group, EachOperationWithoutAConnectionReturns4006AndTheOutputsOfAFailure) {           \
    apitest::CheckNotConnected(rows());                                                      \
  }
