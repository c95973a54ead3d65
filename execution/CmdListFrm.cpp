/*
 * Builds a fixed-layout window with a bounded log list above a two-button strip, and routes button
 * clicks to clearing the list or writing it to a chosen file.
 */
#include "execution/CmdListFrm.h"

#include "commandsets/LanguageTexts.h"
#include "execution/ZVLog.h"

namespace {
constexpr int kClientWidth = 207;
constexpr int kClientHeight = 413;
// The strip is cut from the bottom of the client area: 413 - 55 = 358, which is both the list's
// height and the strip's top edge.
constexpr int kPanelHeight = 55;
constexpr int kMaxLines = 5000;
}  // namespace

TCmdListForm::TCmdListForm()
    : Form("Zelvo API Befehlsliste", {613, 292, kClientWidth, kClientHeight}),
      pnl_Buttons({0, kClientHeight - kPanelHeight, kClientWidth, kPanelHeight}),
      btn_Clear(*this, "Alles löschen", {18, 4, 179, 21}),
      btn_InDateiSpeichern(*this, "In Datei speichern...", {18, 28, 179, 21}),
      lbx_Protokoll(*this, {0, 0, kClientWidth, kClientHeight - kPanelHeight}, 13,
                    {kMaxLines, platform::ui::LogList::Bound::BeforeAdd, platform::ui::LogList::NoRoom::Throw,
                     TZVLog::kMaxPendingBytes, "command-list"}) {
  dlg_SaveProt.defaultExt = "txt";
  dlg_SaveProt.fileName = "zelvocmd.txt";
  dlg_SaveProt.filter = "*.txt|*.txt";
  dlg_SaveProt.title = "Zelvo API Befehlsliste speichern";
  // Both handlers capture this, so the form must stay at its address for as long as the buttons
  // can fire.
  btn_Clear.OnClick = [this] { btn_ClearClick(); };
  btn_InDateiSpeichern.OnClick = [this] { btn_InDateiSpeichernClick(); };
}

void TCmdListForm::Add(const std::string& s) { lbx_Protokoll.AddLine(s, true); }

void TCmdListForm::btn_ClearClick() { lbx_Protokoll.Clear(); }

void TCmdListForm::btn_InDateiSpeichernClick() {
  if (!dlg_SaveProt.Execute()) return;
  // The path is read back from the dialog, so this must follow a confirmed Execute.
  lbx_Protokoll.SaveToFile(dlg_SaveProt.fileName);
}

void TCmdListForm::ApplyLanguage(int number) {
  // The German design texts stay until this first runs; number 2 gives a caption ending in " - 2".
  SetCaption(GetLanguageText(ltCmdListCaption) + " - " + std::to_string(number));
  btn_Clear.SetCaption(GetLanguageText(ltCmdListClear));
  btn_InDateiSpeichern.SetCaption(GetLanguageText(ltCmdListSave));
  dlg_SaveProt.title = GetLanguageText(ltCmdListSaveTitle);
}
