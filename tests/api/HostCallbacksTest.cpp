// The host's callbacks as a host meets them through the exports, on a PP
// controller (the simulated one) that sends data blocks and status lines:
// once Disconnect or FreeZVID has returned nothing of the index runs or
// starts, whether the callback is quick or slow and whether the call comes
// from outside or from inside the callback; a callback may call the library,
// another index included, without a deadlock; the function and its data are
// one pair.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ExportRows.h"
#include "interfaces/If_PP.h"
#include "tools/SimController.h"

namespace host_callbacks_test {

using apitest::kX;

constexpr auto kBound = std::chrono::seconds(20);

enum class Kind { Block, OsziBlock, StatusLine };
enum class Teardown { Disconnect, Free };
enum class From { Outside, Inside };

// What the callbacks saw.  Global: the oscilloscope callback has no data.
struct Probe {
  std::mutex lock;
  std::condition_variable cv;
  int durationMs = 0;
  From from = From::Outside;
  Teardown teardown = Teardown::Disconnect;
  int calls = 0;
  int running = 0;
  bool insideReturned = false;
  int32_t insideResult = -99;
  // Set once the teardown has returned: from then on a callback is a fault.
  std::atomic<bool> tornDown{false};
  std::atomic<int> late{0};
  int context = 0x5a5a;
};
Probe* gProbe = nullptr;

void Body(Probe& p) {
  if (p.tornDown.load()) ++p.late;
  bool first;
  {
    std::lock_guard<std::mutex> g(p.lock);
    first = p.calls++ == 0;
    ++p.running;
    p.cv.notify_all();
  }
  if (first && p.from == From::Inside) {
    const int32_t r = p.teardown == Teardown::Disconnect ? pub::ZVX_Disconnect(kX) : pub::ZVX_FreeZVID(kX);
    std::lock_guard<std::mutex> g(p.lock);
    p.insideResult = r;
    p.insideReturned = true;
  }
  // The host's own work: slow callbacks are what the teardown must wait for.
  if (p.durationMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(p.durationMs));
  if (p.tornDown.load() || p.context != 0x5a5a) ++p.late;
  std::lock_guard<std::mutex> g(p.lock);
  --p.running;
  p.cv.notify_all();
}

int32_t ExtFct(const char*, int32_t, int32_t kind, void* data) {
  auto* p = static_cast<Probe*>(data);
  (void)kind;
  Body(*p);
  return 0;
}

void OsziFct(const char*, int32_t, int32_t) {
  if (gProbe) Body(*gProbe);
}

struct Case {
  Kind kind;
  Teardown teardown;
  From from;
  int durationMs;
};

std::string Name(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  const char* kinds[] = {"Block", "OsziBlock", "StatusLine"};
  return std::string(kinds[static_cast<int>(c.kind)]) + (c.teardown == Teardown::Disconnect ? "Disconnect" : "Free") +
         (c.from == From::Outside ? "Outside" : "Inside") + std::to_string(c.durationMs) + "ms";
}

TZV_ControlInitPar PPRecord(const std::string& port) {
  TZV_ControlInitPar par = apitest::SerialRecord(port);
  par.InterfaceType = 5;
  par.BaudRate = 115200;
  return par;
}

// The record is the header's, as a host passes it.
int32_t ConnectPP(int32_t index, const std::string& port) {
  TZV_ControlInitPar par = PPRecord(port);
  return pub::ZVX_ConnectEx(index, reinterpret_cast<pub::TZV_ControlInitPar*>(&par));
}

class CallbackTeardown : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    server = std::make_unique<simctl::PtyServer>(*simctl::FindModel("pp4"), 1000.0);
    Zelvo4Startup();
    ASSERT_EQ(ConnectPP(kX, server->Path()), 0);
  }
  void TearDown() override {
    Zelvo4Shutdown();
    pub::ZVX_SetOsziCallBackFct(kX, nullptr);
    gProbe = nullptr;
    server.reset();
  }
  std::unique_ptr<simctl::PtyServer> server;
};

