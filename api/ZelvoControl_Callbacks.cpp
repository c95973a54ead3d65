// The controller object's operations that send nothing: callbacks and hooks,
// the translation of the controller's asynchronous error lines, the library
// version, the logging switches, the windows and the language.
#include <algorithm>
#include <array>

#include "api/ZelvoControl.h"
#include "platform/Thread.h"
#include "commandsets/LanguageTexts.h"
#include "common/Exceptions.h"
#include "common/DateTime.h"
#include "common/NumberText.h"
#include "common/StrRoutines.h"
#include "execution/ControlWindows32.h"
#include "execution/GUIHandler.h"
#include "execution/ZVLog.h"
#include "platform/TextCodec.h"


namespace {

// The most fields an error line is split into.
constexpr size_t kMaxErrorFields = 101;

// Lines at CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool ParseWhole(std::string_view text, int32_t& value) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return numtext::TryParseInt(text, value);
}

}  // namespace

void TZelvoControl::SetProcessMessagesProc(void* Value) {
  ProcessMessagesProc.store(reinterpret_cast<TProcessMessagesProc>(Value));
}

void TZelvoControl::SetExceptionProc(void* Value) {
  FExceptionProc.store(reinterpret_cast<TZV_ExceptionProc>(Value));
}

void TZelvoControl::SetMainWnd(uint64_t Value) {
  FMainWnd.store(Value);
  MainWndHandle.store(static_cast<uintptr_t>(Value));
#if defined(ZELVO_BUILD32)
  FWindows->SetMainWnd(static_cast<uintptr_t>(Value));
#endif
}

void TZelvoControl::SetOsziCallBackFct(void* Value) {
  TZelvoCommThread::SetCallBackFCT(reinterpret_cast<TOsziCallBackFct>(Value));
}

void TZelvoControl::SetExtCallBackFct(void* Fct, void* pprivate) {
  const auto fct = reinterpret_cast<TExtCallBackFct>(Fct);
  {
    // One pair from the object to the interface: a block on its way meets
    // the old pair or the new one, never the new function with the old data.
    std::lock_guard<std::mutex> lock(FExtCallBackLock);
    ExtCallBackFctWrite(fct);
    ExtCallBackObjectPointerWrite(pprivate);
    FExtCallBackCell->Set({fct, pprivate});
    if (auto thread = CommThread()) thread->SetExtCallBackFCT(fct, pprivate);
  }
  // A callback that began before the change may still be running with the
  // old pair: it has returned once this returns, so the host may free what
  // the old data points to.  From inside one of them nothing is waited for.
  const THostCallGate::Gates gates = FCallGates.All();
  if (std::any_of(gates.begin(), gates.end(), [](const auto& gate) { return gate->InsideHere(); })) return;
  AwaitCallbacks(gates);
}

TZVExtCallBack TZelvoControl::ExtCallBackPair() {
  std::lock_guard<std::mutex> lock(FExtCallBackLock);
  return {ExtCallBackFctRead(), ExtCallBackObjectPointerRead(), nullptr};
}

TZelvoControl::TCallbacksEnded TZelvoControl::EndCallbacks() {
  const THostCallGates::Closing closing = FCallGates.CloseAll();
  TCallbacksEnded ended;
  ended.opened = closing.opened;
  ended.fromCallback = std::any_of(closing.gates.begin(), closing.gates.end(),
                                   [](const auto& gate) { return gate->InsideHere(); });
  AwaitCallbacks(closing.gates);
  return ended;
}

int32_t TZelvoControl::ZV_TranslateErrMsg(const std::u16string& MsgIn, std::u16string& MsgOut) {
  std::vector<std::string> lines = SplitLines(platform::Utf16ToUtf8(MsgIn));
  std::string out;
  for (const std::string& line : lines) {
    out.clear();
    std::array<std::string, kMaxErrorFields> fields;
    int count = 0;
    SplitString(fields, line, count, '\t');
    if (count <= 0) {
      MsgOut.clear();
      return kZvErrUnexpected;
    }
    if (count == 1) {
      out = line;
      continue;
    }
    int32_t kind = 0;
    if (!ParseWhole(fields[0], kind)) {
      // The only failure the operation knows: a kind that is not a number.
      MsgOut.clear();
      return kZvErrUnexpected;
    }
    if (kind == 99) {
      out = fields[1];
    } else if (kind == 0) {
      int32_t axis = -1, number = 0, seconds = 0, millis = 0;
      ParseWhole(fields[1], axis);
      const bool haveNumber = count > 2 && ParseWhole(fields[2], number);
      if (count > 3) ParseWhole(fields[3], seconds);
      if (count > 4) {
        std::string_view ms = fields[4];
        while (!ms.empty() && ms.front() == ' ') ms.remove_prefix(1);
        ParseWhole(ms, millis);
      }
      out = (count > 2 ? fields[2] : std::string()) + "\t";
      if (axis >= 0 && axis <= 3) out += GetLanguageText(ltAxis) + " " + "XYZA"[axis] + ": ";
      if (haveNumber) out += GetLanguageErrorText(number, "");
      out += " \t";
      const TDateTime when = seconds / 86400.0 + millis / 86400000.0 + GetTimeOffset();
      out += datetime::Format("yyyy-mm-dd\"  \"hh:nn:ss:zzz", when);
    }
  }
  MsgOut = platform::Utf8ToUtf16(out);
  return kZvOk;
}

