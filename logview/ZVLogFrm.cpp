/*
 * A window that lists text messages sent by other programs and can copy them, time-stamped, into a
 * UTF-16 log file. Each packet enters through WMCopyData, which either obeys it as a command word
 * or passes it to AddLogLine for the list and the file. FLogFileEnabled is the user's wish and is
 * kept in the settings, while FLogTextOpen tells whether a descriptor is really held; lines are
 * written by the latter alone. FormCreate loads the settings before it opens the log, and
 * FormDestroy closes the log before it stores them.
 */
#include "logview/ZVLogFrm.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "logview/ZVLogPacket.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"

namespace logview {

namespace {

constexpr const char* kSection = "ZVLogView";
constexpr const char* kIniName = "ZVLogViewW.ini";
constexpr const char* kLogName = "ZVLogViewW.log";
constexpr const char* kOldNames[] = {"ZVLogView.ini", "ZVLogView.log"};

constexpr int kDesignLeft = 554;
constexpr int kDesignTop = 193;
constexpr int kDesignWidth = 316;
constexpr int kDesignHeight = 458;
constexpr int kToolBarHeight = 26;

// An empty folder stays empty rather than becoming "/", which would name the root.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Takes the error number as an argument, so a caller can save errno before clean-up calls that
// might change it.
std::string Reason(int err) { return std::generic_category().message(err); }

bool ExistsAtAll(const std::string& path) {
  struct stat st{};
  // An error other than "not found" counts as present: the user is asked.
  return platform::Files().StatPath(path.c_str(), &st, false) == 0 || errno != ENOENT;
}

// The UTF-16 form of a log file's text, without byte-order mark.
std::string Utf16Bytes(const std::string& utf8) { return platform::Utf8ToUtf16LeBytes(utf8, false); }

}  // namespace

// ---- TMyIniFile

void TMyIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A new file holds only the byte-order mark at first, so that what is
  // written into it is kept in UTF-16.
  bool ready = true;
  struct stat st{};
  if (platform::Files().StatPath(FN().c_str(), &st, false) != 0 && errno == ENOENT) {
    // O_EXCL makes the open fail if the file has appeared since the check, so another writer's
    // settings are not overwritten by the mark. In that case ready is false and the plain write
    // below is the only try.
    constexpr int kNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = platform::Files().Open(FN().c_str(), kNew, 0666);
    ready = fd >= 0 && platform::WriteAll(fd, platform::kUtf16LeBom);
    if (fd >= 0) platform::CloseQuietly(fd);
  }
  if (ready && FFile.WriteString(section, key, value)) return;
  // Once more as a plain profile write, which reports what goes wrong.
  if (FFile.WriteString(section, key, value)) return;
  throw std::runtime_error("Unable to write to " + FN() + ". " + Reason(errno));
}

// Goes through WriteString, so that numbers too get the byte-order mark in a new file and the
// exception on failure.
void TMyIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, platform::ProfileFile::IntegerText(value));
}

void TMyIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, platform::ProfileFile::BoolText(value));
}

// ---- TZVLogForm

TZVLogForm::TZVLogForm(TZVLogFolders folders)
    : LogWindow("ZVLogView", {kDesignLeft, kDesignTop, kDesignWidth, kDesignHeight}, kToolBarHeight),
      tbtn_EnableLogFile(*this, platform::ui::ToolButton::Style::Check, "Enable log file", 3),
      tbtn_SetLogFN(*this, "Set log filename...", {123, 2, 93, 22}),
      tbtn_Shutdown(*this, "Shutdown", {216, 2, 65, 22}),
      tbtn_Info(*this, platform::ui::ToolButton::Style::Button, "", 4),
      LogListBox(*this, {0, kToolBarHeight, kDesignWidth, kDesignHeight - kToolBarHeight}, 13,
                 {kMaxListLines, platform::ui::LogList::Bound::AfterAdd, platform::ui::LogList::NoRoom::Clear}),
      FFolders(std::move(folders)) {
  for (auto* b : {&tbtn_EnableLogFile, &tbtn_Info}) ToolBar1.AddButton(*b);
  dlg_SaveProt.defaultExt = "log";
  dlg_SaveProt.fileName = "Zelvo4Prot.log";
  dlg_SaveProt.filter = "ZVLog list (*.log)|*.log";
  dlg_SaveProt.title = "Save log list";
  SaveDialog1.defaultExt = "log";
  SaveDialog1.filter = "ZVLog file (*.log)|*.log";
  SaveDialog1.title = "Set log filename";

  tbtn_SaveLogList.OnClick = [this] { tbtn_SaveLogListClick(); };
  tbtn_ClearList.OnClick = [this] { tbtn_ClearListClick(); };
  tbtn_EnableLogFile.OnClick = [this] { tbtn_EnableLogFileClick(); };
  tbtn_SetLogFN.OnClick = [this] { tbtn_SetLogFNClick(); };
  tbtn_Shutdown.OnClick = [this] { tbtn_ShutdownClick(); };
  tbtn_Info.OnClick = [this] { tbtn_InfoClick(); };
  // The close box never ends the viewer: other programs still send to it.
  OnClose = [this](CloseAction& action) {
    action = CloseAction::None;
    Minimize();
  };
  // Runs last because it sets buttons and window state and may open the log, for which the members
  // above must exist.
  FormCreate();
}