TEST_P(CallbackTeardown, NothingOfTheIndexRunsOnceTheCallHasReturned) {
  const Case c = GetParam();
  auto probe = std::make_unique<Probe>();
  Probe& p = *probe;
  p.durationMs = c.durationMs;
  p.from = c.from;
  p.teardown = c.teardown;
  if (c.kind == Kind::OsziBlock) {
    gProbe = &p;
    pub::ZVX_SetOsziCallBackFct(kX, reinterpret_cast<void*>(&OsziFct));
  } else {
    ASSERT_EQ(pub::ZVX_SetExtCallBackFct(kX, reinterpret_cast<void*>(&ExtFct), &p), 0);
  }
  // Several at once: those behind the first wait for it.
  const std::string one = c.kind == Kind::StatusLine ? std::string("@@@@@\r") : simctl::PPMessageBlock("limit x");
  server->Peer().Send(one + one + one);
  {
    std::unique_lock<std::mutex> g(p.lock);
    ASSERT_TRUE(p.cv.wait_for(g, kBound, [&] { return p.calls > 0; }));
  }
  if (c.from == From::Outside) {
    const int32_t r = c.teardown == Teardown::Disconnect ? pub::ZVX_Disconnect(kX) : pub::ZVX_FreeZVID(kX);
    EXPECT_EQ(r, 0);
    {
      std::lock_guard<std::mutex> g(p.lock);
      EXPECT_EQ(p.running, 0) << "a callback still runs after the call returned";
    }
    p.tornDown = true;
  } else {
    std::unique_lock<std::mutex> g(p.lock);
    // The call from inside returns at once, without waiting for its caller.
    ASSERT_TRUE(p.cv.wait_for(g, kBound, [&] { return p.insideReturned; }));
    EXPECT_EQ(p.insideResult, 0);
    ASSERT_TRUE(p.cv.wait_for(g, kBound, [&] { return p.running == 0; }));
    p.tornDown = true;
  }
  // What was queued behind the first callback must not reach the host now;
  // the old fault started one about a second after the return.
  server->Peer().Send(one);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(p.late.load(), 0);
  // The host frees its context; the library's unload follows in TearDown.
  p.context = 0;
  Zelvo4Shutdown();
  Zelvo4Startup();
  EXPECT_EQ(p.late.load(), 0);
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (Kind k : {Kind::Block, Kind::OsziBlock, Kind::StatusLine})
    for (Teardown t : {Teardown::Disconnect, Teardown::Free})
      for (From f : {From::Outside, From::Inside})
        for (int ms : {0, 300, 2000}) cases.push_back({k, t, f, ms});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CallbackTeardown, ::testing::ValuesIn(AllCases()), Name);

// --- Ends racing with a connect of the same index -------------------------------

// What a callback of the racing index does each time it runs: it ends an
// index, or makes one, which takes the library's locks.
enum class Ends { FreeOther, Create, DisconnectOwn };
enum class Racer { Free, Disconnect };

constexpr int32_t kOther = 9;

struct EndingProbe {
  Ends ends = Ends::FreeOther;
  std::atomic<int> calls{0};
};

int32_t EndingFct(const char*, int32_t, int32_t, void* data) {
  auto* p = static_cast<EndingProbe*>(data);
  ++p->calls;
  switch (p->ends) {
    case Ends::FreeOther:
      pub::ZVX_FreeZVID(kOther);
      break;
    case Ends::Create: {
      int32_t index = 0;
      pub::ZVX_CreateZVID(&index);
      break;
    }
    case Ends::DisconnectOwn:
      pub::ZVX_Disconnect(kX);
      break;
  }
  return 0;
}

struct RaceCase {
  Ends ends;
  Racer racer;
};

std::string RaceName(const ::testing::TestParamInfo<RaceCase>& info) {
  const char* ends[] = {"FreeOther", "Create", "DisconnectOwn"};
  return std::string("CallbackDoes") + ends[static_cast<int>(info.param.ends)] +
         (info.param.racer == Racer::Free ? "WhileFreed" : "WhileDisconnected");
}

class EndsRacingAConnect : public ::testing::TestWithParam<RaceCase> {};

