// A connect with a record of its own against a configuration loaded into the
// same index by another thread: each connect uses exactly the record it was
// given, and the port the configuration names is never opened by it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "platform/Event.h"
#include "platform/SerialPort.h"
#include "support/TempDir.h"
#include "tools/SimController.h"

namespace {

using namespace pub;
using testsupport::TempDir;

// Generous bound of every wait in this test.
constexpr uint32_t kBoundMs = 20000;

class ConnectRecord : public ::testing::Test {
 protected:
  void SetUp() override { Zelvo4Startup(); }
  void TearDown() override { Zelvo4Shutdown(); }
};

// A serial line that no connect of the test names: the test holds both of
// its sides and reads whatever reaches it.
class WatchedLine {
 public:
  WatchedLine() { open_ = platform::OpenRawPseudoTerminal(master_, slave_, path_); }
  ~WatchedLine() {
    if (open_) {
      ::close(master_);
      ::close(slave_);
    }
  }
  WatchedLine(const WatchedLine&) = delete;
  WatchedLine& operator=(const WatchedLine&) = delete;
  bool Open() const { return open_; }
  const std::string& Path() const { return path_; }
  // Everything written to the line since the last call.
  std::string Received() {
    std::string got;
    char buf[256];
    for (;;) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return got;
      }
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  bool open_ = false;
};

std::string Text(const TZV_ShortString32& s) { return std::string(s.Chars, s.Length); }

void SetText(TZV_ShortString32& s, const std::string& text) {
  ASSERT_LE(text.size(), sizeof s.Chars) << text;
  s.Length = static_cast<uint8_t>(text.size());
  std::memcpy(s.Chars, text.data(), text.size());
}

TZV_ControlInitPar Zeroed() {
  TZV_ControlInitPar par;
  std::memset(static_cast<void*>(&par), 0, sizeof par);
  par.Size = 174;
  return par;
}

// The fields a host fills in, as one text for messages and comparisons.
std::string Inputs(const TZV_ControlInitPar& p) {
  return "type " + std::to_string(p.InterfaceType) + " \"" + Text(p.ComName) + "\" baud " + std::to_string(p.BaudRate) +
         " io " + std::to_string(p.IOAddress) + " card " + std::to_string(p.CardIndex) + " prot " +
         std::to_string(p.ShowProt) + " list " + std::to_string(p.ShowCmdList) + " demo " + std::to_string(p.DemoMode);
}

// One connect: empty when it connected as asked, else what went wrong (a
// wrong result, a record not its own, another controller than it named).
using ConnectRound = std::function<std::string()>;

struct Failures {
  std::mutex lock;
  std::vector<std::string> seen;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(s);
  }
  bool Any() {
    std::lock_guard<std::mutex> g(lock);
    return !seen.empty();
  }
};

