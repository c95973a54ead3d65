// The exported functions: one definition per row of the export table,
// through its family's body, and the hand-written ones below.
#include "api/ZVXExportCount.h"
#include "api/ZVXFrame.h"
#include "common/BuildProfile.h"
#include "common/NumberText.h"
#include "common/ZvInterfaces.h"

#define ZVX_EXPORT(Name, Op, Family, Mark, Description, Notes) ZVXD_##Family(Name, Op)
#include "Zelvo64Exports.def"
#undef ZVX_EXPORT

// The one place the counts are written: a row added to or taken from the
// export table changes them here and nowhere else (the tests and the
// documents read or name the table).
static_assert(zvx::kExportCount == 660,
              "include/Zelvo64Exports.def has 660 rows: a row added or taken away changes this count "
              "(api/ZVXExports.cpp) and no other");
static_assert(zvx::kExportCount32 == 341,
              "341 rows of include/Zelvo64Exports.def are marked X32: an X32 row added or taken away "
              "changes this count (api/ZVXExports.cpp) and no other");

namespace zvx {

void CopyText(char* buffer, int32_t maxLen, std::string_view text) {
  if (!buffer || maxLen < 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(maxLen));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void CopyText(char16_t* buffer, int32_t maxLen, std::u16string_view text) {
  if (!buffer || maxLen < 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(maxLen));
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

// A negative value first gains 0x100000, so that -1 is $FFFFF.
std::string SpeedText(int32_t value) {
  int64_t v = value;
  if (v < 0) v += 0x100000;
  return "$" + numtext::Hex(static_cast<uint32_t>(v), 5);
}

// Decimal with a sign, or "$" and hexadecimal digits; anything else is 0.
int32_t SpeedValue(const std::string& text) {
  int32_t value = 0;
  return numtext::TryParseInt(Trim(text), value) ? value : 0;
}

}  // namespace zvx

namespace {

// At most n units of a host text that may have no zero within them.
template <class Ch>
std::basic_string<Ch> Prefix(const Ch* p, size_t n) {
  std::basic_string<Ch> s;
  if (!p) return s;
  while (s.size() < n && p[s.size()]) s.push_back(p[s.size()]);
  return s;
}

constexpr size_t kComNameBytes = 32;

// The connect of the simple forms: a fresh record with the one value in the
// field its interface type reads.
int32_t ConnectSimpleRecord(TZelvoControl& c, int32_t type, const std::string& comName, int32_t value,
                            int32_t showProt) {
  TZV_ControlInitPar par;
  std::memset(static_cast<void*>(&par), 0, sizeof(par));
  par.Size = kControlInitParSize;
  par.InterfaceType = type;
  par.ComName.Set(comName.substr(0, kComNameBytes));
  par.ShowProt = showProt;
  // A type this build does not have reads no field: its value goes nowhere.
  const TZVInterfaceRow* row = ZVInterfaceRow(type);
  if (row && row->Build != TZVIfaceBuild::NotBuilt) {
    switch (row->Field) {
      case TZVIfaceField::BaudRate:
        par.BaudRate = value;
        break;
      case TZVIfaceField::IOAddress:
        par.IOAddress = static_cast<uint32_t>(value);
        break;
      case TZVIfaceField::CardIndex:
        par.CardIndex = value;
        break;
    }
  }
  // Stored and connected as one step: a configuration loaded into the index
  // meanwhile never replaces the port this caller named.
  c.ConnectEx(par);
  return par.ErrorCode;
}

}  // namespace

ZVX_OWN(CreateZVID, Own_rIdx) {
  if (platform::InForkedChild()) return zvx::kForkedChildResult;
  // Without a variable to receive it, an index would be taken for nobody.
  if (!AnIndex) return kZvErrRefused;
  zvx::Put(AnIndex, 0);
  try {
    TZelvo4Library* library = Zelvo4Current();
    if (!library) return kZvErrUnexpected;
    int32_t index = 0;
    const int32_t result = library->CreateZVID(index);
    zvx::Put(AnIndex, index);
    return result;
  } catch (...) {
    // No exception crosses into the host's C code.
    return kZvErrUnexpected;
  }
}

ZVX_OWN(FreeZVID, Own_N) {
  if (platform::InForkedChild()) return zvx::kForkedChildResult;
  if (AnIndex < 1 || AnIndex > kZelvoControls) return kZvErrRefused;
  try {
    TZelvo4Library* library = Zelvo4Current();
    return library ? library->FreeZVID(AnIndex) : kZvErrUnexpected;
  } catch (...) {
    // No exception crosses into the host's C code.
    return kZvErrUnexpected;
  }
}

ZVX_OWN(Connect, Own_N) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) -> int32_t {
    c.Connect();
    return c.ControlInitParRead().ErrorCode;
  });
}