TZVLogForm::~TZVLogForm() { FormDestroy(); }

void TZVLogForm::ShowError(const std::string& text) { platform::ui::ShowMessage(text); }

// A handler in OnConfirm replaces the dialog and gets the text only, not the choice of buttons.
bool TZVLogForm::Confirm(const std::string& text, platform::ui::ConfirmButtons buttons) {
  return OnConfirm ? OnConfirm(text) : platform::ui::AskConfirmation({text, buttons});
}

void TZVLogForm::FormCreate() {
  const std::string dataFolder =
      FFolders.dataFolder.empty() ? platform::CommonDataFolder(true) : WithSlash(FFolders.dataFolder);
  const std::string exeFolder = FFolders.exeFolder.empty() ? platform::ExeFolder() : WithSlash(FFolders.exeFolder);
  FIniFN = dataFolder + kIniName;
  const std::string defaultLogFN = dataFolder + kLogName;

  // Files of the earlier naming; one that cannot be removed stays.
  for (const std::string& folder : {exeFolder, dataFolder}) {
    // With an empty folder the bare names would be removed from the current directory.
    if (folder.empty()) continue;
    for (const char* name : kOldNames) platform::Files().Remove((folder + name).c_str());
  }

  FIni = std::make_unique<TMyIniFile>(FIniFN);
  FLogFN = FIni->ReadString(kSection, "LogFN", defaultLogFN);
  FLogFileEnabled = FIni->ReadBool(kSection, "EnableLog", true);
  tbtn_EnableLogFile.SetDown(FLogFileEnabled);
  SetStayOnTop(FIni->ReadBool(kSection, "StayOnTop", false));
  FAutoScroll = FIni->ReadBool(kSection, "AutoScroll", true);
  tbtn_AutoScroll.SetDown(FAutoScroll);
  platform::ui::PlaceFromSettings(*this, FIni->Profile(), kSection, kDesignWidth, kDesignHeight);

  // A failure here is shown and does not stop the start: the wish stays on, but with no file open
  // the lines go to the list only.
  if (FLogFileEnabled) {
    try {
      OpenLogFile(false);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
}

void TZVLogForm::FormDestroy() {
  // The destructor calls this as well, so a second run must neither write the settings again nor
  // touch the released FIni.
  if (FDestroyed) return;
  FDestroyed = true;
  CloseLogFile();
  if (!FIni) return;
  try {
    FIni->WriteString(kSection, "LogFN", FLogFN);
    FIni->WriteBool(kSection, "EnableLog", FLogFileEnabled);
    FIni->WriteBool(kSection, "StayOnTop", FStayOnTop);
    FIni->WriteBool(kSection, "AutoScroll", FAutoScroll);
    FIni->WriteInteger(kSection, "WindowX", Left());
    FIni->WriteInteger(kSection, "WindowY", Top());
    FIni->WriteInteger(kSection, "WindowWidth", Width());
    FIni->WriteInteger(kSection, "WindowHeight", Height());
  } catch (const std::exception& e) {
    // The program ends all the same; the keys not yet written keep their
    // old values.
    ShowError(e.what());
  }
  FIni.reset();
}

// A text is a command only when it equals one of the words exactly; anything else is logged as a
// line. Exceptions from the steps below, such as a log file that cannot be opened, end here as a
// message.
void TZVLogForm::WMCopyData(std::string_view data, bool cut) {
  try {
    const std::string text = PacketText(data, cut);
    if (text == "_open") {
      ++FClientCount;
    } else if (text == "_close") {
      // Ends the program only on the step from 1 to 0. After two "_open", the first "_close" goes
      // from 2 to 1 and the viewer stays; the second reaches 0 and ends it. A "_close" at count 0
      // does not end it.
      const int before = FClientCount--;
      if (before > 0 && FClientCount == 0) Terminate();
    } else if (text == "_show") {
      Restore();
      Show();
    } else if (text == "_hide") {
      // Hidden, the viewer is only of use while it writes the file.
      if (FLogFileEnabled) {
        Minimize();
      } else {
        Terminate();
      }
    } else if (text == "_enable_log") {
      FLogFileEnabled = true;
      tbtn_EnableLogFile.SetDown(true);
      OpenLogFile(false);
    } else if (text == "_disable_log") {
      FLogFileEnabled = false;
      tbtn_EnableLogFile.SetDown(false);
      CloseLogFile();
    } else {
      AddLogLine(text);
    }
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TZVLogForm::AddLogLine(const std::string& text) {
  // Stamped once, so the list and the file show the same time for a line.
  const std::string line = FStamps.Format(datetime::RealTimeNow()) + text;
  // A line the list has no room for still reaches the file.
  LogListBox.AddLine(line, FAutoScroll);
  if (FLogTextOpen) WriteLogFileLine(line);
}

void TZVLogForm::WriteLogFileLine(const std::string& line) {
  if (platform::WriteAll(FLogText, Utf16Bytes(line + "\r\n"))) return;
  // Saved before the file is closed, so that the message gives the reason of the failed write.
  const int err = errno;
  // One report, not one per line: the lines are only shown from now on.
  CloseLogFile();
  ShowError("Cannot write to log file \"" + FLogFN + "\". " + Reason(err));
}

// Without Ask the file is started anew and no question is put, as at program start and on
// "_enable_log". With Ask, an existing file is started anew on Yes and appended to on No; a
// missing one is created without a question. Does nothing while a file is open, so a change of
// name needs CloseLogFile first. Throws when the file cannot be opened or prepared.
void TZVLogForm::OpenLogFile(bool Ask) {
  if (FLogTextOpen) return;
  const bool anew = !Ask || QueryOverwriteLogFile();
  // Messages are served while the question is open: one of them may have
  // opened the file or switched file logging off meanwhile.
  if (Ask && (FLogTextOpen || !FLogFileEnabled)) return;
  const int fd = platform::OpenForWritingNoFollow(FLogFN, anew);
  if (fd < 0) {
    throw std::runtime_error((anew ? "Cannot create file \"" : "Cannot open file \"") + FLogFN + "\". " +
                             Reason(errno));
  }
  bool ok = true;
  struct stat st{};
  if (anew) {
    ok = platform::WriteAll(fd, platform::kUtf16LeBom);
  } else {
    // Appended lines go after whatever another writer added meanwhile; a
    // file that vanished since the question starts with its mark.
    const int flags = platform::Files().GetFlags(fd);
    // The checks run in order and stop at the first failure, whose errno is reported below. The
    // mark is written only at size 0; in a file with content it would land in the middle of the
    // text.
    ok = flags >= 0 && platform::Files().SetFlags(fd, flags | O_APPEND) == 0 &&
         platform::Files().StatFd(fd, &st) == 0 && (st.st_size != 0 || platform::WriteAll(fd, platform::kUtf16LeBom));
  }
  if (!ok) {
    const int err = errno;
    platform::CloseQuietly(fd);
    throw std::runtime_error("Cannot write to log file \"" + FLogFN + "\". " + Reason(err));
  }
  // Set only after the mark and the append mode are in place, so an open log is always ready for
  // lines.
  FLogText = fd;
  FLogTextOpen = true;
}

void TZVLogForm::CloseLogFile() {
  if (!FLogTextOpen) return;
  platform::CloseQuietly(FLogText);
  FLogText = -1;
  FLogTextOpen = false;
}

// True means start anew, false means append.
bool TZVLogForm::QueryOverwriteLogFile() {
  if (!ExistsAtAll(FLogFN)) return true;
  return Confirm(
      "Overwrite existing file " + FLogFN + "?\rOtherwise ZVLogView will append new log messages to this file.",
      platform::ui::ConfirmButtons::YesNo);
}

void TZVLogForm::tbtn_SaveLogListClick() {
  if (!dlg_SaveProt.Execute()) return;
  // The mark goes in once at the front; Utf16Bytes adds none per line. The whole text is built
  // first because the file is replaced in one step.
  std::string bytes(platform::kUtf16LeBom);
  for (const std::string& line : LogListBox.Lines()) bytes += Utf16Bytes(line + "\r\n");
  if (!platform::ReplaceFileAtomically(dlg_SaveProt.fileName, bytes)) {
    throw std::runtime_error("Cannot create file \"" + dlg_SaveProt.fileName + "\". " + Reason(errno));
  }
}

void TZVLogForm::tbtn_ClearListClick() { LogListBox.Clear(); }

void TZVLogForm::tbtn_EnableLogFileClick() {
  // Must be set before OpenLogFile, which gives up after its question if logging is off by then.
  FLogFileEnabled = tbtn_EnableLogFile.Down();
  if (FLogFileEnabled) {
    OpenLogFile(true);
  } else {
    CloseLogFile();
  }
}

void TZVLogForm::tbtn_SetLogFNClick() {
  SaveDialog1.fileName = FLogFN;
  if (!SaveDialog1.Execute()) return;
  // Choosing the same name again leaves the open file alone, with no question about overwriting
  // it.
  if (SaveDialog1.fileName == FLogFN) return;
  FLogFN = SaveDialog1.fileName;
  if (FLogFileEnabled) {
    CloseLogFile();
    OpenLogFile(true);
  }
}

void TZVLogForm::tbtn_ShutdownClick() {
  if (Confirm("Shutdown ZVLogView?", platform::ui::ConfirmButtons::OkCancel)) Terminate();
}

void TZVLogForm::tbtn_InfoClick() {
  platform::ui::ShowMessage(
      "ZVLogView\nShows the text messages that programs send to it, each with its time, and writes them to "
      "its log file.");
}

}  // namespace logview