// Every connect form that brings a record of its own, in one thread, while a
// second thread loads a configuration naming the watched line into the same
// index, over and over.
TEST_F(ConnectRecord, AConfigurationLoadedMeanwhileNeverChangesTheConnectsRecord) {
  TempDir dir;
  WatchedLine watched;
  ASSERT_TRUE(watched.Open());
  simctl::PtyServer server(*simctl::FindModel("zv4"), 1000.0);
  // Both lines' names fit the record's 32 bytes.
  ASSERT_LE(watched.Path().size(), 32u);
  ASSERT_LE(server.Path().size(), 32u);
  const std::string config = dir.Write("stage.ini", "[Zelvo]\r\nInterfaceType=1\r\nComName=" + watched.Path() +
                                                        "\r\nBaudRate=9600\r\n[Options]\r\nDemo=0\r\n")
                                 .string();
  TZV_ControlInitPar loaded = Zeroed();
  loaded.InterfaceType = 1;
  SetText(loaded.ComName, watched.Path());
  loaded.BaudRate = 9600;
  loaded.IOAddress = 832;

  // The demo record names a port that does not exist: demo mode opens none.
  const std::string nowhere = "zelvo-no-such-port";
  TZV_ControlInitPar demo = Zeroed();
  demo.InterfaceType = 1;
  SetText(demo.ComName, nowhere);
  demo.BaudRate = 19200;
  demo.ShowCmdList = 7;
  demo.DemoMode = -1;

  struct Form {
    const char* name;
    int rounds;
    ConnectRound round;
    // The inputs the stored record holds after this form's connect.
    TZV_ControlInitPar stored;
  };
  TZV_ControlInitPar simple = Zeroed();
  simple.InterfaceType = 1;
  SetText(simple.ComName, server.Path());
  simple.BaudRate = 9600;
  const Form forms[] = {
      {"ZVX_ConnectEx in demo mode", 3000,
       [&]() -> std::string {
         TZV_ControlInitPar par = demo;
         const int32_t r = ZVX_ConnectEx(1, &par);
         if (r != 0 || par.ErrorCode != 0) return "result " + std::to_string(r) + ", " + Inputs(par);
         if (Inputs(par) != Inputs(demo)) return "connected with " + Inputs(par);
         if (par.ControlType != 2 || par.Axes != 4 || par.NewCmds != -1) return "not the demo controller";
         return {};
       },
       demo},
      {"ZVX_ConnectExW in demo mode", 1000,
       [&]() -> std::string {
         TZV_ControlInitParW par;
         std::memset(static_cast<void*>(&par), 0, sizeof par);
         par.Size = 268;
         par.InterfaceType = 1;
         for (size_t i = 0; i < nowhere.size(); ++i) par.ComName[i] = static_cast<char16_t>(nowhere[i]);
         par.BaudRate = 19200;
         par.ShowCmdList = 7;
         par.DemoMode = -1;
         const int32_t r = ZVX_ConnectExW(1, &par);
         if (r != 0 || par.ErrorCode != 0) return "result " + std::to_string(r);
         if (par.ControlType != 2 || par.Axes != 4 || par.NewCmds != -1) return "not the demo controller";
         return {};
       },
       demo},
      {"ZVX_ConnectSimple to a simulated controller", 150,
       [&]() -> std::string {
         const int32_t r = ZVX_ConnectSimple(1, 1, server.Path().c_str(), 9600, 0);
         if (r != 0) return "result " + std::to_string(r);
         char version[80] = {};
         if (ZVX_GetVersionStr(1, version, 79) != 0 || std::string(version).find("ZV4") == std::string::npos)
           return std::string("not the simulated controller: ") + version;
         return {};
       },
       simple},
  };

  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    Failures bad;
    std::atomic<bool> done{false};
    platform::Event loading{platform::Event::Mode::ManualReset};
    std::thread loader([&] {
      while (!done.load()) {
        if (ZVX_LoadConfig(1, config.c_str()) != 0) bad.Add("load failed");
        loading.Set();
        // Whatever ran last, the stored inputs are one record's whole.
        TZV_ControlInitPar stored;
        ZVX_GetCtrlInitPar(1, &stored);
        if (Inputs(stored) != Inputs(loaded) && Inputs(stored) != Inputs(form.stored))
          bad.Add("stored " + Inputs(stored));
      }
    });
    std::thread connector([&] {
      if (!loading.Wait(kBoundMs)) bad.Add("no load");
      for (int round = 0; round < form.rounds && !bad.Any(); ++round) {
        if (std::string why = form.round(); !why.empty()) bad.Add("round " + std::to_string(round) + ": " + why);
      }
      done = true;
    });
    connector.join();
    loader.join();
    EXPECT_EQ(ZVX_Disconnect(1), 0);
    EXPECT_TRUE(bad.seen.empty()) << ::testing::PrintToString(bad.seen);
    EXPECT_EQ(watched.Received(), "") << "the configuration's port was written to";
  }
}

}  // namespace
