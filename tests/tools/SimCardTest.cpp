// Interface type 6 against the simulated PCI card on its shared-memory file:
// the connect handshake, a controller object that moves, reads the card's
// words and hears its inputs change, a bounded disconnect, the model rows
// of the card and the Corvale controller, and the card program itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>

#include "api/Zelvo4U.h"
#include "api/ZelvoControl.h"
#include "commandsets/St_CvlIpr.h"
#include "commandsets/St_ZlvPCI.h"
#include "execution/ZVConnect.h"
#include "execution/ZVProtocol.h"
#include "interfaces/if_PCI64t.h"
#include "support/ChildProcess.h"
#include "support/ExpectRaises.h"
#include "support/FaultyFileSystem.h"
#include "support/OtherUser.h"
#include "support/PciCard.h"
#include "support/RecordingConnectHost.h"
#include "support/RogueCard.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ScriptedInterface.h"
#include "tools/SimCard.h"

namespace pub {
#include "Zelvo64.h"
}

namespace {

using Host = testsupport::RecordingConnectHost;
using testsupport::ExpectRaises;

TZV_ControlInitPar CardRecord(uint32_t card) {
  TZV_ControlInitPar par;
  std::memset(static_cast<void*>(&par), 0, sizeof(par));
  par.Size = kControlInitParSize;
  par.InterfaceType = 6;
  par.CardIndex = static_cast<int32_t>(card);
  return par;
}

TEST(PciCardConnect, Type6ReachesTheSimulatedCardThroughItsSharedMemory) {
  simcard::CardServer card(*simctl::FindModel("zp4"), 1000);
  const uint32_t n = testsupport::UniqueCardNumber();
  ASSERT_TRUE(card.Start(n)) << std::strerror(errno);
  Host host;
  TZV_ControlInitPar par = CardRecord(n);
  TZVConnected dev = ZVConnectDevice(host, par);
  ASSERT_TRUE(dev) << par.ErrorCode << "\n" << host.Lines();
  EXPECT_EQ(par.VersionStr.Get(), "Vers:ZP4 1.20\r");
  EXPECT_EQ(par.Axes, 4);
  EXPECT_EQ(par.ControlType, 2);
  EXPECT_EQ(par.NewCmds, -1);
  EXPECT_EQ(par.Encoder, 3);
  EXPECT_NE(dynamic_cast<TSt_ZelvoPCI*>(dev.Strg.get()), nullptr);
  EXPECT_NE(dynamic_cast<TIFACE_PCI64T*>(dev.Iface.get()), nullptr);
  const std::string call = "ConnectSimple(6, \"\", " + std::to_string(n) + ", false);";
  EXPECT_EQ(host.calls, std::vector<std::string>{call});
  EXPECT_EQ(host.results, std::vector<std::string>{"ConnectSimple(6, \"\", 0, false);"});
  const auto commands = card.Firmware().TakeCommands();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 4),
            (std::vector<std::string>{"!intcom 1\r", "?ver\r", "?ver\r", "?det\r"}));

  // The command set moves the card's controller and reads its words.
  dev.Strg->PosAbs(MakeDV4(1, 2, 3, 4), true);
  const TDV4 pos = dev.Strg->GetPos();
  EXPECT_EQ(pos.x, 1);
  EXPECT_EQ(pos.r, 4);
  card.Firmware().SetDigitalInputs(0x0030);
  ASSERT_TRUE(card.Firmware().Sync());
  EXPECT_EQ(dev.Strg->GetEingaenge(), 0x0030);
  dev.Strg->SetDigitalOutputs(0x0201);
  ASSERT_TRUE(card.Firmware().Sync());
  EXPECT_EQ(card.Firmware().DigitalOutputs(), 0x0201);
  EXPECT_EQ(card.Firmware().ProtocolFaults(), 0);
}

