// The controller object's configuration files: its records loaded from a
// file (or their defaults) and saved back to it.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/MyMyIniFile.h"
#include "api/ZelvoControl.h"
#include "commandsets/ZelvoDefPars.h"
#include "common/Exceptions.h"
#include "common/NumberText.h"
#include "platform/TextCodec.h"

namespace {

// The access right the file is created with: shared with everyone.
constexpr std::uint16_t kConfigAccessRight = 64;

constexpr std::string_view kZelvo = "Zelvo";
constexpr std::string_view kOptions = "Options";
constexpr std::string_view kFactorPitch = "Zelvo\\FactorPitch";
constexpr std::string_view kCalibPar = "Zelvo\\CalibPar";
constexpr std::string_view kCalibOffset = "Zelvo\\CalibPar\\CalibOffset";
constexpr std::string_view kRMOffset = "Zelvo\\CalibPar\\RMOffset";
constexpr std::string_view kAxisLetters = "XYZA";

std::string AxisSection(size_t axis) { return "Zelvo\\" + std::string(1, kAxisLetters[axis]); }

// Defaults of what the key table does not cover.
constexpr int32_t kDefInterfaceType = 5;
constexpr std::string_view kDefComName = "COM1";
constexpr int32_t kDefBaudRate = 9600;
constexpr int64_t kDefIOAddress = 832;
constexpr double kDefFactorPitch = 4.0;
constexpr size_t kComNameMax = 32;
constexpr size_t kFileNameMax = 255;

// Interface types by the keys that name their port.
bool SerialType(int32_t type) { return type == 1 || type == 5 || type == 11; }
bool PortAddressType(int32_t type) { return type == 3; }
bool CardType(int32_t type) { return type == 4 || type == 6; }

enum class Form { Bool, Int, Num, Polarity, Dimension, VelUnit, Name };

template <Form F> struct FormOf;
template <> struct FormOf<Form::Bool> { using type = ByteBool; };
template <> struct FormOf<Form::Int> { using type = int32_t; };
template <> struct FormOf<Form::Num> { using type = double; };
template <> struct FormOf<Form::Polarity> { using type = TZV_LimitSwitchPolarity; };
template <> struct FormOf<Form::Dimension> { using type = TZV_Dimension; };
template <> struct FormOf<Form::VelUnit> { using type = TZV_DisplayVelUnit; };
template <> struct FormOf<Form::Name> { using type = TZV_ShortString255; };

// Each row names a field of exactly its form's type.
#define ZV_CFG_TYPE(Rec, Expr, F)                                                                         \
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(std::declval<Rec&>().Expr)>, FormOf<Form::F>::type>, \
                "the key's form fits its field");
#define ZV_CFG_AXIS(Key, F, Def, Field) ZV_CFG_TYPE(TZV_AxisPar, Field, F)
#define ZV_CFG_CTRL(Key, F, Def, Field) ZV_CFG_TYPE(TZV_ControlPars, Field, F)
#define ZV_CFG_CTRL_AT(Key, F, Def, Field, Index) ZV_CFG_TYPE(TZV_ControlPars, Field[Index], F)
#define ZV_CFG_CALIB_AT(Key, F, Def, Field, Index) ZV_CFG_TYPE(TZV_CalibPar, Field[Index], F)
#include "api/ZelvoConfigKeys.def"
#undef ZV_CFG_AXIS
#undef ZV_CFG_CTRL
#undef ZV_CFG_CTRL_AT
#undef ZV_CFG_CALIB_AT
#undef ZV_CFG_TYPE

// One key: its form, default and the offset of its field in the record.
struct KeyRow {
  std::string_view Key;
  Form F;
  double Default;
  size_t Offset;
};

#define ZV_CFG_ELEMENT(Rec, Field, Index) \
  (offsetof(Rec, Field) + (Index) * sizeof(std::declval<Rec&>().Field[0]))

constexpr KeyRow kAxisKeys[] = {
#define ZV_CFG_AXIS(Key, F, Def, Field) {Key, Form::F, Def, offsetof(TZV_AxisPar, Field)},
#include "api/ZelvoConfigKeys.def"
#undef ZV_CFG_AXIS
};
constexpr KeyRow kControlKeys[] = {
#define ZV_CFG_CTRL(Key, F, Def, Field) {Key, Form::F, Def, offsetof(TZV_ControlPars, Field)},
#define ZV_CFG_CTRL_AT(Key, F, Def, Field, Index) {Key, Form::F, Def, ZV_CFG_ELEMENT(TZV_ControlPars, Field, Index)},
#include "api/ZelvoConfigKeys.def"
#undef ZV_CFG_CTRL
#undef ZV_CFG_CTRL_AT
};
constexpr KeyRow kCalibKeys[] = {
#define ZV_CFG_CALIB_AT(Key, F, Def, Field, Index) {Key, Form::F, Def, ZV_CFG_ELEMENT(TZV_CalibPar, Field, Index)},
#include "api/ZelvoConfigKeys.def"
#undef ZV_CFG_CALIB_AT
};
#undef ZV_CFG_ELEMENT

