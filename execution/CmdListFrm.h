// The command-list window of one controller: the completed commands with
// their results, one line each, as the command protocol writer puts them into
// the log's command list; the user can clear the list or save it to a file.
#pragma once
#include <string>

#include "platform/ui/LogList.h"
#include "platform/ui/Widgets.h"

class TCmdListForm : public platform::ui::Form {
 public:
  // Built hidden and empty with its design texts.
  TCmdListForm();

  // Appends one line; a list of more than 5000 lines is emptied first, and
  // the view moves down one line per line added.
  void Add(const std::string& s);
  // The caption, button texts and dialog title in the current language, for
  // the controller of that number.
  void ApplyLanguage(int number);

  void btn_ClearClick();
  // Saves every line to a file the user chooses (nothing when cancelled).
  void btn_InDateiSpeichernClick();

  platform::ui::Panel pnl_Buttons;
  platform::ui::Button btn_Clear;
  platform::ui::Button btn_InDateiSpeichern;
  platform::ui::LogList lbx_Protokoll;
  platform::ui::SaveDialog dlg_SaveProt;
};