// No card, also where a file sits at the name the card's memory once had,
// whoever made it: the start fails with the interface's text.
TEST(PciCardConnect, NoCardThereFailsTheStartWithTheInterfacesText) {
  for (bool planted : {false, true}) {
    SCOPED_TRACE(planted ? "a file planted at the old name" : "nothing there");
    const uint32_t n = testsupport::UniqueCardNumber();
    const std::string file = "/dev/shm/ZelvoPci" + std::to_string(n);
    if (planted) {
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      ASSERT_EQ(::ftruncate(fd, 4096), 0);
      ::fchmod(fd, 0666);
      if (::geteuid() == 0) {
        ASSERT_EQ(::fchown(fd, testsupport::kOtherUser, testsupport::kOtherUser), 0);
      }
      ::close(fd);
    }
    Host host;
    TZV_ControlInitPar par = CardRecord(n);
    EXPECT_FALSE(ZVConnectDevice(host, par));
    EXPECT_EQ(par.ErrorCode, kZvErrIfaceStart);
    EXPECT_NE(host.Lines().find("Fehler: Can't connect to ZelvoPci" + std::to_string(n) + " !! (EInitIFACE)"),
              std::string::npos)
        << host.Lines();
    if (planted) ::unlink(file.c_str());
  }
}

// A card the host did not make for itself, or whose side could shrink its
// memory, is refused at the start, and the protocol says why.
TEST(PciCardConnect, CardsTheHostMayNotTrustAreRefusedWithTheReason) {
  struct Row {
    const char* what;
    testsupport::RogueCard::Options options;
    const char* reason;
  } rows[] = {
      {"this user's card that could shrink", {false, false}, pci64text::kUnsealedCard},
      {"another user's card", {true, true}, pci64text::kNotOwnCard},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.options.otherUser && ::geteuid() != 0) {
      std::cout << "[ note ] " << r.what << ": needs root to run a card as another user\n";
      continue;
    }
    // The user's own runtime folder; another user's card can only have been
    // planted there.
    testsupport::TempDir dir;
    testsupport::ScopedEnv env;
    env.Set("XDG_RUNTIME_DIR", dir.path().c_str());
    const uint32_t n = testsupport::UniqueCardNumber();
    testsupport::RogueCard rogue(platform::CardSocketPath(n, false), r.options);
    ASSERT_TRUE(rogue.Ready());
    Host host;
    TZV_ControlInitPar par = CardRecord(n);
    EXPECT_FALSE(ZVConnectDevice(host, par));
    EXPECT_EQ(par.ErrorCode, kZvErrIfaceStart);
    const std::string text = "Can't connect to ZelvoPci" + std::to_string(n) + " !!" + r.reason;
    EXPECT_NE(host.Lines().find(text), std::string::npos) << host.Lines();
  }
}

TEST(PciCardConnect, ModelRowsOfTheCardAndTheCorvaleController) {
  struct Case {
    const char* ver;
    const char* det;
    int32_t axes, controlType, tvrOutputs;
    bool pci;
  } cases[] = {
      {"Vers:ZP4 1.20\r", "0\r", 4, 2, 0, true},
      {"Vers:ZP3 1.20\r", "32768\r", 3, 2, 2, true},  // bit 15: two TVR outputs
      {"Vers:CV3 1.10\r", "0\r", 3, 4, 0, false},
      {"Vers:CV2 1.10\r", "32768\r", 2, 4, 3, false},
  };
  for (const Case& c : cases) {
    Host host;
    TZV_ControlInitPar par{};
    par.InterfaceType = 1;
    auto factory = [&](const TZV_ControlInitPar&, TZelvoGer*) {
      auto s = std::make_unique<testsupport::ScriptedInterface>();
      s->OnSend("?ver\r", {c.ver});
      s->OnSend("?det\r", {c.det});
      return s;
    };
    TZVConnected dev = ZVConnectDevice(host, par, factory);
    ASSERT_TRUE(dev) << c.ver;
    EXPECT_EQ(par.Axes, c.axes) << c.ver;
    EXPECT_EQ(par.ControlType, c.controlType) << c.ver;
    EXPECT_EQ(dev.Strg->AnzOutAchsen, c.tvrOutputs) << c.ver;
    if (c.pci) {
      EXPECT_NE(dynamic_cast<TSt_ZelvoPCI*>(dev.Strg.get()), nullptr) << c.ver;
    } else {
      EXPECT_NE(dynamic_cast<Tst_CorvaleIpr*>(dev.Strg.get()), nullptr) << c.ver;
      EXPECT_EQ(dev.Strg->StrgTyp, TStrgTyp::CORVALE);
    }
  }
}

