// The numbered message texts of the library and the language file that
// replaces them: one file for the whole library, "Zelvo4" + code + ".txt" in
// the host program's folder, with the sections "Zelvo" and "Errors".
// Look-ups come from any thread and take no lock; a switch is serialised.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum class TLanguageSection { Zelvo, Errors };

// A numbered text with the built-in default its call sites pass.
struct TLanguageText {
  TLanguageSection Section;
  int32_t Number;
  std::string_view Default;
};

// ltError, ltAbortWarning, ...: the rows of LanguageTexts.def.
#define ZV_LANG_TEXT(Id, Section, Number, Default) \
  inline constexpr TLanguageText Id{TLanguageSection::Section, Number, Default};
#include "commandsets/LanguageTexts.def"

// The built-in texts of the controller errors 1..32 (section "Errors"),
// indexed by the error number; entry 0 is empty.
inline constexpr std::array<std::string_view, 33> ControllerErrorTexts = {
    "",
#define ZV_CONTROLLER_ERROR(Number, Text) Text,
#include "commandsets/LanguageTexts.def"
};

// ControllerErrorTexts[n] for 1 <= n <= 32, the empty text for any other n.
constexpr std::string_view ControllerErrorDefault(int32_t n) {
  return n >= 1 && n <= 32 ? ControllerErrorTexts[n] : std::string_view();
}

// The text of number n in section "Zelvo" of the selected language file, or
// Default when no file is selected or the file lacks the section or number.
// A number present with nothing behind "=" gives the empty text.
std::string GetLanguageText(int32_t n, std::string_view Default);
// The same for section "Errors".
std::string GetLanguageErrorText(int32_t n, std::string_view Default);
// The same for a row of the table, in its own section.
std::string GetLanguageText(const TLanguageText& text);

// The message that goes with error code `code` (the text column of the table
// of error codes), in the selected language; empty for a code without a text
// of its own.
std::string ZvErrorText(int32_t code);

// Selects the language file for the code Language (UTF-8, used unchanged):
// the host program's folder + "Zelvo4" + Language + ".txt", looked up exactly,
// then without regard to upper and lower case.  The file is read whole when
// it is selected; selecting the name that is already selected reads nothing.
// A missing file selects an empty one (every look-up gives its default).
// A file that exists but cannot be read throws Exception; the previous
// selection then stays in force.  A code holding "/" or a NUL byte selects
// an empty file, so a code can never reach outside the folder.
void LoadLanguageFile(std::string_view Language);
// The same with the language file looked for in folder (with or without a
// trailing "/") instead of the host program's folder.
void LoadLanguageFileIn(std::string_view folder, std::string_view Language);

// Full path of the selected language file as built from the code; empty
// before the first selection.
std::string LanguageFileName();

// Library shut-down: drops the selected and the previous file and the name.
// Look-ups still running keep the file they hold.
void FreeLanguageFiles();
// For a shared library's unload only, when nothing looks up texts any more:
// frees the files and the selection itself.
void ReleaseLanguageTexts();