int32_t TZelvoControl::TranslateAsyncErrorList(const std::vector<std::string>& input,
                                               std::vector<std::string>& output) {
  for (const std::string& line : input) {
    // Without a TAB the prefix is empty and the whole line is translated,
    // which then fails (a line without a field) and ends the list.
    const size_t tab = line.find('\t');
    const std::string prefix = tab == std::string::npos ? std::string() : line.substr(0, tab);
    const std::string rest = tab == std::string::npos ? line : line.substr(tab + 1);
    int32_t kind = -1;
    ParseWhole(std::string_view(rest).substr(0, rest.find('\t')), kind);
    std::u16string translation;
    const int32_t result = ZV_TranslateErrMsg(platform::Utf8ToUtf16(rest), translation);
    if (result != kZvOk) return result;
    const std::string text = platform::Utf16ToUtf8(translation);
    std::string entry;
    if (kind == 0) {
      // Error number and text; the date part is dropped.
      const size_t first = text.find('\t');
      const size_t second = first == std::string::npos ? std::string::npos : text.find('\t', first + 1);
      std::string joined = text.substr(0, first);
      if (first != std::string::npos) joined += " " + text.substr(first + 1, second - first - 1);
      entry = GetLanguageText(ltErrorChannel) + ": " + joined + "(" + prefix + ")";
    } else if (kind == 99) {
      entry = GetLanguageText(ltErrorChannel) + ": " + text + "(" + prefix + ")";
    }
    output.push_back(std::move(entry));
  }
  return kZvOk;
}

int32_t TZelvoControl::GetAPIVersion(std::string& Value) {
  // The library's own version, major.minor.release.build, stands for the
  // version resource of the library file; the build always supplies it.
  int32_t result = kZvErrUnexpected;
  Value.clear();
#ifdef ZELVO_API_VERSION
  Value = ZELVO_API_VERSION;
  result = kZvOk;
#endif
  FLogHandler->AddProtStr("ZelvoAPI Version = " + Value);
  return result;
}

void TZelvoControl::EnableGlobalLogging(int32_t Value) {
  const bool on = Value != 0;
  std::lock_guard<std::mutex> lock(FSwitchLock);
  const bool current = FLogHandler->enableLog.load();
  if (!current && on) {
    FLogHandler->enableLog.store(true);
    FLogHandler->AddProtStr("User enabled global logging");
  } else if (current && !on) {
    // The line first, so that it still reaches the protocol.
    FLogHandler->AddProtStr("User disabled global logging");
    FLogHandler->enableLog.store(false);
  }
}

void TZelvoControl::EnableGuiLogging(int32_t Value) {
  // Without a window slot the flag reads as on and cannot change, as the
  // GUI handler keeps it for a slot outside 1..32.
  TGUIHandler* gui = GUI();
  const bool on = Value != 0;
  std::lock_guard<std::mutex> lock(FSwitchLock);
  const bool current = gui ? gui->IsLoggingIntoGuiWindow(FGUIID) : true;
  if (!current && on) {
    if (gui) gui->LoggingIntoGuiWindow(FGUIID, true);
    FLogHandler->AddProtStr("User enabled Gui logging");
  } else if (current && !on) {
    FLogHandler->AddProtStr("User disabled Gui logging");
    if (gui) gui->LoggingIntoGuiWindow(FGUIID, false);
  }
}

void TZelvoControl::SetWriteLogText(int32_t Value) { FLogHandler->SetWriteLogText(Value != 0); }

void TZelvoControl::SetWriteLogTextFN(int32_t AWriteLogText, const std::string& ALogFN) {
  FLogHandler->SetWriteLogTextFN(AWriteLogText != 0, ALogFN);
}

int32_t TZelvoControl::SetShowProt(bool Value) {
#if defined(ZELVO_BUILD32)
  FWindows->ShowProt(Value);
#else
  if (TGUIHandler* gui = GUI()) gui->ShowProtocol(FGUIID, Value);
#endif
  auto thread = CommThread();
  if (!ConnectedRead() || !thread) return kZvErrNotConnected;
  thread->DoSetShowProt(Value);
  return kZvOk;
}

int32_t TZelvoControl::SetShowCmdList(bool Value) {
#if defined(ZELVO_BUILD32)
  FWindows->ShowCmdList(Value);
#else
  if (TGUIHandler* gui = GUI()) gui->ShowCommandList(FGUIID, Value);
#endif
  auto thread = CommThread();
  if (!ConnectedRead() || !thread) return kZvErrNotConnected;
  thread->DoSetShowCmdList(Value);
  return kZvOk;
}

int32_t TZelvoControl::GetProtWnd(uint64_t& Value) {
#if defined(ZELVO_BUILD32)
  Value = FWindows->ProtHandle();
#else
  TGUIHandler* gui = GUI();
  Value = gui ? gui->GetProtocolHandle(FGUIID) : 0;
#endif
  return Value == 0 ? kZvErrUnexpected : kZvOk;
}

int32_t TZelvoControl::GetCmdListWnd(uint64_t& Value) {
#if defined(ZELVO_BUILD32)
  Value = FWindows->CmdListHandle();
#else
  TGUIHandler* gui = GUI();
  Value = gui ? gui->GetCommandListHandle(FGUIID) : 0;
#endif
  return Value == 0 ? kZvErrUnexpected : kZvOk;
}

int32_t TZelvoControl::SetLanguage(const std::string& Value) {
  try {
    LoadLanguageFile(Value);
  } catch (const Exception& e) {
    // A language file that exists but cannot be read: the previous language
    // stays in force and the windows keep their texts.
    FLogHandler->AddErrorStr(GetLanguageText(ltError) + " " + e.Message() + " (" + e.ClassName() + ")");
    return kZvErrUnexpected;
  }
#if defined(ZELVO_BUILD32)
  FWindows->UpdateLanguage();
#else
  if (TGUIHandler* gui = GUI()) gui->UpdateLanguage(FGUIID, FLogNumber);
#endif
  return kZvOk;
}