struct InputsSeen {
  std::mutex lock;
  std::vector<std::string> data;
  platform::Event arrived{platform::Event::Mode::AutoReset};
  static int32_t Fn(const char* d, int32_t len, int32_t kind, void* self) {
    auto* me = static_cast<InputsSeen*>(self);
    if (kind != kCallBackDigitalInputs) return 0;
    std::lock_guard<std::mutex> g(me->lock);
    me->data.emplace_back(d, static_cast<size_t>(len));
    me->arrived.Set();
    return 0;
  }
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& s : data)
          if (s == text) return true;
      }
      arrived.Wait(10);
    }
    return false;
  }
};

TEST(PciCardControl, InputChangesReachTheHostAndADisconnectEndsAWaitingMove) {
  InputsSeen seen;  // outlives the controller and its threads
  simcard::CardServer card(*simctl::FindModel("zp4"), 0.001);  // a move that never ends
  const uint32_t n = testsupport::UniqueCardNumber();
  ASSERT_TRUE(card.Start(n));
  TZelvoControl ctl(nullptr);
  ctl.SetExtCallBackFct(reinterpret_cast<void*>(&InputsSeen::Fn), &seen);
  TZV_ControlInitPar par = CardRecord(n);
  ctl.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);

  // The command thread reads the inputs every 20 ms, the watch reports them.
  card.Firmware().SetDigitalInputs(0x0003);
  EXPECT_TRUE(seen.WaitFor("0 1100000000000000"));
  card.Firmware().SetDigitalInputs(0x8000);
  EXPECT_TRUE(seen.WaitFor("0 0000000000000001"));
  int32_t inputs = 0;
  EXPECT_EQ(ctl.GetDigitalInputs(inputs), 0);
  EXPECT_EQ(inputs, 0x8000);
  EXPECT_EQ(ctl.SetDigitalOutput(4, true), 0);
  ASSERT_TRUE(card.Firmware().Sync());
  EXPECT_EQ(card.Firmware().DigitalOutputs(), 0x0010);

  auto moving = std::async(std::launch::async, [&] { return ctl.MoveAbs(MakeDV4(100, 0, 0, 0), true); });
  // Once the move line is on the card, the move waits for its status line.
  for (int i = 0; i < 1000; ++i) {
    bool sent = false;
    for (const auto& c : card.Firmware().TakeCommands()) sent = sent || c.rfind("!moa", 0) == 0;
    if (sent) break;
    ASSERT_TRUE(card.Firmware().Sync());
  }
  ctl.Disconnect();
  EXPECT_EQ(moving.get(), kZvErrAborted);
  EXPECT_EQ(ctl.GetDigitalInputs(inputs), kZvErrNotConnected);
  // The card is free for the next host at once.
  TIFACE_PCI64T next(nullptr);
  next.Init("", n);
}

// ---- the runtime folder of the card's socket and lock

namespace fs = std::filesystem;

// How another user can have spoiled the user's runtime folder: made it first
// (only root can act for another user here), or it is open to everybody.
struct Spoiled {
  const char* what;
  bool otherUser;
};
constexpr Spoiled kSpoiled[] = {{"made first by another user", true}, {"open to everybody", false}};

bool Skipped(const Spoiled& s) {
  if (!s.otherUser || ::geteuid() == 0) return false;
  std::cout << "[ note ] " << s.what << ": needs root to act for another user\n";
  return true;
}