// Record fields sit at odd offsets: copied bytewise, never referenced.
template <class T>
T Get(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
void Put(unsigned char* p, const T& v) {
  std::memcpy(p, &v, sizeof(T));
}
template <class Rec>
unsigned char* Bytes(Rec& r) {
  return reinterpret_cast<unsigned char*>(&r);
}
template <class Rec>
const unsigned char* Bytes(const Rec& r) {
  return reinterpret_cast<const unsigned char*>(&r);
}

// Numbers are written with "." whatever the library's separator.
std::string NumText(double v) { return numtext::Fixed(v, 4, 8, '.'); }

// The polarity's number and, for the two that exist, its name.
std::string PolarityText(uint8_t v) {
  const std::string number = numtext::Int(v);
  if (v == lspHigh) return number + "            [High active]";
  if (v == lspLow) return number + "            [Low active]";
  return number;
}

// The text up to its first character from "[" on (so the bracketed name, and
// lower-case words, end it), as a number; 0 when it is none or does not fit
// the byte.
uint8_t ReadPolarity(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && static_cast<unsigned char>(text[end]) < static_cast<unsigned char>('[')) ++end;
  std::string_view head = text.substr(0, end);
  while (!head.empty() && static_cast<unsigned char>(head.front()) <= ' ') head.remove_prefix(1);
  while (!head.empty() && static_cast<unsigned char>(head.back()) <= ' ') head.remove_suffix(1);
  int32_t v = 0;
  if (!numtext::TryParseInt(head, v) || v < 0 || v > 255) return 0;
  return static_cast<uint8_t>(v);
}

