// The log viewer's one window: the time-stamped lines that other programs
// send, the reserved texts that count those programs, show or hide the
// window, switch the log file and end the program, and the settings file and
// log file in the common data folder.
//
// The window belongs to the thread that runs the viewer; nothing here locks.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "platform/ProfileFile.h"
#include "platform/ui/LogList.h"
#include "platform/ui/Widgets.h"

namespace logview {

// The viewer's settings file: profile-file reads, and writes that give a
// new file the UTF-16 byte-order mark first, so that it stays UTF-16.
class TMyIniFile {
 public:
  explicit TMyIniFile(std::string fileName) : FFile(std::move(fileName)) {}
  const std::string& FN() const { return FFile.FileName(); }
  const platform::ProfileFile& Profile() const { return FFile; }

  // The file is read once, at the first read.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    return FFile.ReadString(section, key, defaultValue);
  }
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    return FFile.ReadInteger(section, key, defaultValue);
  }
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return FFile.ReadBool(section, key, defaultValue);
  }

  // Throws std::runtime_error ("Unable to write to ...") when the value
  // cannot be written; the file is then as it was.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  // "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);

 private:
  platform::ProfileFile FFile;
};

// Where the viewer keeps its files; empty names stand for the real folders
// (the common data folder, the folder of the running program).
struct TZVLogFolders {
  std::string dataFolder;
  std::string exeFolder;
};

class TZVLogForm : public platform::ui::LogWindow {
 public:
  static constexpr int kMaxListLines = 4000;

  // Builds the window and runs FormCreate: old files removed, settings read
  // and applied, and with file logging on the log file started anew.
  explicit TZVLogForm(TZVLogFolders folders = {});
  // Runs FormDestroy unless the program has ended already.
  ~TZVLogForm() override;

  void FormCreate();
  // Closes the log file and writes the settings; once.
  void FormDestroy();

  // One message's data block as it came: its text, and the command or log
  // line it is.  cut tells that the block lost bytes on the way.
  void WMCopyData(std::string_view data, bool cut = false);
  // The time-stamped line: into the list and, when open, into the log file.
  void AddLogLine(const std::string& text);

  // The program is to end (the application's Terminate); the one who runs
  // the viewer looks at it after every message.
  bool Terminated() const { return FTerminated; }
  void Terminate() { FTerminated = true; }

  // The application is minimised and restored with the window's own
  // Minimize and Restore.

  void OpenLogFile(bool Ask);
  void CloseLogFile();
  bool QueryOverwriteLogFile();

  // Handlers of the tool buttons (the two switches' are the log window's).
  void tbtn_SaveLogListClick();
  void tbtn_ClearListClick();
  void tbtn_EnableLogFileClick();
  void tbtn_SetLogFNClick();
  void tbtn_ShutdownClick();
  void tbtn_InfoClick();

  // Asks the user a question with two answers (Yes/No, OK/Cancel) and gives
  // true for the first.  Without an answerer the window layer asks; headless
  // it gives the safe answer: No, Cancel.
  std::function<bool(const std::string& text)> OnConfirm;

  int FClientCount = 0;
  bool FLogFileEnabled = false;
  std::string FLogFN;
  int FLogText = -1;  // the open log file's descriptor
  bool FLogTextOpen = false;
  std::string FIniFN;
  std::unique_ptr<TMyIniFile> FIni;

  platform::ui::ToolButton tbtn_EnableLogFile;
  platform::ui::Button tbtn_SetLogFN;
  platform::ui::Button tbtn_Shutdown;
  platform::ui::ToolButton tbtn_Info;
  platform::ui::LogList LogListBox;
  platform::ui::SaveDialog dlg_SaveProt;
  platform::ui::SaveDialog SaveDialog1;

 private:
  bool Confirm(const std::string& text, platform::ui::ConfirmButtons buttons);
  // The application's standard error message.
  void ShowError(const std::string& text);
  void WriteLogFileLine(const std::string& line);

  TZVLogFolders FFolders;
  datetime::TimeStampFormatter FStamps;
  bool FTerminated = false;
  bool FDestroyed = false;
};

}  // namespace logview