void Spoil(const fs::path& folder, const Spoiled& s) {
  if (s.otherUser) {
    ASSERT_EQ(::chown(folder.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
  } else {
    fs::permissions(folder, fs::perms::all);
  }
}

// No $XDG_RUNTIME_DIR (cron, services): the fallback in a cache folder of
// the test's own.
struct NoRuntimeDir {
  NoRuntimeDir() {
    env.Set("XDG_RUNTIME_DIR", nullptr);
    env.Set("XDG_CACHE_HOME", (dir / "cache").c_str());
  }
  testsupport::TempDir dir;
  testsupport::ScopedEnv env;
};

// The fallback folder, made and then spoiled as s says.
void SpoilFallback(const Spoiled& s, std::string& folder) {
  folder = platform::PrivateRuntimeFolder(true);
  ASSERT_FALSE(folder.empty());
  Spoil(folder, s);
}

// A folder the card cannot use stops the card and the host, and the host's
// text names the folder and why instead of a card in use.
TEST(PciCardFolder, AFolderThatCannotBeUsedIsNamedNotTakenForACardInUse) {
  for (const Spoiled& s : kSpoiled) {
    SCOPED_TRACE(s.what);
    if (Skipped(s)) continue;
    NoRuntimeDir fixture;
    std::string folder;
    ASSERT_NO_FATAL_FAILURE(SpoilFallback(s, folder));
    std::string why;
    ASSERT_EQ(platform::PrivateRuntimeFolder(true, &why), "");
    const uint32_t n = testsupport::UniqueCardNumber();
    simcard::CardServer card(*simctl::FindModel("zp4"), 1000);
    EXPECT_FALSE(card.Start(n));
    EXPECT_EQ(errno, EPERM);
    Host host;
    TZV_ControlInitPar par = CardRecord(n);
    EXPECT_FALSE(ZVConnectDevice(host, par));
    EXPECT_EQ(par.ErrorCode, kZvErrIfaceStart);
    const std::string text =
        "Fehler: Failed to create mutex for ZelvoPci" + std::to_string(n) + " !! (" + why + ") (EInitIFACE)";
    EXPECT_NE(host.Lines().find(text), std::string::npos) << host.Lines();
  }
}

// A $XDG_RUNTIME_DIR that is not the user's own, or that others may enter,
// is passed over: the card serves in the fallback and the host finds it.
TEST(PciCardFolder, ARuntimeDirThatIsNotTheUsersOwnIsPassedOver) {
  for (const Spoiled& s : kSpoiled) {
    SCOPED_TRACE(s.what);
    if (Skipped(s)) continue;
    NoRuntimeDir fixture;
    const fs::path run = fixture.dir / "run";
    fs::create_directory(run);
    fs::permissions(run, fs::perms::owner_all);
    Spoil(run, s);
    fixture.env.Set("XDG_RUNTIME_DIR", run.c_str());
    simcard::CardServer card(*simctl::FindModel("zp4"), 1000);
    const uint32_t n = testsupport::UniqueCardNumber();
    ASSERT_TRUE(card.Start(n)) << std::strerror(errno);
    EXPECT_EQ(fs::path(card.Path()).parent_path().parent_path(), fixture.dir / "cache");
    TIFACE_PCI64T iface(nullptr);
    iface.Init("", n);
    EXPECT_EQ(card.Firmware().TakeCommands(), (std::vector<std::string>{"!intcom 1\r", "?ver\r"}));
  }
}

// A pseudo-terminal's other side stands in for a real driver's device node:
// the file system shows it at the card's device path, and the driver's
// requests are served by an in-process card.
class DeviceNode : public testsupport::FaultyFileSystem {
 public:
  explicit DeviceNode(uint32_t card) : devicePath_(platform::CardCharDevicePath(card)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
  }
  ~DeviceNode() override {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& Path() const { return path_; }
  int StatPath(const char* path, struct stat* st, bool followLink) override {
    if (path == devicePath_) return FaultyFileSystem::StatPath(path_.c_str(), st, followLink);
    return FaultyFileSystem::StatPath(path, st, followLink);
  }
  // The driver's requests, served from the card's memory.
  static platform::CardRequest Driver(platform::MemoryCard& card) {
    std::shared_ptr<platform::CardDevice> mem = card.OpenHost();
    return [mem](int, unsigned long code, platform::CardDeviceBuffer& buf) {
      bool ok = false;
      if (code == platform::kCardRequestRead) ok = mem->Read(buf.index, {buf.data, buf.byteCount});
      if (code == platform::kCardRequestWrite) ok = mem->Write(buf.index, {buf.data, buf.byteCount});
      if (code == platform::kCardRequestWaitInterrupt) {
        const auto r = mem->WaitForInterrupt(buf.timeout);
        ok = r == platform::CardDevice::WaitResult::Interrupt;
        if (r == platform::CardDevice::WaitResult::TimedOut) {
          errno = ETIMEDOUT;
          return -1;
        }
      }
      if (ok) return 0;
      errno = EIO;
      return -1;
    };
  }

 private:
  std::string devicePath_;
  int master_ = -1;
  std::string path_;
};

// A real driver's device is locked on itself: it needs no runtime folder,
// whatever became of that, and a second host still meets the lock.
TEST(PciCardFolder, ARealDeviceNeedsNoRuntimeFolder) {
  for (const Spoiled& s : kSpoiled) {
    SCOPED_TRACE(s.what);
    if (Skipped(s)) continue;
    NoRuntimeDir fixture;
    std::string folder;
    ASSERT_NO_FATAL_FAILURE(SpoilFallback(s, folder));
    const uint32_t n = testsupport::UniqueCardNumber();
    testsupport::MemoryPciCard card;
    card.Start();
    DeviceNode node(n);
    ASSERT_FALSE(node.Path().empty());
    platform::ScopedFileSystem shown(node);
    ASSERT_TRUE(platform::CardHasDriverDevice(n));
    auto opener = [&](uint32_t, platform::CardOpenResult& r) {
      return platform::OpenCharCardDevice(node.Path(), r, DeviceNode::Driver(card.Memory()));
    };
    TIFACE_PCI64T first(nullptr, opener);
    first.Init("", n);
    EXPECT_EQ(card.Firmware().TakeCommands(), (std::vector<std::string>{"!intcom 1\r", "?ver\r"}));
    TIFACE_PCI64T second(nullptr, opener);
    testsupport::ExpectRaises<EInitIFACE>([&] { second.Init("", n); },
                                          "Failed to create mutex for ZelvoPci" + std::to_string(n) +
                                              " !! (Card is in use. Maybe by an other application?)");
    EXPECT_FALSE(fs::exists(fs::path(folder) / ("ZelvoPci" + std::to_string(n) + ".lock")));
  }
}

// A wait on a card that has gone ends with the read error, and the waits
// here run for 20 s first: their own time-out would give another text.
constexpr uint32_t kWaitBoundMs = 20000;

// What a card interface is waiting for when its card goes.
struct GoneWait {
  const char* what;
  std::function<void(TIFACE_PCI64T&)> begin;
  std::function<void(TIFACE_PCI64T&)> wait;
};

const GoneWait kGoneWaits[] = {
    {"a waited move",
     [](TIFACE_PCI64T& i) {
       i.InitWaitPosCmd();
       i.WriteString("!moa 100 0 0 0\r", true);
     },
     [](TIFACE_PCI64T& i) {
       std::string s;
       i.WaitForPosCmd(s);
     }},
    // A line the card answers with nothing: the read waits on.
    {"a query's read", [](TIFACE_PCI64T& i) { i.WriteString("!intcom 1\r", false); },
     [](TIFACE_PCI64T& i) {
       std::string s;
       i.ReadString(s);
     }},
};

// Runs the wait, lets the card go meanwhile and checks that the wait and the
// calls after it fail with the interface's errors.
void ExpectWaitEndsWhenTheCardGoes(TIFACE_PCI64T& iface, const GoneWait& w, const std::function<void()>& go) {
  iface.ReadWaitTimeRS232 = kWaitBoundMs;
  w.begin(iface);
  auto waiting = std::async(std::launch::async, [&] { w.wait(iface); });
  go();
  ExpectRaises<EReadIFACE>([&] { waiting.get(); }, pcitext::kReadError);
  ExpectRaises<EWriteIFACE>([&] { iface.WriteString("?ver\r", false); }, pcitext::kWriteError);
  std::string s;
  ExpectRaises<EReadIFACE>([&] { iface.ReadString(s); }, pcitext::kReadError);
  ExpectRaises<EReadIFACE>([&] { iface.ReadDigitalInputs(); }, pcitext::kReadError);
}

// A new interface on the card number reaches the card that serves it now.
void ExpectTheNextHostIsAnswered(uint32_t n) {
  TIFACE_PCI64T next(nullptr);
  next.Init("", n);
  next.ReadWaitTimeRS232 = kWaitBoundMs;
  next.WriteString("?ver\r", false);
  std::string answer;
  next.ReadString(answer);
  EXPECT_EQ(answer, "Vers:ZP4 1.20\r");
}

// The card's side ends its connection with the host, as when its program
// dies, while the host waits; the card serves on, and the next host has it.
TEST(PciCardGone, CardThatHangsUpEndsTheWaitOnItAndLaterCalls) {
  simcard::CardServer card(*simctl::FindModel("zp4"), 0.001);  // a move that never ends
  const uint32_t n = testsupport::UniqueCardNumber();
  ASSERT_TRUE(card.Start(n));
  for (const GoneWait& w : kGoneWaits) {
    SCOPED_TRACE(w.what);
    TIFACE_PCI64T iface(nullptr);
    iface.Init("", n);
    ExpectWaitEndsWhenTheCardGoes(iface, w, [&] { card.HangUp(); });
  }
  ExpectTheNextHostIsAnswered(n);
}

// Through the exports: the card goes during a waited move, which ends with
// the read error; a call after it fails at its write, without waiting for an
// answer; a connect reaches the next card on the number.
TEST(PciCardGone, WaitedMoveThroughTheExportsEndsAndTheNextConnectWorks) {
  Zelvo4Startup();
  struct Shutdown {
    ~Shutdown() { Zelvo4Shutdown(); }
  } shutdown;
  constexpr int32_t kIndex = 3;
  const uint32_t n = testsupport::UniqueCardNumber();
  auto card = std::make_unique<simcard::CardServer>(*simctl::FindModel("zp4"), 0.001);
  ASSERT_TRUE(card->Start(n));
  pub::TZV_ControlInitPar par;
  std::memset(static_cast<void*>(&par), 0, sizeof(par));
  par.Size = sizeof(par);
  par.InterfaceType = 6;
  par.CardIndex = static_cast<int32_t>(n);
  ASSERT_EQ(pub::ZVX_ConnectEx(kIndex, &par), 0);
  ASSERT_EQ(int32_t{par.ErrorCode}, 0);  // a copy: the record is packed

  auto moving = std::async(std::launch::async, [] { return pub::ZVX_MoveAbs(kIndex, 100, 0, 0, 0, 1); });
  bool sent = false;
  for (int i = 0; i < 1000 && !sent; ++i) {
    for (const auto& c : card->Firmware().TakeCommands()) sent = sent || c.rfind("!moa", 0) == 0;
    if (!sent) {
      ASSERT_TRUE(card->Firmware().Sync());
    }
  }
  ASSERT_TRUE(sent);
  card.reset();  // the card's program ends
  // The move's own time-out is far longer than this bound: a move still
  // waiting after it is freed, and the test fails.
  if (moving.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    pub::ZVX_FreeZVID(kIndex);
    moving.get();
    FAIL() << "the waited move went on after its card had gone";
  }
  EXPECT_EQ(moving.get(), kZvErrRead);
  double x = 0, y = 0, z = 0, a = 0;
  EXPECT_EQ(pub::ZVX_GetPos(kIndex, &x, &y, &z, &a), kZvErrWrite);

  card = std::make_unique<simcard::CardServer>(*simctl::FindModel("zp4"), 1000);
  ASSERT_TRUE(card->Start(n));
  par.ErrorCode = 0;
  ASSERT_EQ(pub::ZVX_ConnectEx(kIndex, &par), 0);
  EXPECT_EQ(pub::ZVX_GetPos(kIndex, &x, &y, &z, &a), 0);
  EXPECT_EQ(pub::ZVX_FreeZVID(kIndex), 0);
}

#ifdef ZELVO_SIMCARD_PROGRAM
// The card program killed while its host waits: the wait ends at once with
// the read error and later calls fail at once; the next program on the
// number serves the next host.
TEST(SimCardProgram, KilledProgramEndsTheWaitOnItsCard) {
  const uint32_t n = testsupport::UniqueCardNumber();
  const std::vector<std::string> args = {ZELVO_SIMCARD_PROGRAM, "--card", std::to_string(n), "--speed", "0.001"};
  for (const GoneWait& w : kGoneWaits) {
    SCOPED_TRACE(w.what);
    testsupport::ChildProcess program(args, {});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.ReadLine().has_value());
    TIFACE_PCI64T iface(nullptr);
    iface.Init("", n);
    ExpectWaitEndsWhenTheCardGoes(iface, w, [&] { program.Kill(SIGKILL); });
    EXPECT_EQ(program.Wait(), std::optional<int>(128 + SIGKILL));
  }
  testsupport::ChildProcess program(args, {});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadLine().has_value());
  ExpectTheNextHostIsAnswered(n);
}

// The card program serves a card number from a process of its own until it
// is told to stop, and removes its socket then.
TEST(SimCardProgram, ServesACardNumberUntilStopped) {
  const uint32_t n = testsupport::UniqueCardNumber();
  const std::string card = std::to_string(n);
  testsupport::ChildProcess program({ZELVO_SIMCARD_PROGRAM, "--card", card, "--model", "zp3"}, {});
  ASSERT_TRUE(program.Started());
  // The program prints its file's path once it serves.
  const std::string line = program.ReadLine().value_or("");
  EXPECT_EQ(line, platform::CardSocketPath(n, false));

  {
    TIFACE_PCI64T iface(nullptr);
    iface.Init("", n);
    iface.ReadWaitTimeRS232 = 10000;
    iface.WriteString("?ver\r", false);
    std::string answer;
    iface.ReadString(answer);
    EXPECT_EQ(answer, "Vers:ZP3 1.20\r");
  }
  program.Kill(SIGTERM);
  EXPECT_EQ(program.Wait(), std::optional<int>(0));
  EXPECT_NE(::access(line.c_str(), F_OK), 0);
}

// A card that cannot serve says why: the folder it was refused, or a socket
// path deeper than a socket address holds (never cut).
TEST(SimCardProgram, SaysWhyItCannotServe) {
  NoRuntimeDir fixture;
  const uint32_t n = testsupport::UniqueCardNumber();
  auto firstLine = [&] {
    // Its complaint on standard error is read as its output.
    testsupport::ChildProcess program(
        {"/bin/sh", "-c", "exec \"$0\" --card \"$1\" 2>&1", ZELVO_SIMCARD_PROGRAM, std::to_string(n)}, {});
    EXPECT_TRUE(program.Started());
    const std::string line = program.ReadLine().value_or("");
    EXPECT_EQ(program.Wait(), std::optional<int>(1)) << line;
    return line;
  };
  const fs::path cache = fixture.dir / "cache";
  fs::create_directory(cache);
  fs::permissions(cache, fs::perms::all);
  std::string why;
  ASSERT_EQ(platform::PrivateRuntimeFolder(true, &why), "");
  EXPECT_EQ(firstLine(),
            "zelvo_simcard: cannot serve card " + std::to_string(n) + ": no private folder for its socket: " + why);

  fs::path deep = fixture.dir / std::string(60, 'd');
  deep /= std::string(60, 'd');
  fs::create_directories(deep);
  fixture.env.Set("XDG_CACHE_HOME", deep.c_str());
  const std::string path = platform::CardSocketPath(n, true);
  ASSERT_GT(path.size(), platform::kMaxSocketPathBytes);
  const std::string line = firstLine();
  EXPECT_EQ(line.rfind("zelvo_simcard: cannot serve card " + std::to_string(n) + " at " + path + ": the path is " +
                           std::to_string(path.size()) + " bytes, longer than the 107 a socket address holds",
                       0),
            0u)
      << line;
}
#endif

}  // namespace
