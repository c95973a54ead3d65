// The configuration exports: the defaults a new controller index starts
// from, the host's usual way to connect with them, and the results of
// loading and saving a configuration file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "platform/FileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "tools/SimController.h"

namespace {

using namespace pub;
using testsupport::TempDir;

// Runs the configuration exports on a library that is started before each test and shut down after
// it. The record tests take a record from an index, change it, hand it back, and then read it
// again or connect with it. The file tests save and load through an index inside a temporary
// folder, and judge both the returned number and what the folder holds afterwards. A simulated
// controller and a file system with planned failures stand in for the hardware and the full disk.
class ConfigExports : public ::testing::Test {
 protected:
  void SetUp() override { Zelvo4Startup(); }
  void TearDown() override { Zelvo4Shutdown(); }
};

TEST_F(ConfigExports, ANewIndexCarriesTheDefaults) {
  // Both rounds use index 3, so round 1 would read a VMax of 5 instead of 40 if the free left the
  // old object's values behind.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first use" : "used again after it was freed");
    TZV_ControlInitPar init;
    ASSERT_EQ(ZVX_GetCtrlInitPar(3, &init), 0);
    // The unary plus makes a promoted copy, so the macro's reference parameter binds to a
    // temporary; a reference cannot bind to a field of a packed record.
    EXPECT_EQ(+init.Size, 174);
    EXPECT_EQ(+init.InterfaceType, 5);
    EXPECT_EQ(std::string(init.ComName.Chars, init.ComName.Length), "COM1");
    EXPECT_EQ(+init.BaudRate, 9600);

    TZV_ControlPars pars;
    ASSERT_EQ(ZVX_GetCtrlPars(3, &pars), 0);
    EXPECT_EQ(+pars.Size, 1221);
    for (const TZV_AxisPar& a : pars.AxisPars) {
      EXPECT_EQ(+a.Size, 217);
      EXPECT_EQ(+a.VMax, 40.0);
      EXPECT_EQ(+a.AMax, 20.0);
    }
    TZV_CalibPar calib;
    ASSERT_EQ(ZVX_GetCalibPar(3, &calib), 0);
    EXPECT_EQ(+calib.Size, 116);

    // Changed, then freed: the next use starts from the defaults again.
    pars.AxisPars[1].VMax = 5;
    // Size still holds the 1221 the get wrote. A set with another size also answers 0 but stores
    // nothing, which would make the second round prove nothing.
    ASSERT_EQ(ZVX_SetCtrlPars(3, &pars), 0);
    ASSERT_EQ(ZVX_FreeZVID(3), 0);
  }
}

// The host takes the record, names its port, hands it back and connects;
// the velocity it then sets is held only to the default maximum.
TEST_F(ConfigExports, TheHostsUsualConnectWorksFromTheDefaults) {
  simctl::PtyServer server(*simctl::FindModel("zv4"), 1000.0);
  TZV_ControlInitPar init;
  ASSERT_EQ(ZVX_GetCtrlInitPar(2, &init), 0);
  init.InterfaceType = 1;
  init.ComName.Length = static_cast<uint8_t>(server.Path().size());
  std::memcpy(init.ComName.Chars, server.Path().data(), server.Path().size());
  // The connect below takes no record, so the changed one has to be stored in the index first.
  ASSERT_EQ(ZVX_SetCtrlInitPar(2, &init), 0);
  ASSERT_EQ(ZVX_Connect(2), 0);
  ASSERT_TRUE(server.Sync());
  // Drops what the connect itself sent. The Sync before it matters: a late connect line would
  // otherwise turn up in the comparison below.
  server.TakeReceived();

  EXPECT_EQ(ZVX_SetVelSingleAxis(2, 2, 10.0), 0);
  EXPECT_EQ(ZVX_SetAccelSingleAxis(2, 1, 50.0), 0);
  ASSERT_TRUE(server.Sync());
  // Axis 2 is y and axis 1 is x. The velocity 10 lies below the default maximum of 40 and goes out
  // as given, while the acceleration 50 is cut to the default 20.
  EXPECT_EQ(server.TakeReceived(), (std::vector<std::string>{"!vel y 10", "!accel x 20"}));
  EXPECT_EQ(ZVX_Disconnect(2), 0);
}

