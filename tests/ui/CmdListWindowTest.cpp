/*
 * Drives the command list form with no display behind it. Tests add lines or click the form's own
 * buttons, then look at the list box, the files on disk and the messages and dialog requests the
 * headless back end recorded. That back end is a single shared object, so the fixture resets it on
 * both sides of each test. A save runs to its end inside Click, which is why the dialog's answer
 * must be set before the click and the results can be read right after it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "execution/CmdListFrm.h"
#include "platform/FileSystem.h"
#include "platform/ui/Headless.h"
#include "support/FaultyFileSystem.h"
#include "support/Planted.h"
#include "support/TempDir.h"

namespace {

using platform::ui::DefaultHeadless;
using testsupport::TempDir;

class CmdListWindow : public testing::Test {
 protected:
  void SetUp() override { DefaultHeadless().ResetForTest(); }
  void TearDown() override { DefaultHeadless().ResetForTest(); }
  // The save dialog answers with this name.
  void AnswerSave(std::string name) {
    // The name is captured by value because the callback runs later, during the click, when the
    // parameter of AnswerSave is already gone.
    DefaultHeadless().SetSaveAnswer([name](const auto&) { return std::optional<std::string>(name); });
  }
  TCmdListForm form;
};

TEST_F(CmdListWindow, StartsHiddenEmptyWithDesignTexts) {
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(form.lbx_Protokoll.Count(), 0);
  EXPECT_EQ(form.Caption(), "Zelvo API Befehlsliste");
  EXPECT_EQ(form.btn_Clear.Caption(), "Alles löschen");
  EXPECT_EQ(form.btn_InDateiSpeichern.Caption(), "In Datei speichern...");
  EXPECT_EQ(form.Left(), 613);
  EXPECT_EQ(form.Top(), 292);
}

TEST_F(CmdListWindow, ListIsEmptiedOnlyAfterMoreThan5000Lines) {
  // The bound is checked before a line goes in. The 5001st Add still finds 5000 lines and keeps
  // them; the next one finds 5001, empties the list and then adds its own line, which leaves 1.
  for (int i = 0; i < 5001; ++i) form.Add("l" + std::to_string(i));
  EXPECT_EQ(form.lbx_Protokoll.Count(), 5001);
  form.Add("next");
  ASSERT_EQ(form.lbx_Protokoll.Count(), 1);
  EXPECT_EQ(form.lbx_Protokoll.Lines()[0], "next");
}

TEST_F(CmdListWindow, ViewFollowsNewLinesWithinItsRange) {
  const int rows = form.lbx_Protokoll.VisibleRows();
  for (int i = 0; i < rows + 10; ++i) form.Add("x");
  // The last full page of rows + 10 lines starts at index 10, whatever number of rows the window
  // shows.
  EXPECT_EQ(form.lbx_Protokoll.TopIndex(), 10);
  form.lbx_Protokoll.SetTopIndex(0);  // the user scrolls up
  form.Add("y");
  // A new line moves the view one row on from where the user left it, here from 0 to 1, and not to
  // the end at 11.
  EXPECT_EQ(form.lbx_Protokoll.TopIndex(), 1);
}

TEST_F(CmdListWindow, SavesExactBytesInTheEightBitCodePage) {
  TempDir dir;
  form.Add("GetPos(); --> 1.5");
  form.Add("Größe 5 €");
  AnswerSave((dir / "out.txt").string());
  form.btn_InDateiSpeichern.Click();
  // In this code page ö is F6, ß is DF and € is 80, one byte each. The literal is split after \xDF
  // because the following "e" is a hex digit and would be read as part of the escape.
  EXPECT_EQ(TempDir::Read(dir / "out.txt"), "GetPos(); --> 1.5\r\nGr\xF6\xDF" "e 5 \x80\r\n");
  EXPECT_EQ(form.lbx_Protokoll.Count(), 2);
  const auto asked = DefaultHeadless().SaveRequests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].fileName, "zelvocmd.txt");
  EXPECT_EQ(asked[0].filter, "*.txt|*.txt");
  EXPECT_EQ(asked[0].title, "Zelvo API Befehlsliste speichern");
}

TEST_F(CmdListWindow, EmptyWindowSavesEmptyFile) {
  TempDir dir;
  // Old content is put there first, so that an empty file afterwards proves the save replaced it
  // and did not just skip an empty list.
  dir.Write("out.txt", "old content");
  AnswerSave((dir / "out.txt").string());
  form.btn_InDateiSpeichern.Click();
  EXPECT_TRUE(std::filesystem::exists(dir / "out.txt"));
  EXPECT_EQ(TempDir::Read(dir / "out.txt"), "");
}

TEST_F(CmdListWindow, NameWithoutExtensionGetsTxt) {
  TempDir dir;
  form.Add("a");
  AnswerSave((dir / "list").string());
  form.btn_InDateiSpeichern.Click();
  EXPECT_EQ(TempDir::Read(dir / "list.txt"), "a\r\n");
}

TEST_F(CmdListWindow, CancelWritesNothing) {
  TempDir dir;
  form.Add("a");
  form.btn_InDateiSpeichern.Click();  // no answer set: the dialog is cancelled
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(CmdListWindow, FailedSaveIsReportedAndKeepsTheLines) {
  TempDir dir;
  form.Add("a");
  AnswerSave((dir / "missing/folder/out.txt").string());
  form.btn_InDateiSpeichern.Click();
  EXPECT_EQ(form.lbx_Protokoll.Count(), 1);
  const auto messages = DefaultHeadless().TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("out.txt"), std::string::npos);
}

TEST_F(CmdListWindow, ClearEmptiesTheList) {
  form.Add("a");
  form.btn_Clear.Click();
  EXPECT_EQ(form.lbx_Protokoll.Count(), 0);
}

TEST_F(CmdListWindow, SaveOverAPlantedNameChangesNothingAndIsReported) {
  // Form and back end live through the whole loop, so the list gains a line per round, while
  // TakeMessages must also clear what it returns for the count to stay at 1.
  for (auto kind : testsupport::kAllPlantKinds) {
    TempDir dir;
    testsupport::Planted planted(kind, dir / "out.txt");
    form.Add("a");
    AnswerSave((dir / "out.txt").string());
    form.btn_InDateiSpeichern.Click();
    EXPECT_EQ(DefaultHeadless().TakeMessages().size(), 1u) << testsupport::PlantName(kind);
    EXPECT_TRUE(planted.Untouched()) << testsupport::PlantName(kind);
  }
}

TEST_F(CmdListWindow, SaveOnAFullDiskKeepsTheOldFileWhole) {
  TempDir dir;
  const auto file = dir.Write("out.txt", "earlier list\r\n");
  form.Add("a line that does not fit");
  AnswerSave(file.string());
  testsupport::FaultyFileSystem faulty;
  // The line and its CR LF need 26 bytes, so with room for 4 the save must fail without having
  // touched the earlier file.
  faulty.SetSpaceLeft(4);
  {
    // The faulty file system is in force for the click alone; the checks below read the real disk
    // again.
    platform::ScopedFileSystem use(faulty);
    form.btn_InDateiSpeichern.Click();
  }
  EXPECT_EQ(DefaultHeadless().TakeMessages().size(), 1u);
  EXPECT_EQ(TempDir::Read(file), "earlier list\r\n");
  EXPECT_EQ(form.lbx_Protokoll.Count(), 1);
}

}  // namespace