// At most max bytes of UTF-8 text, never cutting a character in two.
std::string CutUtf8(std::string text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

void ReadKey(TMyIniFile& ini, std::string_view section, const KeyRow& row, unsigned char* rec) {
  unsigned char* p = rec + row.Offset;
  switch (row.F) {
    case Form::Bool:
      Put(p, ByteBool(ini.ReadIni(section, row.Key, row.Default != 0, false)));
      break;
    case Form::Int:
      Put(p, ini.ReadIniI(section, row.Key, static_cast<int32_t>(row.Default), false));
      break;
    case Form::Num:
      Put(p, ini.ReadIniX(section, row.Key, row.Default, false));
      break;
    case Form::Polarity:
      Put(p, ReadPolarity(ini.ReadIni(section, row.Key, "", false)));
      break;
    case Form::Dimension:
    case Form::VelUnit: {
      // A code the unit tables do not know reads as the default.
      const int32_t last = row.F == Form::Dimension ? int32_t{suLastUnit} : int32_t{vu_NanoMeter_s};
      const int32_t v = ini.ReadIniI(section, row.Key, static_cast<int32_t>(row.Default), false);
      Put(p, static_cast<uint8_t>(v >= 0 && v <= last ? v : static_cast<int32_t>(row.Default)));
      break;
    }
    case Form::Name: {
      TZV_ShortString255 s{};
      s.Set(CutUtf8(ini.ReadIni(section, row.Key, "", false), kFileNameMax));
      Put(p, s);
      break;
    }
  }
}

void WriteKey(TMyIniFile& ini, std::string_view section, const KeyRow& row, const unsigned char* rec) {
  const unsigned char* p = rec + row.Offset;
  switch (row.F) {
    case Form::Bool:
      ini.WriteIni(section, row.Key, static_cast<bool>(Get<ByteBool>(p)));
      break;
    case Form::Int:
      ini.WriteIni(section, row.Key, Get<int32_t>(p));
      break;
    case Form::Num:
      ini.WriteIni(section, row.Key, NumText(Get<double>(p)));
      break;
    case Form::Polarity:
      ini.WriteIni(section, row.Key, PolarityText(Get<uint8_t>(p)));
      break;
    case Form::Dimension:
    case Form::VelUnit:
      ini.WriteIni(section, row.Key, static_cast<int32_t>(Get<uint8_t>(p)));
      break;
    case Form::Name:
      // An empty name removes the key.
      ini.WriteIni(section, row.Key, Get<TZV_ShortString255>(p).Get());
      break;
  }
}

template <size_t N, class Rec>
void ReadKeys(TMyIniFile& ini, std::string_view section, const KeyRow (&rows)[N], Rec& rec) {
  for (const KeyRow& row : rows) ReadKey(ini, section, row, Bytes(rec));
}
template <size_t N, class Rec>
void WriteKeys(TMyIniFile& ini, std::string_view section, const KeyRow (&rows)[N], const Rec& rec) {
  for (const KeyRow& row : rows) WriteKey(ini, section, row, Bytes(rec));
}

// A four-value field of a packed record, copied out or in.
template <class Rec>
TDV4 GetDV4(const Rec& r, size_t offset) {
  return Get<TDV4>(Bytes(r) + offset);
}
template <class Rec>
void PutDV4(Rec& r, size_t offset, const TDV4& v) {
  Put(Bytes(r) + offset, v);
}

void WriteDV4(TMyIniFile& ini, std::string_view section, const TDV4& v) {
  for (size_t k = 0; k < kAxisLetters.size(); ++k) ini.WriteIni(section, kAxisLetters.substr(k, 1), NumText(v.a0[k]));
}

// 32-bit Boolean of the connection record.
Bool32 Flag32(bool on) { return on ? -1 : 0; }

// What a save writes, taken at once.
struct TConfigRecords {
  TZV_ControlInitPar Init;
  TZV_ControlPars Pars;
  TZV_CalibPar Calib;
  bool Protfile;
  bool CalibRMIfRequired;
};

void WriteConfig(TMyIniFile& ini, const TConfigRecords& s) {
  const int32_t type = s.Init.InterfaceType;
  ini.WriteIni(kZelvo, "InterfaceType", type);
  if (SerialType(type)) {
    ini.WriteIni(kZelvo, "ComName", platform::Cp1252ToUtf8(s.Init.ComName.Get()));
    ini.WriteIni(kZelvo, "BaudRate", s.Init.BaudRate);
  } else if (PortAddressType(type)) {
    ini.WriteIni(kZelvo, "IOAdress", static_cast<int64_t>(s.Init.IOAddress));
  } else if (CardType(type)) {
    ini.WriteIni(kZelvo, "CardIndex", s.Init.CardIndex);
  }
  ini.WriteIni(kZelvo, "ShowProt", s.Init.ShowProt != 0);
  ini.WriteIni(kZelvo, "ShowCmdList", s.Init.ShowCmdList != 0);
  ini.WriteIni(kOptions, "Demo", s.Init.DemoMode != 0);

  for (size_t a = 0; a < 4; ++a) WriteKeys(ini, AxisSection(a), kAxisKeys, s.Pars.AxisPars[a]);
  WriteKeys(ini, kZelvo, kControlKeys, s.Pars);
  ini.WriteIni(kZelvo, "Protfile", s.Protfile);
  WriteDV4(ini, kFactorPitch, GetDV4(s.Pars, offsetof(TZV_ControlPars, FactorPitch)));

  ini.WriteIni(kOptions, "CalibRMIfRequired", s.CalibRMIfRequired);
  WriteKeys(ini, kCalibPar, kCalibKeys, s.Calib);
  WriteDV4(ini, kCalibOffset, GetDV4(s.Calib, offsetof(TZV_CalibPar, CalibOffset)));
  WriteDV4(ini, kRMOffset, GetDV4(s.Calib, offsetof(TZV_CalibPar, RMOffset)));
}

// The address of the ISA card: a value that is no 32-bit address reads as
// the default.
uint32_t ReadIOAddress(TMyIniFile& ini) {
  const int64_t v = ini.ReadIniI(kZelvo, "IOAdress", kDefIOAddress, false);
  return static_cast<uint32_t>(v >= 0 && v <= static_cast<int64_t>(UINT32_MAX) ? v : kDefIOAddress);
}

// A file's controller command lines: "!" and at least one more character;
// kept only when there are at least three.
constexpr size_t kMinCommandLines = 3;
std::vector<std::string> CommandLines(const std::vector<std::string>& fileLines) {
  std::vector<std::string> lines;
  for (const std::string& line : fileLines) {
    if (line.size() >= 2 && line.front() == '!') lines.push_back(line);
  }
  if (lines.size() < kMinCommandLines) lines.clear();
  return lines;
}

}  // namespace

