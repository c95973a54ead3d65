/*
 * Drives the protocol window TProt against real files in a temporary directory and compares the
 * window's state and the exact file bytes. Most settings tests follow one path: put a file in
 * place, call LoadFormSettings, change the window, call SaveParam, then read the folder again. The
 * folder overrides, the administrator answer and the DefaultHeadless object are shared by the
 * whole process, so the fixture sets and clears them around every test. DefaultHeadless supplies
 * messages, window order and save dialog answers, while a scoped FaultyFileSystem counts file
 * operations or makes them fail.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "execution/IsUserAdmin.h"
#include "execution/Protu.h"
#include "platform/FileSystem.h"
#include "platform/ui/Headless.h"
#include "support/FaultyFileSystem.h"
#include "support/Planted.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::DefaultHeadless;
using testsupport::FaultyFileSystem;
using testsupport::PlantKind;
using testsupport::Planted;
using testsupport::PlantName;
using testsupport::TempDir;

// A protocol window with its own common data folder and host program folder.
class ProtWindow : public testing::Test {
 protected:
  // prot is a member and so already constructed when this runs; the folders set here reach it
  // through the later LoadFormSettings call.
  void SetUp() override {
    DefaultHeadless().ResetForTest();
    SetProtFoldersForTest((root / "common").string(), (root / "host").string());
    fs::create_directories(root / "common");
    fs::create_directories(root / "host");
    SetIsUserAdminForTest(true);
  }
  // Runs before prot is destroyed. Without it the overrides would carry over into the next test of
  // the process.
  void TearDown() override {
    SetProtFoldersForTest(std::nullopt, std::nullopt);
    SetIsUserAdminForTest(std::nullopt);
    DefaultHeadless().ResetForTest();
  }
  std::string Common(const char* name) const { return (root / "common" / name).string(); }

  // Declared before prot, so the directory still exists while prot is being destroyed.
  TempDir root;
  TProt prot;
};

TEST_F(ProtWindow, MissingSettingsGiveDesignSizeAtOrigin) {
  prot.LoadFormSettings("");
  EXPECT_TRUE(prot.Initialized);
  // A missing position key loads as 0, while a missing size key keeps the design size of 316 by
  // 418. The design position is different: Left is 269 as long as no load has succeeded.
  EXPECT_EQ(prot.Left(), 0);
  EXPECT_EQ(prot.Top(), 0);
  EXPECT_EQ(prot.Width(), 316);
  EXPECT_EQ(prot.Height(), 418);
  EXPECT_FALSE(prot.FStayOnTop);
  EXPECT_TRUE(prot.FAutoScroll);
  EXPECT_TRUE(prot.tbtn_AutoScroll.Down());
  EXPECT_FALSE(fs::exists(Common("Zelvo4Prot.ini")));  // reading creates nothing
}

// One settings line and the bounds it must lead to. The other three placement keys are absent from
// the file, so they show their defaults of 0, 0, 316 and 418.
struct PlacementCase {
  const char* key;
  const char* value;
  int left, top, width, height;
};

class ProtPlacement : public ProtWindow, public testing::WithParamInterface<PlacementCase> {};

TEST_P(ProtPlacement, IsCappedAsTheScreenAndMinimumSizesSay) {
  const auto& c = GetParam();
  std::string content = std::string("[Zelvo4Prot]\r\n") + c.key + "=" + c.value + "\r\n";
  root.Write("common/Zelvo4Prot.ini", content);
  prot.LoadFormSettings("");
  EXPECT_EQ(prot.Left(), c.left);
  EXPECT_EQ(prot.Top(), c.top);
  EXPECT_EQ(prot.Width(), c.width);
  EXPECT_EQ(prot.Height(), c.height);
}

// Width has a floor of 250 and height one of 150: -3 becomes 250 and 100 becomes 150, while 251
// and 151 pass unchanged. Positions are capped from above, 5000 giving 1900 for X and 1060 for Y,
// but -50 is kept. Text that is not a number counts as 0. Keys repeat in the list, so the index is
// added to keep the test names unique.
INSTANTIATE_TEST_SUITE_P(
    Keys, ProtPlacement,
    testing::Values(PlacementCase{"WindowWidth", "250", 0, 0, 250, 418},
                    PlacementCase{"WindowWidth", "251", 0, 0, 251, 418},
                    PlacementCase{"WindowWidth", "-3", 0, 0, 250, 418},
                    PlacementCase{"WindowHeight", "100", 0, 0, 316, 150},
                    PlacementCase{"WindowHeight", "151", 0, 0, 316, 151},
                    PlacementCase{"WindowX", "5000", 1900, 0, 316, 418},
                    PlacementCase{"WindowX", "-50", -50, 0, 316, 418},
                    PlacementCase{"WindowY", "5000", 0, 1060, 316, 418},
                    PlacementCase{"WindowX", "junk", 0, 0, 316, 418}),
    [](const auto& info) { return std::string(info.param.key) + "_" + std::to_string(info.index); });

TEST_F(ProtWindow, SwitchesAreRead) {
  root.Write("common/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nStayOnTop=1\r\nAutoScroll=0\r\n");
  prot.LoadFormSettings("");
  EXPECT_TRUE(prot.FStayOnTop);
  EXPECT_TRUE(prot.tbtn_StayOnTop.Down());
  // Loading must also apply the switch to the window itself, not just set the field and the
  // button.
  EXPECT_EQ(prot.GetBand(), platform::ui::Band::TopMost);
  EXPECT_FALSE(prot.FAutoScroll);
  EXPECT_FALSE(prot.tbtn_AutoScroll.Down());
}

// Which file the settings go to, by administrator answer and work folder.
struct FileCase {
  // The administrator answer picks the file name and workFolder picks the directory; the two are
  // independent, hence four cases.
  bool admin;
  bool workFolder;
  const char* file;
};

class ProtSettingsFile : public ProtWindow, public testing::WithParamInterface<FileCase> {};

TEST_P(ProtSettingsFile, IsChosenByTheAdministratorTest) {
  const auto& c = GetParam();
  SetIsUserAdminForTest(c.admin);
  // Nothing here creates work/deeper, so the window has to make both missing levels itself.
  const fs::path folder = c.workFolder ? root / "work/deeper" : root / "common";
  prot.LoadFormSettings(c.workFolder ? folder.string() : "");
  prot.SetBounds({10, 20, 300, 200});
  prot.SaveParam();
  // For a new file the order of the keys and the CRLF line ends are part of the expectation.
  EXPECT_EQ(TempDir::Read(folder / c.file),
            "[Zelvo4Prot]\r\nStayOnTop=0\r\nAutoScroll=1\r\nWindowX=10\r\nWindowY=20\r\n"
            "WindowWidth=300\r\nWindowHeight=200\r\n");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  // One entry means that neither the other file name nor a temporary file was left in the folder.
  EXPECT_EQ(files, 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProtSettingsFile,
                         testing::Values(FileCase{true, false, "Zelvo4Prot.ini"},
                                         FileCase{false, false, "Zelvo4ProtUSER.ini"},
                                         FileCase{true, true, "Zelvo4Prot.ini"},
                                         FileCase{false, true, "Zelvo4ProtUSER.ini"}),
                         [](const auto& info) {
                           return std::string(info.param.admin ? "Admin" : "User") +
                                  (info.param.workFolder ? "InWorkFolder" : "InCommonFolder");
                         });

TEST_F(ProtWindow, SettingsSurviveASaveAndLoad) {
  prot.LoadFormSettings("");
  prot.SetBounds({100, 120, 400, 300});
  // The defaults are stay-on-top off and auto-scroll on. One click on each button flips both, so a
  // reload that merely fell back to defaults would be noticed.
  prot.tbtn_StayOnTop.Click();
  prot.tbtn_AutoScroll.Click();
  prot.SaveParam();
  // A second window has to take its values from the disk, not from the first window's memory.
  TProt again;
  again.LoadFormSettings("");
  EXPECT_EQ(again.Left(), 100);
  EXPECT_EQ(again.Top(), 120);
  EXPECT_EQ(again.Width(), 400);
  EXPECT_EQ(again.Height(), 300);
  EXPECT_TRUE(again.FStayOnTop);
  EXPECT_FALSE(again.FAutoScroll);
}

// With no file in the common folder, the one beside the host program is moved there unchanged
// before the settings are read, so its WindowX of 33 already counts in this load.
TEST_F(ProtWindow, OldSettingsBesideTheHostProgramMoveOnce) {
  root.Write("host/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nWindowX=33\r\n");
  prot.LoadFormSettings("");
  EXPECT_EQ(prot.Left(), 33);
  EXPECT_FALSE(fs::exists(root / "host/Zelvo4Prot.ini"));
  EXPECT_EQ(TempDir::Read(Common("Zelvo4Prot.ini")), "[Zelvo4Prot]\r\nWindowX=33\r\n");
}

TEST_F(ProtWindow, OldSettingsAreMovedEvenForAUserWhoReadsHisOwnFile) {
  SetIsUserAdminForTest(false);
  root.Write("host/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nWindowX=33\r\n");
  prot.LoadFormSettings("");
  EXPECT_EQ(prot.Left(), 0);  // the user's own file does not exist yet
  EXPECT_FALSE(fs::exists(root / "host/Zelvo4Prot.ini"));
  // The move keeps the name Zelvo4Prot.ini, but a user without administrator rights reads
  // Zelvo4ProtUSER.ini. That is why Left is 0 and not 33.
  EXPECT_TRUE(fs::exists(Common("Zelvo4Prot.ini")));
}

// When both files exist the common one wins, giving 44, and the move is skipped so that neither
// file is overwritten or lost.
TEST_F(ProtWindow, SettingsInBothPlacesAreNotTouched) {
  root.Write("host/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nWindowX=33\r\n");
  root.Write("common/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nWindowX=44\r\n");
  prot.LoadFormSettings("");
  EXPECT_EQ(prot.Left(), 44);
  EXPECT_EQ(TempDir::Read(root / "host/Zelvo4Prot.ini"), "[Zelvo4Prot]\r\nWindowX=33\r\n");
  EXPECT_EQ(TempDir::Read(Common("Zelvo4Prot.ini")), "[Zelvo4Prot]\r\nWindowX=44\r\n");
}

TEST_F(ProtWindow, LinkedOldSettingsAreNotMoved) {
  const auto elsewhere = root.Write("elsewhere.ini", "[Zelvo4Prot]\r\nWindowX=33\r\n");
  // A symbolic link at the old name is neither followed nor moved: its 33 does not reach the
  // window and the link stays in place.
  fs::create_symlink(elsewhere, root / "host/Zelvo4Prot.ini");
  prot.LoadFormSettings("");
  EXPECT_EQ(prot.Left(), 0);
  EXPECT_TRUE(fs::is_symlink(root / "host/Zelvo4Prot.ini"));
  EXPECT_FALSE(fs::exists(Common("Zelvo4Prot.ini")));
}

TEST_F(ProtWindow, WorkFolderThatCannotBeMadeLeavesSettingsUnloaded) {
  root.Write("afile", "x");
  // afile is a regular file, so no directory can be created beneath it, whatever rights the test
  // runs with.
  const std::string bad = (root / "afile/sub").string();
  try {
    prot.LoadFormSettings(bad);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // The error text quotes the folder with a slash added at its end.
    EXPECT_NE(std::string(e.what()).find(" \"" + bad + "/\""), std::string::npos) << e.what();
  }
  EXPECT_FALSE(prot.Initialized);
  EXPECT_EQ(prot.FIni, nullptr);
  EXPECT_EQ(prot.Left(), 269);  // design placement kept
}

// The first SaveParam uses up what the load prepared. A later call writes nothing, even though the
// bounds have changed since.
TEST_F(ProtWindow, SettingsAreSavedOnlyOncePerLoad) {
  prot.LoadFormSettings("");
  prot.SaveParam();
  // With the file gone, a second write would show as a new file.
  fs::remove(Common("Zelvo4Prot.ini"));
  prot.SetBounds({1, 2, 300, 300});
  prot.SaveParam();
  EXPECT_FALSE(fs::exists(Common("Zelvo4Prot.ini")));
}

TEST_F(ProtWindow, FailedSaveIsReportedAndClosesTheFile) {
  prot.LoadFormSettings("");
  // Made after the load, so that loading succeeds and the save is what fails.
  fs::create_directories(Common("Zelvo4Prot.ini"));  // a folder where the file should be
  std::vector<std::string> routed;
  prot.OnMessage = [&](const std::string& s) { routed.push_back(s); };
  prot.SaveParam();
  const std::string text = "Unable to save settings. Please check your permissions.";
  EXPECT_EQ(DefaultHeadless().TakeMessages(), std::vector<std::string>{text});
  // The same text goes to the message display and to the OnMessage handler.
  EXPECT_EQ(routed, std::vector<std::string>{text});
  EXPECT_EQ(prot.FIni, nullptr);
}

// The limit is tested before a line is appended. At 20000 lines the next one still fits, giving
// 20001; the one after that finds more than 20000, empties the list and stands there alone.
TEST_F(ProtWindow, ListIsEmptiedOnlyAfterMoreThan20000Lines) {
  for (int i = 0; i < 20000; ++i) prot.Add("l");
  prot.Add("20001st");
  EXPECT_EQ(prot.lbx_Protokoll.Count(), 20001);
  prot.Add("next");
  ASSERT_EQ(prot.lbx_Protokoll.Count(), 1);
  EXPECT_EQ(prot.lbx_Protokoll.Lines()[0], "next");
}

TEST_F(ProtWindow, AutoScrollDecidesWhetherTheViewFollows) {
  const int rows = prot.lbx_Protokoll.VisibleRows();
  for (int i = 0; i < rows + 5; ++i) prot.Add("x");
  // With rows + 5 lines, the last page starts at index 5. After auto-scroll is switched off one
  // more line would move that to 6, but the view stays at 5.
  EXPECT_EQ(prot.lbx_Protokoll.TopIndex(), 5);
  prot.tbtn_AutoScroll.Click();  // off
  EXPECT_FALSE(prot.FAutoScroll);
  prot.Add("y");
  EXPECT_EQ(prot.lbx_Protokoll.TopIndex(), 5);
}

TEST_F(ProtWindow, SavesItsLinesToTheChosenFile) {
  TempDir dir;
  prot.Add("12:00:00.000 ?pos");
  // The two UTF-8 bytes C3 A4 come out as the single byte E4, so the log is saved in a one-byte
  // encoding.
  prot.Add("12:00:00.010 <- 1 2 3 \xC3\xA4");
  // The answer has no extension; the window's default one is added, which makes the file p.txt.
  DefaultHeadless().SetSaveAnswer([&](const auto&) { return std::optional((dir / "p").string()); });
  prot.tbtn_SaveLogList.Click();
  EXPECT_EQ(TempDir::Read(dir / "p.txt"), "12:00:00.000 ?pos\r\n12:00:00.010 <- 1 2 3 \xE4\r\n");
  EXPECT_EQ(DefaultHeadless().SaveRequests().at(0).fileName, "prot.txt");
  prot.tbtn_ClearList.Click();
  EXPECT_EQ(prot.lbx_Protokoll.Count(), 0);
}

TEST_F(ProtWindow, StayOnTopChangesTheWindowBandWithoutActivation) {
  platform::ui::Form other("other", {0, 0, 10, 10});
  other.Show();
  other.BringToFront();
  prot.Show();
  prot.SetStayOnTop(true);
  EXPECT_EQ(DefaultHeadless().WindowOrder().front(), &prot);
  EXPECT_TRUE(other.Active());
  other.BringToFront();  // a normal window cannot rise above a top-most one
  EXPECT_EQ(DefaultHeadless().WindowOrder().front(), &prot);
  prot.SetStayOnTop(false);
  EXPECT_EQ(prot.GetBand(), platform::ui::Band::Normal);
  // Leaving the top-most band puts the window at the front of the normal ones, still without
  // taking activation from the other form.
  EXPECT_EQ(DefaultHeadless().WindowOrder().front(), &prot);
  EXPECT_TRUE(other.Active());
}

TEST_F(ProtWindow, CloseBoxOnlyHides) {
  prot.Show();
  prot.Close();
  EXPECT_FALSE(prot.Visible());
}

constexpr const char* kSavedSettings =
    "[Zelvo4Prot]\r\nStayOnTop=0\r\nAutoScroll=1\r\nWindowX=10\r\nWindowY=20\r\n"
    "WindowWidth=300\r\nWindowHeight=200\r\n";

TEST_F(ProtWindow, SettingsAreReadOnceAndSavedInOneReplacement) {
  root.Write("common/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nWindowX=5\r\n");
  FaultyFileSystem counting;
  // Declared after counting, so the replacement ends before the object it refers to is destroyed.
  platform::ScopedFileSystem use(counting);
  prot.LoadFormSettings("");
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Open), 1);
  prot.SetBounds({10, 20, 300, 200});
  prot.SaveParam();
  // A key already in the file keeps its place, so WindowX stays first with its new value; the
  // missing keys follow in the usual order.
  EXPECT_EQ(TempDir::Read(Common("Zelvo4Prot.ini")),
            "[Zelvo4Prot]\r\nWindowX=10\r\nStayOnTop=0\r\nAutoScroll=1\r\nWindowY=20\r\n"
            "WindowWidth=300\r\nWindowHeight=200\r\n");
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Rename), 1);
}

// The file already holds exactly what the window would save, so the save must end without a write,
// a rename or a message.
TEST_F(ProtWindow, UnchangedSettingsAreNotWritten) {
  root.Write("common/Zelvo4Prot.ini", kSavedSettings);
  FaultyFileSystem counting;
  platform::ScopedFileSystem use(counting);
  prot.LoadFormSettings("");
  prot.SaveParam();
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Rename), 0);
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Write), 0);
  EXPECT_TRUE(DefaultHeadless().TakeMessages().empty());
  EXPECT_EQ(TempDir::Read(Common("Zelvo4Prot.ini")), kSavedSettings);
}

// A save the system refuses, for any user: the old file stays whole.
TEST_F(ProtWindow, FailedSaveLeavesTheOldSettingsWhole) {
  for (auto [op, error] : {std::pair{FaultyFileSystem::Op::Write, ENOSPC}, std::pair{FaultyFileSystem::Op::Rename, EACCES},
                           std::pair{FaultyFileSystem::Op::Sync, EIO}}) {
    root.Write("common/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nWindowX=5\r\n");
    // A new window for each round, because a window saves once per load.
    TProt window;
    window.LoadFormSettings("");
    window.SetBounds({10, 20, 300, 200});
    FaultyFileSystem faulty;
    faulty.FailAt(op, 1, error, true);
    {
      // The fault covers the save alone; the load before it and the checks after it use the normal
      // file system.
      platform::ScopedFileSystem use(faulty);
      window.SaveParam();
    }
    EXPECT_EQ(DefaultHeadless().TakeMessages(),
              std::vector<std::string>{"Unable to save settings. Please check your permissions."});
    EXPECT_EQ(TempDir::Read(Common("Zelvo4Prot.ini")), "[Zelvo4Prot]\r\nWindowX=5\r\n");
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "common")) ++files;
    // The failed attempt must also remove its temporary file.
    EXPECT_EQ(files, 1);
  }
}

TEST_F(ProtWindow, NothingPlantedAtTheSettingsNameIsReadWrittenOrWaitedFor) {
  for (PlantKind kind : testsupport::kAllPlantKinds) {
    TempDir work;
    // Declared after work, so the planted entry is destroyed before the directory that holds it.
    Planted planted(kind, work / "Zelvo4Prot.ini");
    TProt window;
    window.LoadFormSettings(work.path().string());
    // 0 rather than the design position shows that the load went through with defaults instead of
    // failing.
    EXPECT_EQ(window.Left(), 0) << PlantName(kind);
    window.SaveParam();
    // Taking the messages empties the queue, so every round must produce exactly one, from its
    // refused save.
    EXPECT_EQ(DefaultHeadless().TakeMessages().size(), 1u) << PlantName(kind);
    EXPECT_TRUE(planted.Untouched()) << PlantName(kind);
  }
}

TEST_F(ProtWindow, NothingPlantedBesideTheHostProgramIsMoved) {
  for (PlantKind kind : testsupport::kAllPlantKinds) {
    TempDir host;
    SetProtFoldersForTest((root / "common").string(), host.path().string());
    Planted planted(kind, host / "Zelvo4Prot.ini");
    TProt window;
    window.LoadFormSettings("");
    EXPECT_TRUE(planted.Untouched()) << PlantName(kind);
    // symlink_status does not follow links, so even a dangling link in the common folder would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Common("Zelvo4Prot.ini")))) << PlantName(kind);
  }
}

TEST_F(ProtWindow, AFailedMoveOfOldSettingsLeavesThemBesideTheHostProgram) {
  root.Write("host/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nWindowX=33\r\n");
  FaultyFileSystem faulty;
  faulty.FailAt(FaultyFileSystem::Op::Write, 1, ENOSPC, true);
  {
    platform::ScopedFileSystem use(faulty);
    prot.LoadFormSettings("");
  }
  // A failed move does not fail the load. The old file must stay whole and no partial copy may
  // remain in the common folder.
  EXPECT_TRUE(prot.Initialized);
  EXPECT_EQ(TempDir::Read(root / "host/Zelvo4Prot.ini"), "[Zelvo4Prot]\r\nWindowX=33\r\n");
  EXPECT_TRUE(fs::is_empty(root / "common"));
}

}  // namespace
