#include "common/VDef.h"

#include <utility>

#include "common/NumberText.h"
#include "common/SysHelpers.h"
#include "platform/Paths.h"

// One pump for the whole library: this name only forwards.
void PumpPendingMessages(uint32_t N) { PumpMessages(N); }

namespace {

// Others may read and write the files while they are open.
constexpr std::uint16_t kSharedAccess = 64;

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string WithExtension(const std::string& name, std::string_view ext) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? name.substr(0, dot) : name) + std::string(ext);
}

}  // namespace

T_GD* GlobalData = nullptr;
// A view, not a string: it is set while the library loads, which may come
// before the dynamic initialisation of this unit's objects.
std::string_view GDCommonParName;

T_GD::T_GD() : T_GD(GetExePath()) {}

T_GD::T_GD(std::string folder) : exepath(std::move(folder)) {
  // The name is looked up exactly, then without regard to case.
  // Without a known folder nothing is read (never a file of the working
  // folder).
  if (!exepath.empty()) IniFilename = platform::ResolveFileName(exepath + std::string(kGlobalIniName));
  IniFile = std::make_unique<TMyIniFile>(IniFilename, kSharedAccess);
}

T_GD::~T_GD() {
  // Freeing saves only what changed; nothing here changes the files.
  try {
    IniFile.reset();
  } catch (...) {
    // A destructor cannot report it, and the texts below must still go.
  }
  std::lock_guard g(textLock_);
  TextFileHndl.reset();
  HintFileHndl.reset();
}

void T_GD::SetTextFilename(std::string aTextFileName) {
  auto text = std::make_shared<TMyIniFile>(aTextFileName, kSharedAccess);
  auto hint = std::make_shared<TMyIniFile>(WithExtension(aTextFileName, ".hnt"), kSharedAccess);
  std::lock_guard g(textLock_);
  fTextfilename = std::move(aTextFileName);
  TextFileHndl = std::move(text);
  HintFileHndl = std::move(hint);
}

std::string T_GD::GetTXTString(std::string_view KeyWord, std::int32_t KeyNumber) {
  std::shared_ptr<TMyIniFile> text;
  {
    std::lock_guard g(textLock_);
    text = TextFileHndl;
  }
  return text ? text->ReadText(KeyWord, KeyNumber) : std::string("???");
}

std::string T_GD::GetTXTString(std::string_view KeyWord, std::string_view Entry) {
  return GetTXTString(KeyWord, Entry, Entry);
}

std::string T_GD::GetTXTString(std::string_view KeyWord, std::string_view Entry, std::string_view Default) {
  std::shared_ptr<TMyIniFile> text;
  {
    std::lock_guard g(textLock_);
    text = TextFileHndl;
  }
  return text ? text->ReadIni(KeyWord, Entry, Default, false) : std::string("???");
}

std::string T_GD::GetMsgStr(std::int32_t ID) { return GetTXTString("Msg", std::string_view(numtext::Int(ID))); }

bool T_GD::CheckiniBool(std::string_view Header, std::string_view indentifier, std::string_view Default,
                        std::string_view Check) {
  return UpperAscii(IniFile->ReadIni(Header, indentifier, Default, false)) == UpperAscii(Check);
}

std::string T_GD::GetIniString(std::string_view Header, std::string_view indentifier, std::string_view Default) {
  return IniFile->ReadIni(Header, indentifier, Default, false);
}

void T_GD::ReadTxtSectionValues(std::string_view Section, std::vector<std::string>& Strings) {
  std::shared_ptr<TMyIniFile> text;
  {
    std::lock_guard g(textLock_);
    text = TextFileHndl;
  }
  if (text) text->ReadSectionValues(Section, Strings);
}

void T_GD::ReadHntSectionValues(std::string_view Section, std::vector<std::string>& Strings) {
  std::shared_ptr<TMyIniFile> hint;
  {
    std::lock_guard g(textLock_);
    hint = HintFileHndl;
  }
  if (hint) hint->ReadSectionValues(Section, Strings);
}

void CreateGlobalData() {
  if (GlobalData) return;
  GDCommonParName = "KonT4";
  try {
    GlobalData = new T_GD();
  } catch (...) {
    // Loading the library never fails for its settings file.
    GlobalData = nullptr;
  }
}

void FreeGlobalData() {
  T_GD* gd = std::exchange(GlobalData, nullptr);
  delete gd;
}
