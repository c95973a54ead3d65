// Tables of controller-object calls: each row runs one operation and shows
// its result and output values as one text, so that one table can say what
// the call sends to the simulated controller, and what it gives there, in
// demo mode and without a connection.  Also a controller object over the
// recording command set, to see what reaches the command set's operations.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/ZelvoControl.h"
#include "common/NumberText.h"
#include "execution/ZVThread.h"
#include "interfaces/if_Ger.h"
#include "support/RecordingCommandSet.h"

namespace apitest {

inline std::string ShowValue(int32_t v) { return numtext::Int(v); }
inline std::string ShowValue(uint8_t v) { return numtext::Int(v); }
inline std::string ShowValue(bool v) { return v ? "1" : "0"; }
inline std::string ShowValue(double v) { return numtext::General(v); }
inline std::string ShowValue(const std::string& v) { return "'" + v + "'"; }
inline std::string ShowValue(const TDV4& v) {
  return ShowValue(v.x) + " " + ShowValue(v.y) + " " + ShowValue(v.z) + " " + ShowValue(v.r);
}
inline std::string ShowValue(const TIntArray4& v) {
  return ShowValue(v[0]) + " " + ShowValue(v[1]) + " " + ShowValue(v[2]) + " " + ShowValue(v[3]);
}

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

struct OpRow {
  const char* call;
  std::function<std::string(TZelvoControl&)> run;
  std::vector<std::string> wire;  // lines the simulated controller receives
  std::string sim;                // result and outputs against it
  std::string demo;               // in demo mode
  std::string offline;            // not connected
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
