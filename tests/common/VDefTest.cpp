/*
 * Exercises the settings and text lookups of T_GD in temporary folders, then the creation and
 * release of the process-wide GlobalData object. The lookup tests build a T_GD on such a folder
 * and compare the strings it returns, with files present and with fallbacks where a file or key is
 * absent. The last test works in the executable's own folder, so it must leave that as it found
 * it.
 */
#include "common/VDef.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/SysHelpers.h"
#include "platform/TextCodec.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

std::string Folder(const TempDir& dir) { return dir.path().string() + "/"; }

TEST(GlobalData, WithoutSettingsFileNothingIsReadOrWritten) {
  TempDir dir;
  {
    T_GD gd(Folder(dir));
    EXPECT_EQ(gd.MaxAxes, 4);
    EXPECT_TRUE(gd.ShowHint);
    EXPECT_EQ(gd.exepath, Folder(dir));
    EXPECT_EQ(gd.IniFilename, Folder(dir) + "Kontu5.ini");
    EXPECT_EQ(gd.GetIniString("S", "k", "def"), "def");
  }
  // Checked after gd has gone out of scope, so that a write from its destructor would show too.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(GlobalData, SettingsFileIsFoundWhateverTheCaseOfItsName) {
  TempDir dir;
  dir.Write("kontu5.INI", "[Options]\r\nMode=on\r\n");
  T_GD gd(Folder(dir));
  EXPECT_EQ(gd.IniFilename, Folder(dir) + "kontu5.INI");
  EXPECT_EQ(gd.GetIniString("Options", "Mode", "off"), "on");
  // The stored text, or the third argument when the key is missing, is compared with the fourth
  // regardless of case.
  EXPECT_TRUE(gd.CheckiniBool("options", "mode", "off", "ON"));
  EXPECT_FALSE(gd.CheckiniBool("Options", "Other", "off", "ON"));
  EXPECT_TRUE(gd.CheckiniBool("Options", "Other", "on", "On"));
}

TEST(GlobalData, TextsComeFromTheTextFileAndItsHintFile) {
  TempDir dir;
  T_GD gd(Folder(dir));
  EXPECT_EQ(gd.GetMsgStr(12), "???");
  EXPECT_EQ(gd.GetTXTString("Msg", 1), "???");
  EXPECT_EQ(gd.GetTXTString("Msg", "x"), "???");
  std::vector<std::string> lines;
  gd.ReadTxtSectionValues("Msg", lines);
  EXPECT_TRUE(lines.empty());

  dir.Write("texts.txt", platform::Utf8ToUtf16LeBytes("[Msg]\r\n1=eins~9zwei\r\nName=Größe\r\n"));
  dir.Write("texts.hnt", "[Msg]\r\n1=hint\r\n");
  gd.SetTextFilename((dir / "texts.txt").string());
  EXPECT_EQ(gd.TextFilename(), (dir / "texts.txt").string());
  EXPECT_EQ(gd.GetMsgStr(12), "12");  // a missing message is its own number
  EXPECT_EQ(gd.GetMsgStr(1), "eins~9zwei");
  // This call turns ~9 into a tab, while GetMsgStr above returns the same entry unchanged.
  EXPECT_EQ(gd.GetTXTString("Msg", 1), "eins\tzwei");
  EXPECT_EQ(gd.GetTXTString("Msg", "Name"), "Größe");
  EXPECT_EQ(gd.GetTXTString("Msg", "Other", "dflt"), "dflt");
  gd.ReadHntSectionValues("Msg", lines);
  EXPECT_EQ(lines, std::vector<std::string>{"1=hint"});
}

TEST(GlobalData, MadeAndFreedWithTheLibrary) {
  const std::string settings = GetExePath() + "Kontu5.ini";
  // A settings file may already exist here, so its presence is compared before and after instead
  // of being assumed.
  const bool existed = std::filesystem::exists(settings);
  ASSERT_EQ(GlobalData, nullptr);
  CreateGlobalData();
  ASSERT_NE(GlobalData, nullptr);
  EXPECT_EQ(GDCommonParName, "KonT4");
  EXPECT_EQ(GlobalData->exepath, GetExePath());
  CreateGlobalData();  // a second start keeps the object
  FreeGlobalData();
  EXPECT_EQ(GlobalData, nullptr);
  FreeGlobalData();
  EXPECT_EQ(std::filesystem::exists(settings), existed);
}

}  // namespace