void TZelvoControl::LoadConfig(const std::string& Value) {
  {
    std::lock_guard<std::mutex> lock(FRecordLock);
    FSettingsLst.clear();
  }
  // Raises for a file that is there but cannot be read, before any record
  // changes.  An empty name touches no file: every key takes its default.
  TMyInifile ini(Value, kConfigAccessRight);
  std::vector<std::string> commands = CommandLines(ini.FileLines());

  // One step under the lock a connect takes its record and stores its
  // results under: a connect gets the record before the load or after it,
  // never half of it, and never loses the loaded inputs.
  std::lock_guard<std::mutex> lock(FRecordLock);
  // The connection record's inputs; the results of the last connect stay.
  TZV_ControlInitPar& init = FControlInitPar;
  init.Size = kControlInitParSize;
  init.InterfaceType = ini.ReadIniI(kZelvo, "InterfaceType", kDefInterfaceType, false);
  init.ComName.Set(platform::Utf8ToCp1252(ini.ReadIni(kZelvo, "ComName", kDefComName, false)).substr(0, kComNameMax));
  init.BaudRate = ini.ReadIniI(kZelvo, "BaudRate", kDefBaudRate, false);
  init.IOAddress = ReadIOAddress(ini);
  init.CardIndex = ini.ReadIniI(kZelvo, "CardIndex", 0, false);
  init.ShowProt = Flag32(ini.ReadIni(kZelvo, "ShowProt", false, false));
  init.ShowCmdList = Flag32(ini.ReadIni(kZelvo, "ShowCmdList", false, false));
  init.DemoMode = Flag32(ini.ReadIni(kOptions, "Demo", false, false));

  // Fields without a key (the magnetic-reference ones) keep their values.
  for (size_t a = 0; a < 4; ++a) {
    TZV_AxisPar axis = FControlPars.AxisPars[a];
    axis.Size = static_cast<int32_t>(sizeof(TZV_AxisPar));
    ReadKeys(ini, AxisSection(a), kAxisKeys, axis);
    FControlPars.AxisPars[a] = axis;
  }
  FControlPars.Size = static_cast<int32_t>(sizeof(TZV_ControlPars));
  ReadKeys(ini, kZelvo, kControlKeys, FControlPars);
  fProtfileIni.store(ini.ReadIni(kZelvo, "Protfile", false, false));
  const double pitch = kDefFactorPitch;
  PutDV4(FControlPars, offsetof(TZV_ControlPars, FactorPitch),
         ReadDV4FromIni(kFactorPitch, ini, MakeDV4(pitch, pitch, pitch, pitch)));

  FCalibRMIfReguired.store(ini.ReadIni(kOptions, "CalibRMIfRequired", false, false));
  FCalibPar.Size = static_cast<int32_t>(sizeof(TZV_CalibPar));
  ReadKeys(ini, kCalibPar, kCalibKeys, FCalibPar);
  PutDV4(FCalibPar, offsetof(TZV_CalibPar, CalibOffset), ReadDV4FromIni(kCalibOffset, ini, MakeDV4(0, 0, 0, 0)));
  PutDV4(FCalibPar, offsetof(TZV_CalibPar, RMOffset), ReadDV4FromIni(kRMOffset, ini, MakeDV4(0, 0, 0, 0)));

  FSettingsLst = std::move(commands);
}

void TZelvoControl::SaveConfig(const std::string& Value) { SaveConfigFile(Value, false); }

void TZelvoControl::SaveConfigW(const std::u16string& Value) { SaveConfigFile(platform::Utf16ToUtf8(Value), true); }

void TZelvoControl::SaveConfigFile(const std::string& FileName, bool keepUnicode) {
  if (FileName.empty()) throw Exception("SaveConfig: no file name");
  // The file's other sections, keys, comments and command lines stay.
  TMyInifile ini(FileName, kConfigAccessRight);
  // The 8-bit code page, but the wide form keeps a file that was Unicode so,
  // where the code page would lose its characters.
  ini.SetUnicodeType(keepUnicode && ini.ReadAsUnicode() ? UNC_UTF16_little : UNC_Ansi);
  TConfigRecords records;
  {
    std::lock_guard<std::mutex> lock(FRecordLock);
    records = TConfigRecords{FControlInitPar, FControlPars, FCalibPar, fProtfileIni.load(),
                             FCalibRMIfReguired.load()};
  }
  try {
    WriteConfig(ini, records);
    ini.Save();
  } catch (...) {
    // A text that cannot be a line, or a file that cannot be written: the
    // file stays as it was, and nothing is saved when the object goes.
    ini.DiscardChanges();
    throw;
  }
}