// One host thread connects the index again and again while another frees or
// disconnects it, and the callbacks of each new connection end an index: a
// wait for a callback under one of the library's locks (the global lock of
// Free, the connect lock of both) would hold both threads and the callback
// for ever.
TEST_P(EndsRacingAConnect, NoThreadWaitsForEver) {
  // At least this many rounds, and on until a callback has run during the
  // race: whether a connect lives long enough for a block depends on the
  // machine's load, not on a count of rounds.
  constexpr int kRounds = 200;
  constexpr int kCallbacks = 1;
  const RaceCase c = GetParam();
  simctl::PtyServer server(*simctl::FindModel("pp4"), 1000.0);
  Zelvo4Startup();
  EndingProbe probe;
  probe.ends = c.ends;
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    const std::string block = simctl::PPMessageBlock("limit x");
    while (!stop.load()) {
      server.Peer().Send(block);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::atomic<int> connects{0};
  auto connecting = std::async(std::launch::async, [&] {
    const auto enough = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < kRounds || (probe.calls.load() < kCallbacks && std::chrono::steady_clock::now() < enough);
         ++i) {
      pub::ZVX_SetExtCallBackFct(kX, reinterpret_cast<void*>(&EndingFct), &probe);
      if (ConnectPP(kX, server.Path()) == 0) ++connects;
    }
    stop = true;
  });
  auto ending = std::async(std::launch::async, [&] {
    while (!stop.load()) {
      if (c.racer == Racer::Free) pub::ZVX_FreeZVID(kX);
      else pub::ZVX_Disconnect(kX);
      std::this_thread::yield();
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  if (connecting.wait_until(deadline) != std::future_status::ready ||
      ending.wait_until(deadline) != std::future_status::ready) {
    // The threads cannot be joined: the run ends here.
    std::fprintf(stderr, "the racing threads still wait after 120 s\n");
    std::abort();
  }
  sender.join();
  EXPECT_GT(connects.load(), 0);
  EXPECT_GT(probe.calls.load(), 0) << "no callback ran during the race";
  EXPECT_EQ(pub::ZVX_FreeZVID(kX), 0);
  Zelvo4Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Table, EndsRacingAConnect,
                         ::testing::Values(RaceCase{Ends::FreeOther, Racer::Free},
                                           RaceCase{Ends::Create, Racer::Free},
                                           RaceCase{Ends::DisconnectOwn, Racer::Free},
                                           RaceCase{Ends::DisconnectOwn, Racer::Disconnect}),
                         RaceName);

// --- A callback that connects its own index again ---------------------------------

// The first callback connects its index to another controller and then goes
// on with the host's own work; every later callback returns at once.
struct ReconnectProbe {
  std::string otherPort;
  std::mutex lock;
  std::condition_variable cv;
  int calls = 0;
  int running = 0;
  bool reconnected = false;
  int32_t reconnectResult = -99;
};

int32_t ReconnectingFct(const char*, int32_t, int32_t, void* data) {
  auto* p = static_cast<ReconnectProbe*>(data);
  {
    std::lock_guard<std::mutex> g(p->lock);
    if (p->calls++ > 0) return 0;
    ++p->running;
  }
  const int32_t r = ConnectPP(kX, p->otherPort);
  {
    std::lock_guard<std::mutex> g(p->lock);
    p->reconnected = true;
    p->reconnectResult = r;
  }
  p->cv.notify_all();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  {
    std::lock_guard<std::mutex> g(p->lock);
    --p->running;
  }
  p->cv.notify_all();
  return 0;
}

enum class End { Disconnect, Free, Connect };

class ReconnectedFromInside : public ::testing::TestWithParam<End> {};

// The callback of the first connection still runs after its own reconnect:
// the next end from outside waits for it, as for any callback of the index.
TEST_P(ReconnectedFromInside, TheNextEndFromOutsideWaitsForTheOldCallback) {
  simctl::PtyServer first(*simctl::FindModel("pp4"), 1000.0);
  simctl::PtyServer second(*simctl::FindModel("pp4"), 1000.0);
  Zelvo4Startup();
  ReconnectProbe p;
  p.otherPort = second.Path();
  ASSERT_EQ(ConnectPP(kX, first.Path()), 0);
  ASSERT_EQ(pub::ZVX_SetExtCallBackFct(kX, reinterpret_cast<void*>(&ReconnectingFct), &p), 0);
  first.Peer().Send(simctl::PPMessageBlock("limit x"));
  {
    std::unique_lock<std::mutex> g(p.lock);
    ASSERT_TRUE(p.cv.wait_for(g, kBound, [&] { return p.reconnected; }));
    EXPECT_EQ(p.reconnectResult, 0);
  }
  switch (GetParam()) {
    case End::Disconnect:
      EXPECT_EQ(pub::ZVX_Disconnect(kX), 0);
      break;
    case End::Free:
      EXPECT_EQ(pub::ZVX_FreeZVID(kX), 0);
      break;
    case End::Connect:
      ConnectPP(kX, first.Path());
      break;
  }
  {
    std::lock_guard<std::mutex> g(p.lock);
    EXPECT_EQ(p.running, 0) << "the old callback still runs after the call returned";
  }
  Zelvo4Shutdown();
}

std::string EndName(const ::testing::TestParamInfo<End>& info) {
  const char* names[] = {"Disconnect", "Free", "Connect"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Table, ReconnectedFromInside, ::testing::Values(End::Disconnect, End::Free, End::Connect),
                         EndName);

// --- Clearing or replacing the callback while it runs -----------------------------

enum class Change { Clear, Replace };

struct ChangeProbe {
  Change change = Change::Clear;
  From from = From::Outside;
  std::mutex lock;
  std::condition_variable cv;
  int calls = 0;
  int running = 0;
  bool insideReturned = false;
};

int32_t OtherFct(const char*, int32_t, int32_t, void*) { return 0; }

// Changes the index's callback to what the case says.
int32_t ChangeCallback(Change change) {
  return change == Change::Clear ? pub::ZVX_SetExtCallBackFct(kX, nullptr, nullptr)
                                 : pub::ZVX_SetExtCallBackFct(kX, reinterpret_cast<void*>(&OtherFct), nullptr);
}

int32_t ChangedFct(const char*, int32_t, int32_t, void* data) {
  auto* p = static_cast<ChangeProbe*>(data);
  {
    std::lock_guard<std::mutex> g(p->lock);
    if (p->calls++ > 0) return 0;
    ++p->running;
  }
  p->cv.notify_all();
  if (p->from == From::Inside) {
    ChangeCallback(p->change);
    std::lock_guard<std::mutex> g(p->lock);
    p->insideReturned = true;
  }
  // The host's own work, which a change from outside waits for.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  {
    std::lock_guard<std::mutex> g(p->lock);
    --p->running;
  }
  p->cv.notify_all();
  return 0;
}

struct ChangeCase {
  Change change;
  From from;
};

std::string ChangeName(const ::testing::TestParamInfo<ChangeCase>& info) {
  return std::string(info.param.change == Change::Clear ? "Clear" : "Replace") +
         (info.param.from == From::Outside ? "Outside" : "Inside");
}

class CallbackChanged : public ::testing::TestWithParam<ChangeCase> {};

// From outside the change returns once the callback that began before it has
// returned, so the host may free its data; from inside it returns at once.
TEST_P(CallbackChanged, FromOutsideReturnsAfterTheRunningCallbackFromInsideAtOnce) {
  const ChangeCase c = GetParam();
  simctl::PtyServer server(*simctl::FindModel("pp4"), 1000.0);
  Zelvo4Startup();
  ASSERT_EQ(ConnectPP(kX, server.Path()), 0);
  ChangeProbe p;
  p.change = c.change;
  p.from = c.from;
  ASSERT_EQ(pub::ZVX_SetExtCallBackFct(kX, reinterpret_cast<void*>(&ChangedFct), &p), 0);
  server.Peer().Send(simctl::PPMessageBlock("limit x"));
  std::unique_lock<std::mutex> g(p.lock);
  ASSERT_TRUE(p.cv.wait_for(g, kBound, [&] { return p.running > 0; }));
  if (c.from == From::Outside) {
    g.unlock();
    EXPECT_EQ(ChangeCallback(c.change), 0);
    g.lock();
    EXPECT_EQ(p.running, 0) << "the change returned while the callback still ran";
  } else {
    // Returned while its own callback still runs, and so did the callback.
    ASSERT_TRUE(p.cv.wait_for(g, kBound, [&] { return p.running == 0; }));
    EXPECT_TRUE(p.insideReturned);
  }
  g.unlock();
  EXPECT_EQ(pub::ZVX_Disconnect(kX), 0);
  Zelvo4Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Table, CallbackChanged,
                         ::testing::Values(ChangeCase{Change::Clear, From::Outside},
                                           ChangeCase{Change::Replace, From::Outside},
                                           ChangeCase{Change::Clear, From::Inside},
                                           ChangeCase{Change::Replace, From::Inside}),
                         ChangeName);

// A change made while the index connects, once the new connection's
// interface has taken the callback and before the connect has returned: the
// interface reports to the new callback at once.  The change comes from the
// process-messages procedure, which the connecting thread runs while it
// waits for the handshake (its replies come late, so it waits).
struct ConnectingProbe {
  simctl::PtyServer* server = nullptr;
  std::thread::id connecting;
  std::atomic<bool> changed{false};
  std::mutex lock;
  std::condition_variable cv;
  int oldCalls = 0;
  int newCalls = 0;
};
std::atomic<ConnectingProbe*> gConnecting{nullptr};

int32_t OldConnectingFct(const char*, int32_t, int32_t, void* data) {
  auto* p = static_cast<ConnectingProbe*>(data);
  std::lock_guard<std::mutex> g(p->lock);
  ++p->oldCalls;
  p->cv.notify_all();
  return 0;
}

// The library-wide callback, which the interface calls once the extended
// one is cleared.
void NewConnectingFct(const char*, int32_t, int32_t) {
  ConnectingProbe* p = gConnecting.load();
  if (!p) return;
  std::lock_guard<std::mutex> g(p->lock);
  ++p->newCalls;
  p->cv.notify_all();
}

void ChangeWhileConnecting() {
  ConnectingProbe* p = gConnecting.load();
  if (!p || p->changed.load() || std::this_thread::get_id() != p->connecting) return;
  // The interface has its callback once the controller has heard from it.
  if (p->server->TakeReceived().empty()) return;
  p->changed = true;
  pub::ZVX_SetExtCallBackFct(kX, nullptr, nullptr);
  p->server->Peer().Send(simctl::PPMessageBlock("limit x"));
  std::unique_lock<std::mutex> g(p->lock);
  p->cv.wait_for(g, kBound, [&] { return p->oldCalls + p->newCalls > 0; });
}

TEST(CallbackChangedWhileConnecting, TheNewConnectionReportsToTheNewCallback) {
  simctl::PeerFaults late;
  late.delayMs = 100;
  simctl::PtyServer server(*simctl::FindModel("pp4"), 1000.0, late);
  Zelvo4Startup();
  ConnectingProbe p;
  p.server = &server;
  p.connecting = std::this_thread::get_id();
  gConnecting = &p;
  ASSERT_EQ(pub::ZVX_SetExtCallBackFct(kX, reinterpret_cast<void*>(&OldConnectingFct), &p), 0);
  pub::ZVX_SetOsziCallBackFct(kX, reinterpret_cast<void*>(&NewConnectingFct));
  pub::ZVX_SetProcessMessagesProc(kX, reinterpret_cast<void*>(&ChangeWhileConnecting));
  EXPECT_EQ(ConnectPP(kX, server.Path()), 0);
  pub::ZVX_SetProcessMessagesProc(kX, nullptr);
  EXPECT_TRUE(p.changed.load());
  {
    std::unique_lock<std::mutex> g(p.lock);
    EXPECT_TRUE(p.cv.wait_for(g, kBound, [&] { return p.newCalls > 0; }));
    EXPECT_EQ(p.oldCalls, 0);
  }
  EXPECT_EQ(pub::ZVX_Disconnect(kX), 0);
  pub::ZVX_SetOsziCallBackFct(kX, nullptr);
  gConnecting = nullptr;
  Zelvo4Shutdown();
}

// --- Two indexes whose status-line callbacks read each other ----------------------

struct CrossProbe {
  int32_t other = 0;
  std::mutex lock;
  std::condition_variable cv;
  int done = 0;
  std::vector<int32_t> results;
  std::vector<int64_t> millis;
};

int32_t ReadOther(const char*, int32_t, int32_t kind, void* data) {
  auto* p = static_cast<CrossProbe*>(data);
  if (kind != kCallBackPosStatusLine) return 0;
  double x = 0, y = 0, z = 0, a = 0;
  const auto start = std::chrono::steady_clock::now();
  const int32_t r = pub::ZVX_GetPos(p->other, &x, &y, &z, &a);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::lock_guard<std::mutex> g(p->lock);
  p->results.push_back(r);
  p->millis.push_back(ms);
  ++p->done;
  p->cv.notify_all();
  return TIFACE_PP::kStatusLineTaken;
}

TEST(CallbackCalls, TwoIndexesWhoseStatusLineCallbacksReadEachOtherNeverDeadlock) {
  constexpr int32_t kA = 3, kB = 4;
  constexpr int kRounds = 25;
  simctl::PtyServer serverA(*simctl::FindModel("pp4"), 1000.0), serverB(*simctl::FindModel("pp4"), 1000.0);
  Zelvo4Startup();
  ASSERT_EQ(ConnectPP(kA, serverA.Path()), 0);
  ASSERT_EQ(ConnectPP(kB, serverB.Path()), 0);
  CrossProbe a, b;
  a.other = kB;
  b.other = kA;
  ASSERT_EQ(pub::ZVX_SetExtCallBackFct(kA, reinterpret_cast<void*>(&ReadOther), &a), 0);
  ASSERT_EQ(pub::ZVX_SetExtCallBackFct(kB, reinterpret_cast<void*>(&ReadOther), &b), 0);
  for (int i = 1; i <= kRounds; ++i) {
    serverA.Peer().Send("@@@@@\r");
    serverB.Peer().Send("@@@@@\r");
    for (CrossProbe* p : {&a, &b}) {
      std::unique_lock<std::mutex> g(p->lock);
      ASSERT_TRUE(p->cv.wait_for(g, kBound, [&] { return p->done >= i; })) << "round " << i;
    }
  }
  for (CrossProbe* p : {&a, &b}) {
    std::lock_guard<std::mutex> g(p->lock);
    for (size_t i = 0; i < p->results.size(); ++i) {
      EXPECT_EQ(p->results[i], 0) << i;
      // Bounded by the read time-out, not by the other line's callback.
      EXPECT_LT(p->millis[i], 10000) << i;
    }
  }
  // The teardown from outside while the callbacks may still be at work.
  EXPECT_EQ(pub::ZVX_FreeZVID(kA), 0);
  EXPECT_EQ(pub::ZVX_FreeZVID(kB), 0);
  Zelvo4Shutdown();
}

// --- The function and its data ------------------------------------------------------

struct PairProbe {
  std::atomic<int> calls{0};
  std::atomic<int> mismatches{0};
};
PairProbe gPairs;
int gDataA = 1, gDataB = 2;

int32_t FctA(const char*, int32_t, int32_t, void* data) {
  ++gPairs.calls;
  if (data != &gDataA) ++gPairs.mismatches;
  return 0;
}
int32_t FctB(const char*, int32_t, int32_t, void* data) {
  ++gPairs.calls;
  if (data != &gDataB) ++gPairs.mismatches;
  return 0;
}

TEST(CallbackCalls, AFunctionIsAlwaysCalledWithItsOwnData) {
  simctl::PtyServer server(*simctl::FindModel("pp4"), 1000.0);
  Zelvo4Startup();
  ASSERT_EQ(ConnectPP(kX, server.Path()), 0);
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const std::string block = simctl::PPMessageBlock("m");
    while (!stop.load()) server.Peer().Send(block + block + block + block);
  });
  // Re-registered as fast as the host can, until enough blocks have met it.
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  for (int i = 0; gPairs.calls.load() < 2000 && std::chrono::steady_clock::now() < deadline; ++i) {
    if (i % 2 == 0) pub::ZVX_SetExtCallBackFct(kX, reinterpret_cast<void*>(&FctA), &gDataA);
    else pub::ZVX_SetExtCallBackFct(kX, reinterpret_cast<void*>(&FctB), &gDataB);
  }
  stop = true;
  flood.join();
  EXPECT_EQ(pub::ZVX_Disconnect(kX), 0);
  EXPECT_GE(gPairs.calls.load(), 2000);
  EXPECT_EQ(gPairs.mismatches.load(), 0);
  Zelvo4Shutdown();
}

}  // namespace host_callbacks_test