TEST_F(ConfigExports, LoadAndSaveAnswerZeroOrMinusOne) {
  TempDir dir;
  const std::string good = (dir / "stage.ini").string();
  const std::string missingFolder = (dir / "none" / "stage.ini").string();
  const std::string folder = dir.path().string();
  const std::u16string wide = u"Tisch-\u03A9.ini";
  const std::u16string wideName = std::filesystem::path(dir.path()).u16string() + u"/" + wide;
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t result;
  };
  // The rows run in order and depend on it: the first save creates the stage.ini that the load
  // after it reads, and the wide pair works the same way. A missing file or name is no error for a
  // load, but a missing name is one for a save.
  const Case cases[] = {
      {"save", [&] { return ZVX_SaveConfig(1, good.c_str()); }, 0},
      {"load", [&] { return ZVX_LoadConfig(1, good.c_str()); }, 0},
      {"load of no file", [&] { return ZVX_LoadConfig(1, (dir / "absent.ini").c_str()); }, 0},
      {"load of no name", [&] { return ZVX_LoadConfig(1, nullptr); }, 0},
      {"load of a folder", [&] { return ZVX_LoadConfig(1, folder.c_str()); }, -1},
      {"save into no folder", [&] { return ZVX_SaveConfig(1, missingFolder.c_str()); }, -1},
      {"save without a name", [&] { return ZVX_SaveConfig(1, nullptr); }, -1},
      {"wide save", [&] { return ZVX_SaveConfigW(1, wideName.c_str()); }, 0},
      {"wide load", [&] { return ZVX_LoadConfigW(1, wideName.c_str()); }, 0},
      {"wide save without a name", [&] { return ZVX_SaveConfigW(1, nullptr); }, -1},
      {"index 0", [&] { return ZVX_LoadConfig(0, good.c_str()); }, -1},
      {"index 33", [&] { return ZVX_SaveConfig(33, good.c_str()); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.result);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "stage.ini"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / std::filesystem::path(wide)));
}

// A name may take all 255 bytes a folder entry allows: the save still works,
// keeps the old file as the backup wherever the backup's longer name fits,
// and leaves nothing else behind.
TEST_F(ConfigExports, ASaveTakesTheLongestNamesAndBacksThemUp) {
  const std::string kOld = "[Zelvo]\r\nInterfaceType=1\r\n";
  // The backup's name is four bytes longer than the file's, since "_bak.ini" replaces ".ini". At
  // length 251 it has 255 bytes and still fits; from 252 on no backup is expected.
  for (size_t length = 240; length <= 255; ++length) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string stem(length - 4, 'k');
    const auto file = dir.Write(stem + ".ini", kOld);
    const std::string backup = stem + "_bak.ini";
    const bool backupFits = backup.size() <= 255;

    EXPECT_EQ(ZVX_SaveConfig(1, file.c_str()), 0);
    EXPECT_NE(TempDir::Read(file), kOld);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{stem + ".ini"};
    if (backupFits) expected.push_back(backup);
    std::sort(expected.begin(), expected.end());
    // The whole listing is compared, so a leftover temporary file fails the test too. Both sides
    // are sorted because a directory iterator gives no fixed order.
    EXPECT_EQ(left, expected);
    if (backupFits) {
      EXPECT_EQ(TempDir::Read(dir / backup), kOld);
    }
  }
}

TEST_F(ConfigExports, ASaveThatCannotWriteAnswersMinusOneAndLeavesTheFile) {
  TempDir dir;
  const std::string file = dir.Write("stage.ini", "[Zelvo]\r\nInterfaceType=1\r\n").string();
  testsupport::FaultyFileSystem files;
  // Declared after files, so it is destroyed first and the faulty file system outlives its use.
  platform::ScopedFileSystem scoped(files);
  files.FailAt(testsupport::FaultyFileSystem::Op::Write, 1, ENOSPC, true);
  EXPECT_EQ(ZVX_SaveConfig(1, file.c_str()), -1);
  // Compared byte for byte: a save that emptied the target before its first write would answer -1
  // as well, but fail here.
  EXPECT_EQ(TempDir::Read(file), "[Zelvo]\r\nInterfaceType=1\r\n");
}

}  // namespace
