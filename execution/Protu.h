// The protocol window of one controller: the time-stamped lines of its log,
// with a tool bar to save or clear them, to keep the window on top and to
// switch automatic scrolling, and a settings file that remembers the
// window's placement and the two switches.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ProfileFile.h"
#include "platform/ui/LogList.h"
#include "platform/ui/Widgets.h"

class TProt : public platform::ui::LogWindow {
 public:
  // Built hidden and empty with its design placement; settings not loaded.
  TProt();
  ~TProt() override;

  // Chooses and opens the settings file in ParPath (created when missing)
  // or, for an empty ParPath, in the common data folder, and applies the
  // settings.  Throws when the folder cannot be created; Initialized then
  // stays false.
  void LoadFormSettings(const std::string& ParPath);
  // Writes the settings and closes the settings file; does nothing when it
  // is not open.
  void SaveParam();
  // Appends one protocol line.
  void Add(const std::string& s);
  // The caption and dialog title in the current language, for the
  // controller of that number.
  void ApplyLanguage(int number);

  // Handlers of the tool buttons and the timer (the two switches' are the
  // log window's).
  void btn_InDateiSpeichernClick();
  void btn_ClearClick();
  void Timer1Timer();

  // Where the window's message boxes go besides the user (the GUI thread
  // routes them to the controller's error list).
  std::function<void(const std::string&)> OnMessage;

  std::unique_ptr<platform::ProfileFile> FIni;
  bool Initialized = false;

  platform::ui::LogList lbx_Protokoll;
  platform::ui::Timer Timer1;
  platform::ui::SaveDialog dlg_SaveProt;

 private:
  void MessageBox(const std::string& text);
};

// Replaces the common data folder and the host program's folder that the
// settings are looked for in (nullopt: the real ones).  For tests.
void SetProtFoldersForTest(std::optional<std::string> commonDataDir,
                           std::optional<std::string> hostProgramDir);
