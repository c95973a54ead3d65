// Rows of the operation tables at the exported functions: a row calls one
// ZVX_ function on controller index kX of the library, and the fixtures put
// that index on the simulated controller, in demo mode, or leave it
// unconnected.  The public header sits in namespace pub, so that its
// records never meet the library's own of the same name.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "OpTable.h"
#include "SimConnected.h"
#include "api/Zelvo4U.h"

namespace pub {
#include "Zelvo64.h"
}

namespace apitest {

// The controller index of the export rows.
inline constexpr int32_t kX = 5;

template <class T>
T Unset() {
  if constexpr (std::is_same_v<T, double>) return -7.5;
  else if constexpr (std::is_unsigned_v<T>) return 7;
  else return -7;
}

// The run of a row for an export whose parameters are all inputs.
template <class... P, class... A>
std::function<std::string(TZelvoControl&)> XCall(int32_t (*fn)(int32_t, P...), A... args) {
  return [=](TZelvoControl&) { return Show(fn(kX, args...)); };
}
// An export whose parameters after the index are outputs, each of which
// starts at a value no path gives.
template <class... T>
std::function<std::string(TZelvoControl&)> XRead(int32_t (*fn)(int32_t, T*...)) {
  return [=](TZelvoControl&) {
    std::tuple<T...> out{Unset<T>()...};
    return std::apply(
        [&](T&... v) {
          const int32_t result = fn(kX, &v...);
          return Show(result, v...);
        },
        out);
  };
}
// The same after one input, which comes first.
template <class In, class... T>
std::function<std::string(TZelvoControl&)> XReadAt(int32_t (*fn)(int32_t, In, T*...), In in) {
  return [=](TZelvoControl&) {
    std::tuple<T...> out{Unset<T>()...};
    return std::apply(
        [&](T&... v) {
          const int32_t result = fn(kX, in, &v...);
          return Show(result, v...);
        },
        out);
  };
}
// An export with four outputs of one type.
template <class T>
std::function<std::string(TZelvoControl&)> XRead4(int32_t (*fn)(int32_t, T*, T*, T*, T*)) {
  return [=](TZelvoControl&) {
    T a = Unset<T>(), b = Unset<T>(), c = Unset<T>(), d = Unset<T>();
    const int32_t result = fn(kX, &a, &b, &c, &d);
    return Show(result, a, b, c, d);
  };
}

// The library started, its controller index kX created and, in the
// subclasses, connected.
class ExportLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    Zelvo4Startup();
    int32_t connected = 0;
    ASSERT_EQ(pub::ZVX_GetConnected(kX, &connected), 0);
    ctl = Zelvo4Current()->Controls().Slot(kX).get();
    ASSERT_NE(ctl, nullptr);
  }
  void TearDown() override { Zelvo4Shutdown(); }
  TZelvoControl* ctl = nullptr;
};

class ExportDemo : public ExportLibrary {
 protected:
  void SetUp() override {
    ExportLibrary::SetUp();
    if (HasFatalFailure()) return;
    TZV_ControlInitPar par = DemoRecord();
    ctl->ConnectEx(par);
    ASSERT_EQ(par.ErrorCode, 0);
  }
};

class ExportSim : public ExportLibrary {
 protected:
  void SetUp() override {
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel("zv4"), 1000.0);
    ExportLibrary::SetUp();
    if (HasFatalFailure()) return;
    ConnectToServer(*ctl, *server);
  }
  void TearDown() override {
    ExportLibrary::TearDown();
    server.reset();
  }
  std::vector<std::string> Sent() { return LinesSent(*server); }
  std::unique_ptr<simctl::PtyServer> server;
};

}  // namespace apitest

// The three checks of an export table (rows: a function returning OpRows
// that call exported functions on index kX): on the simulated controller
// (fixture Group##ExportSim), in demo mode (Group##ExportDemo) and without a
// connection (Group##ExportNotConnected).  The arguments after rows
// initialise the table's TableSetUp, taken on the object of index kX.
#define APITEST_EXPORT_TABLE(Group, rows, ...)                                               \
  using Group##ExportSim = apitest::ExportSim;                                               \
  using Group##ExportDemo = apitest::ExportDemo;                                             \
  using Group##ExportNotConnected = apitest::ExportLibrary;                                  \
  TEST_F(Group##ExportSim, EachExportSendsItsLinesAndReturnsTheAnswer) {                     \
    apitest::Prepare(apitest::TableSetUp{__VA_ARGS__}, *ctl, server.get());                  \
    apitest::CheckOnWire(rows(), *ctl, [this] { return Sent(); });                           \
  }                                                                                          \
  TEST_F(Group##ExportDemo, EachExportInDemoModeReturnsTheDemoAnswer) {                      \
    apitest::Prepare(apitest::TableSetUp{__VA_ARGS__}, *ctl, nullptr);                       \
    apitest::CheckInDemo(rows(), *ctl);                                                      \
  }                                                                                          \
  TEST_F(Group##ExportNotConnected, EachExportWithoutAConnectionReturns4006AndTheOutputsOfAFailure) { \
    apitest::CheckNotConnected(rows());                                                      \
  }
