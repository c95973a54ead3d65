#include "execution/Protu.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "commandsets/LanguageTexts.h"
#include "common/BuildProfile.h"
#include "common/Exceptions.h"
#include "execution/IsUserAdmin.h"
#include "execution/ZVLog.h"
#include "platform/FileSystem.h"
#include "platform/NeverDestroyed.h"
#include "platform/Paths.h"

namespace {

constexpr const char* kSection = "Zelvo4Prot";
constexpr const char* kAdminFile = "Zelvo4Prot.ini";
constexpr const char* kUserFile = "Zelvo4ProtUSER.ini";
constexpr int kMaxLines = 20000;
constexpr int kToolBarHeight = 24;

std::mutex g_foldersMutex;
// Never destroyed by the process's exit: windows are saved and freed by the
// library's unload, which then runs after the static objects are gone.
constinit platform::NeverDestroyed<std::optional<std::string>> g_commonDataDir;
constinit platform::NeverDestroyed<std::optional<std::string>> g_hostProgramDir;

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The common data folder with its trailing "/", created when missing; a
// failure to create it is not reported (the settings then stay unsaved).
std::string CommonAppDataDir() {
  {
    std::lock_guard lock(g_foldersMutex);
    if (g_commonDataDir.value) return WithSlash(*g_commonDataDir.value);
  }
  return platform::CommonDataFolder(true);
}

// The folder of the running program, with its trailing "/".
std::string HostProgramDir() {
  {
    std::lock_guard lock(g_foldersMutex);
    if (g_hostProgramDir.value) return WithSlash(*g_hostProgramDir.value);
  }
  return platform::ExeFolder();
}

bool ExistsAtAll(const std::string& path) {
  struct stat st{};
  // An error other than "not found" counts as present: nothing is moved then.
  return platform::Files().StatPath(path.c_str(), &st, false) == 0 || errno != ENOENT;
}

// Moves a settings file left beside the host program by earlier versions to
// the settings folder, once.  Never replaces a file and never follows a link;
// any failure leaves both places as they are (at worst a copy in the settings
// folder while the old file stays).
void MoveOldSettings(const std::string& target) {
  const std::string hostDir = HostProgramDir();
  if (hostDir.empty() || ExistsAtAll(target)) return;
  const std::string old = hostDir + kAdminFile;
  if (platform::CopyFileNoReplace(old, target)) platform::Files().Remove(old.c_str());
}

}  // namespace

void SetProtFoldersForTest(std::optional<std::string> commonDataDir,
                           std::optional<std::string> hostProgramDir) {
  std::lock_guard lock(g_foldersMutex);
  g_commonDataDir.value = std::move(commonDataDir);
  g_hostProgramDir.value = std::move(hostProgramDir);
}

TProt::TProt()
    : LogWindow("Zelvo Protokoll", {269, 175, 316, 418}, kToolBarHeight),
      lbx_Protokoll(*this, {0, kToolBarHeight, 316, 418 - kToolBarHeight}, 13,
                    {kMaxLines, platform::ui::LogList::Bound::BeforeAdd, platform::ui::LogList::NoRoom::Clear,
                     TZVLog::kMaxPendingBytes, "protocol"}),
      Timer1(100, true) {
  tbtn_AutoScroll.SetDown(FAutoScroll);
  dlg_SaveProt.defaultExt = "txt";
  dlg_SaveProt.fileName = "prot.txt";
  dlg_SaveProt.filter = "*.txt|*.txt";
  dlg_SaveProt.title = "Zelvo Protokolldatei speichern";
  tbtn_SaveLogList.OnClick = [this] { btn_InDateiSpeichernClick(); };
  tbtn_ClearList.OnClick = [this] { btn_ClearClick(); };
  Timer1.OnTimer = [this] { Timer1Timer(); };
  // The close box only hides the window.
  OnClose = [](CloseAction&) {};
}

TProt::~TProt() = default;

void TProt::MessageBox(const std::string& text) {
  platform::ui::ShowMessage(text);
  if (OnMessage) OnMessage(text);
}

void TProt::LoadFormSettings(const std::string& ParPath) {
  std::string folder;
  if (!ParPath.empty()) {
    folder = WithSlash(ParPath);
    errno = 0;
    if (!platform::CreateFolderTree(folder, 0777)) {
      const int err = errno != 0 ? errno : ENOTDIR;
      throw Exception(std::generic_category().message(err) + " \"" + folder + "\"");
    }
  } else {
    folder = CommonAppDataDir();
  }
  std::string file = folder + kAdminFile;
  MoveOldSettings(file);
  // The 32-bit build has one settings file for every user.
  if (kBuild.perUserWindowSettings && !IsUserAdmin()) file = folder + kUserFile;
  FIni = std::make_unique<platform::ProfileFile>(file);

  try {
    SetStayOnTop(FIni->ReadBool(kSection, "StayOnTop", false));
    FAutoScroll = FIni->ReadBool(kSection, "AutoScroll", true);
    tbtn_AutoScroll.SetDown(FAutoScroll);
    platform::ui::PlaceFromSettings(*this, *FIni, kSection, Width(), Height());
  } catch (const std::exception& e) {
    MessageBox(std::string("Ein allgemeiner Fehler ist aufgetreten: ") + e.what());
  }
  Initialized = true;
}

void TProt::SaveParam() {
  if (!FIni) return;
  using platform::ProfileFile;
  // One replacement of the file for all six keys, none when nothing changed.
  const bool ok = FIni->WriteValues(kSection, {{"StayOnTop", ProfileFile::BoolText(FStayOnTop)},
                                               {"AutoScroll", ProfileFile::BoolText(FAutoScroll)},
                                               {"WindowX", ProfileFile::IntegerText(Left())},
                                               {"WindowY", ProfileFile::IntegerText(Top())},
                                               {"WindowWidth", ProfileFile::IntegerText(Width())},
                                               {"WindowHeight", ProfileFile::IntegerText(Height())}});
  // The 32-bit build tells nobody.
  if (kBuild.reportsUnsavedSettings && !ok) MessageBox("Unable to save settings. Please check your permissions.");
  FIni.reset();
}

void TProt::Add(const std::string& s) { lbx_Protokoll.AddLine(s, FAutoScroll); }

void TProt::btn_InDateiSpeichernClick() {
  if (!dlg_SaveProt.Execute()) return;
  lbx_Protokoll.SaveToFile(dlg_SaveProt.fileName);
}

void TProt::btn_ClearClick() { lbx_Protokoll.Clear(); }

void TProt::Timer1Timer() {
  if (Active()) BringToFront();
}

void TProt::ApplyLanguage(int number) {
  SetCaption(GetLanguageText(ltProtCaption) + " - " + std::to_string(number));
  dlg_SaveProt.title = GetLanguageText(ltProtSaveTitle);
}