ZVX_OWN(ConnectSimple, Own_ConnectSimple) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    return ConnectSimpleRecord(c, AnInterfaceType, Prefix(AComName, kComNameBytes), ABaudRate, AShowProt);
  });
}

ZVX_OWN(ConnectSimpleW, Own_ConnectSimpleW) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    // 32 units give at least 32 bytes of UTF-8; a character may be cut.
    const std::string name = platform::Utf16ToUtf8(Prefix(AComName, kComNameBytes));
    return ConnectSimpleRecord(c, AnInterfaceType, name, ABaudRate, AShowProt);
  });
}

ZVX_OWN(ConnectEx, Own_ConnectEx) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) -> int32_t {
    if (!AControlInitPar) return kZvErrRefused;
    TZV_ControlInitPar par;
    std::memcpy(static_cast<void*>(&par), AControlInitPar, sizeof(par));
    if (par.Size != kControlInitParSize) return kZvErrRefused;
    c.ConnectEx(par);
    std::memcpy(static_cast<void*>(AControlInitPar), &par, sizeof(par));
    return par.ErrorCode;
  });
}

ZVX_OWN(ConnectExW, Own_ConnectExW) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) -> int32_t {
    if (!Par) return kZvErrRefused;
    TZV_ControlInitParW w;
    std::memcpy(static_cast<void*>(&w), Par, sizeof(w));
    if (w.Size != kControlInitParWSize) return kZvErrRefused;
    TZV_ControlInitPar par;
    std::memset(static_cast<void*>(&par), 0, sizeof(par));
    par.Size = kControlInitParSize;
    par.InterfaceType = w.InterfaceType;
    par.ShowProt = w.ShowProt;
    par.ShowCmdList = w.ShowCmdList;
    par.BaudRate = w.BaudRate;
    par.IOAddress = static_cast<uint32_t>(w.IOAddress);
    par.CardIndex = w.CardIndex;
    par.DemoMode = w.DemoMode;
    char16_t comName[32];
    std::memcpy(comName, w.ComName, sizeof(comName));
    par.ComName.Set(platform::Utf16ToUtf8(Prefix(comName, 32)).substr(0, kComNameBytes));
    c.ConnectEx(par);

    // Only the results go back; a version of 64 units has no zero.
    w.ControlType = par.ControlType;
    const std::u16string version = platform::Utf8ToUtf16(par.VersionStr.Get());
    char16_t text[64] = {};
    std::memcpy(text, version.data(), std::min<size_t>(version.size(), 64) * sizeof(char16_t));
    std::memcpy(w.VersionStr, text, sizeof(text));
    w.Axes = par.Axes;
    w.ErrorCode = par.ErrorCode;
    w.NewCmds = par.NewCmds;
    w.Encoder = par.Encoder;
    w.Display = par.Display;
    w.SpeedPoti = par.SpeedPoti;
    w.HandWheel = par.HandWheel;
    w.Snapshot = par.Snapshot;
    w.TVR = par.TVR;
    w.TriggerOut = par.TriggerOut;
    std::memcpy(static_cast<void*>(Par), &w, sizeof(w));
    return par.ErrorCode;
  });
}

namespace {
// A command line: trimmed and closed with CR; from the wide form in the 8-bit
// code page, as the controller reads it.  The 32-bit build sends the
// send-string commands exactly as given (the caller ends the line), in UTF-8
// from the wide form, and hands the reply back whenever there is a buffer
// for it: a plain command's is empty without a read, a position command's
// is then the text it sent.
std::string CommandLine(std::string text) {
  if constexpr (kBuild.sendStringAsGiven) return text;
  else return zvx::Trim(text) + "\r";
}
std::string WideCommand(const std::string& utf8) {
  if constexpr (kBuild.sendStringAsGiven) return utf8;
  else return platform::Utf8ToCp1252(utf8);
}
constexpr bool kReplyToAnyBuffer = kBuild.sendStringAsGiven;

// The send-string exports: the operation, then the reply into Ret when it
// was asked for (or, in the 32-bit build, whenever there is a buffer).
template <class Ch, class Decode>
int32_t SendAndCopy(TZelvoControl& c, bool posCmd, const std::string& command, Ch* Ret, int32_t MaxLen,
                    int32_t ReadLine, int32_t TimeOut, Decode decode) {
  std::string reply;
  const int32_t result = posCmd ? c.SendStringPosCmd(command, reply, ReadLine != 0, TimeOut)
                                : c.SendString(command, reply, ReadLine != 0, TimeOut);
  // Without a read the operation hands back the text it sent, which only the
  // position command passes on.
  if (result != 0 || (ReadLine == 0 && !posCmd)) reply.clear();
  if (Ret && (ReadLine != 0 || kReplyToAnyBuffer)) zvx::CopyText(Ret, MaxLen, decode(reply));
  return result;
}
std::string AsBytes(const std::string& s) { return s; }
}  // namespace

ZVX_OWN(SendString, Own_Send) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    const std::string command = Str ? CommandLine(Str) : std::string();
    return SendAndCopy(c, false, command, Ret, MaxLen, ReadLine, TimeOut, AsBytes);
  });
}

ZVX_OWN(SendStringW, Own_SendW) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    const std::string command = Str ? CommandLine(WideCommand(platform::Utf16ToUtf8(Str))) : std::string();
    return SendAndCopy(c, false, command, Ret, MaxLen, ReadLine, TimeOut, platform::Utf8ToUtf16);
  });
}

ZVX_OWN(SendStringPosCmd, Own_Send) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    return SendAndCopy(c, true, zvx::Text(Str), Ret, MaxLen, ReadLine, TimeOut, AsBytes);
  });
}

ZVX_OWN(SendStringPosCmdW, Own_SendW) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    const std::string command = platform::Utf16ToUtf8(zvx::WText(Str));
    return SendAndCopy(c, true, command, Ret, MaxLen, ReadLine, TimeOut, platform::Utf8ToUtf16);
  });
}

ZVX_OWN(GetSysStatus, Own_SysStatus) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    std::string status;
    const int32_t result = c.GetSysStatus(status);
    zvx::CopyText(Buffer, MaxLen, zvx::Trim(status));
    return result;
  });
}

ZVX_OWN(GetSysStatusW, Own_SysStatusW) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    std::string status;
    const int32_t result = c.GetSysStatus(status);
    zvx::CopyText(Buffer, MaxLen, platform::Utf8ToUtf16(zvx::Trim(status) + "\r"));
    return result;
  });
}

ZVX_OWN(SetWriteLogTextFN, Own_LogFN) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    if (ALogFN) {
      c.SetWriteLogTextFN(AWriteLogText, ALogFN);
    } else {
      c.SetWriteLogText(AWriteLogText);
    }
    return 0;
  });
}

ZVX_OWN(SetWriteLogTextFNW, Own_LogFNW) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    if (ALogFN) {
      c.SetWriteLogTextFN(AWriteLogText, platform::Utf16ToUtf8(ALogFN));
    } else {
      c.SetWriteLogText(AWriteLogText);
    }
    return 0;
  });
}

ZVX_OWN(TranslateErrMsg, Own_TranslateErrMsg) {
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    std::u16string out;
    const int32_t result = c.ZV_TranslateErrMsg(zvx::WText(MsgIn), out);
    if (result != 0) out.clear();
    zvx::CopyText(MsgOut, MaxLen, out);
    return result;
  });
}

ZVX_OWN(SetSpeed, Own_SetSpeed) {
  (void)Reserved;
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    return c.SetSpeed(TStrV4{zvx::SpeedText(V1), zvx::SpeedText(V2), zvx::SpeedText(V3), zvx::SpeedText(V4)});
  });
}

ZVX_OWN(GetSpeed, Own_GetSpeed) {
  (void)Reserved;
  return zvx::Frame(AnIndex, [&](TZelvoControl& c) {
    TStrV4 texts;
    const int32_t result = c.GetSpeed(texts);
    zvx::Put(V1, zvx::SpeedValue(texts[0]));
    zvx::Put(V2, zvx::SpeedValue(texts[1]));
    zvx::Put(V3, zvx::SpeedValue(texts[2]));
    zvx::Put(V4, zvx::SpeedValue(texts[3]));
    return result;
  });
}
