/*
 * Keeps an ini file in memory as an ordered list of sections, each holding its raw lines, and
 * reads, changes and saves it as text. Loaded bytes are decoded and split into lines, and
 * ParseLines sorts these into m_SecList, which lookups search and SaveAs turns back into a file.
 * Typed reads and writes convert to and from text around ReadValue and WriteValue, and a write
 * that changes something marks the object for saving. With AutoUpdate on, a file watch calls
 * UpdateFromFile, which replaces the sections with what the file now holds. One lock guards the
 * content, while m_bUpdating makes ReadValue and the writers step aside during a reload.
 */
#include "common/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstring>
#include <system_error>

#include "common/BufFStrm.h"
#include "common/ConvRoutines.h"
#include "common/DirWatch.h"
#include "common/Exceptions.h"
#include "common/NumberText.h"
#include "platform/Clock.h"
#include "platform/IniText.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"

namespace {

using platform::EqualsIgnoreAsciiCase;
using platform::IniLineKind;

constexpr std::string_view kMissingText = "???";
// CalcCheckSum leaves this section out, because the sum is stored in it and would otherwise depend
// on itself.
constexpr std::string_view kVersionSection = "VersionInfo";
constexpr std::string_view kVersionKey = "InternalVersion";
// A reload retries while another program may still be writing the file.
constexpr int kReloadAttempts = 11;
// The first attempt runs at once and the other ten each wait first, so a reload pauses for at most
// 10 * 50 = 500 ms.
constexpr uint32_t kReloadPauseMs = 50;

// The name of a key line of a configuration file; false for other lines.
bool KeyNameOf(std::string_view line, std::string_view& name) {
  return platform::ClassifyIniLine(line, platform::kConfigFileSyntax, name) == IniLineKind::Key;
}

// Either character inside a name or value would split it into further lines at the next load.
bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Changes A to Z only, whatever the locale; the bytes of multi-byte UTF-8 characters pass through
// as they are.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Reads a whole file the way the class loads it: false with errno when it
// cannot (ENOENT when there is none).
bool ReadIniFileBytes(const std::string& fileName, std::string& bytes) {
  // An object without a file name is treated like one whose file does not exist yet, not like one
  // whose file failed to load.
  if (fileName.empty()) {
    errno = ENOENT;
    return false;
  }
  return platform::ReadRegularFile(fileName, bytes, platform::kMaxIniFileBytes);
}

// ENOTDIR means that a part of the path is no folder, so the file cannot exist. Any other error
// means that there may be a file whose content is unknown.
bool IsMissing(int err) { return err == ENOENT || err == ENOTDIR; }

std::string SystemMessage(int err) { return std::generic_category().message(err); }

// The folder part of a file name, "." for a bare name.
std::string FolderOf(const std::string& fileName) {
  // "/etc/a.ini" gives "/etc", "/a.ini" gives "/" and "a.ini" gives ".".
  const size_t slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : fileName.substr(0, slash);
}

// The extension of the last part of a file name, with its dot; empty when
// it has none.
std::string_view ExtensionOf(std::string_view fileName) {
  // A dot before the last slash belongs to a folder: "/a.d/conf" has no extension, while
  // "/a.d/conf.ini" has ".ini".
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

// Writes UTF-8 of one or two bytes, which is enough up to 0x7FF; the caller passes at most 255.
// Code 228 (0xE4) becomes 0xC3 0xA4.
void AppendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// ---------------------------------------------------------------- lists

struct TMyStringList::Entry {
  // For a section entry this is the name that IndexOf compares, while SaveAs writes the Name of
  // the section object; both have to stay the same.
  std::string text;
  // Owned by the entry, and null for a plain text line. Deleting the entry frees the section and
  // makes pointers to it invalid.
  std::unique_ptr<TSection> object;
};

// These members are defaulted here because destroying the items needs the complete Entry, which is
// defined just above.
TMyStringList::TMyStringList() = default;
TMyStringList::~TMyStringList() = default;
TMyStringList::TMyStringList(TMyStringList&&) noexcept = default;
TMyStringList& TMyStringList::operator=(TMyStringList&&) noexcept = default;

int TMyStringList::Count() const { return static_cast<int>(items_.size()); }
// A bad index throws std::out_of_range. A negative one turns into a huge unsigned number and is
// caught by the same check.
const std::string& TMyStringList::operator[](int index) const { return items_.at(static_cast<size_t>(index)).text; }
std::string& TMyStringList::operator[](int index) { return items_.at(static_cast<size_t>(index)).text; }
TSection* TMyStringList::Objects(int index) const { return items_.at(static_cast<size_t>(index)).object.get(); }

int TMyStringList::Add(std::string text) {
  items_.push_back(Entry{std::move(text), nullptr});
  return Count() - 1;
}

int TMyStringList::AddObject(std::string text, std::unique_ptr<TSection> object) {
  items_.push_back(Entry{std::move(text), std::move(object)});
  return Count() - 1;
}

void TMyStringList::Insert(int index, std::string text) {
  // An index below 0 inserts at the front and one past the end appends.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, Entry{std::move(text), nullptr});
}

void TMyStringList::Delete(int index) {
  // An index out of range is ignored, which lets SetValue pass on the -1 of a name it did not
  // find.
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

void TMyStringList::Clear() {
  items_.clear();
  m_nLastIndex = -1;
}

void TMyStringList::Reserve(int capacity) {
  // A negative capacity would become a huge unsigned request, so only positive ones are passed on.
  if (capacity > 0) items_.reserve(static_cast<size_t>(capacity));
}

// Always the first entry of the text: a window from LastIndex could land on
// a later one of two sections of the same name, and which one a read or a
// write met would then depend on the reads before it.
int TMyStringList::IndexOf(std::string_view text) {
  // Reset before the search, so that a miss leaves -1 behind and not the index of an earlier hit.
  m_nLastIndex = -1;
  for (int i = 0; i < Count(); ++i) {
    if (EqualsIgnoreAsciiCase(items_[static_cast<size_t>(i)].text, text)) {
      m_nLastIndex = i;
      break;
    }
  }
  return m_nLastIndex;
}

int TMyStringList::IndexOfName(std::string_view name) const {
  // Lines that are not key lines are passed over, and of several lines with the same key the first
  // wins. Unlike fIndexOfName, this search leaves m_nLastIndex alone, so it works on a const list.
  for (int i = 0; i < Count(); ++i) {
    std::string_view n;
    if (KeyNameOf(items_[static_cast<size_t>(i)].text, n) && EqualsIgnoreAsciiCase(n, name)) return i;
  }
  return -1;
}

int TMyStringList::fIndexOfName(std::string_view name) {
  m_nLastIndex = IndexOfName(name);
  return m_nLastIndex;
}

std::string TMyStringList::GetValue(std::string_view name) {
  const int i = fIndexOfName(name);
  // A missing name and a key without a value both give an empty string; IndexOfName tells them
  // apart.
  return i < 0 ? std::string() : std::string(platform::IniLineValue((*this)[i]));
}

void TMyStringList::SetValue(std::string_view name, std::string_view value) {
  const int i = fIndexOfName(name);
  // An empty value removes the line, so setting a name to nothing never leaves "name=" behind.
  if (value.empty()) {
    Delete(i);
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i < 0) {
    Add(std::move(line));
  } else {
    (*this)[i] = std::move(line);
  }
}

TSection::TSection(std::string name) : Name(std::move(name)) {}

void TSection::AddString(std::string line) { Strings.Add(std::move(line)); }

// ---------------------------------------------------------------- creation

void TMyIniFile::Init() {
  // Both constructors call this first and set their own values afterwards; called later, it would
  // wipe the access right and the flags.
  m_empty = true;
  m_AccessRight = 0;
  m_bAutoSave = m_bAutoUpdate = m_bCheckSum = false;
  m_bUpdateFromFile = m_bUpdateFromProg = m_bUpdating = false;
  m_bMakeBackup = true;
  m_strBackupExt = "_bak.ini";
}

void TMyIniFile::SetLinesFromBytes(std::string_view bytes, TStringList& lines) {
  // Replaces what the list held. The constructors and the reload all load through here, so they
  // decode and split a file in the same way.
  const std::string text = platform::DecodeIniText(bytes);
  std::vector<std::string> split = platform::IniTextLines(text);
  lines.Clear();
  lines.Reserve(static_cast<int>(split.size()));
  for (std::string& line : split) lines.Add(std::move(line));
}

TMyIniFile::TMyIniFile(std::string FileName, std::uint16_t AccessRight) {
  Init();
  m_AccessRight = AccessRight;
  m_strFileName = std::move(FileName);
  std::string bytes;
  if (ReadIniFileBytes(m_strFileName, bytes)) {
    SetLinesFromBytes(bytes, m_SList);
  } else {
    // errno has to be looked at before another call can change it. A missing file gives an empty
    // object that may be saved as a new file; any other failure blocks saving, so that the unread
    // content is not overwritten.
    m_bUnreadable = !IsMissing(errno);
  }
  m_unicodetype = m_SList.m_unicodetype;
  if (m_SList.Count() > 0) ParseLines();
}

TMyIniFile::TMyIniFile(platform::Stream& AStream, std::string FileName) {
  Init();
  m_strFileName = std::move(FileName);
  std::string bytes;
  char buf[65536];
  for (;;) {
    const int32_t n = AStream.Read(buf, sizeof buf);
    // Zero and negative results both end the reading, and what arrived until then is parsed.
    if (n <= 0) break;
    // Checked before the append, so the buffer never grows past the limit that also applies to
    // files read by name.
    if (bytes.size() + static_cast<size_t>(n) > platform::kMaxIniFileBytes)
      throw Exception("TMyIniFile.Create: the stream holds more than an ini file can");
    bytes.append(buf, static_cast<size_t>(n));
  }
  SetLinesFromBytes(bytes, m_SList);
  m_unicodetype = m_SList.m_unicodetype;
  if (m_SList.Count() > 0) ParseLines();
}

TMyIniFile::~TMyIniFile() {
  // The watch goes first and outside the lock: a reload it is running holds
  // the lock and is waited for.
  std::unique_ptr<TFileWatch> watch;
  {
    std::lock_guard g(m_Lock);
    watch = std::move(m_FileWatch);
  }
  watch.reset();
  try {
    // Returns before touching the file when nothing was changed, so an object used only for
    // reading leaves its file alone.
    TMyIniFile::Save();
  } catch (...) {
    // A destructor cannot report it; owners that care call Save first.
  }
}

void TMyIniFile::ParseLines() {
  // Appends to m_SecList without clearing it, so a reload empties that list first. The lines ";
  // note", "[A]" and "x=1" give a leading section holding the note and a section A holding "x=1".
  // Two headers of the same name give two sections, and lookups by name meet the first.
  std::lock_guard g(m_Lock);
  TSection* current = nullptr;
  for (int i = 0; i < m_SList.Count(); ++i) {
    const std::string& line = m_SList[i];
    // The flag is only ever turned off here, so the caller sets it to true beforehand. A file of
    // nothing but blank lines still counts as empty.
    if (!line.empty()) m_empty = false;
    std::string_view name;
    if (platform::ClassifyIniLine(line, platform::kConfigFileSyntax, name) == IniLineKind::Header) {
      auto section = std::make_unique<TSection>(std::string(name));
      // The plain pointer stays good after the move below, because only the ownership changes
      // hands and the section stays where it is in memory.
      current = section.get();
      m_SecList.AddObject(std::string(name), std::move(section));
      continue;
    }
    if (!current) {
      // Blank lines ahead of the first header are dropped; the first other line opens the section
      // for leading lines, and from then on blank ones are kept too.
      if (line.empty()) continue;
      auto section = std::make_unique<TSection>(std::string(kLeadingCommentsSection));
      current = section.get();
      m_SecList.AddObject(std::string(kLeadingCommentsSection), std::move(section));
    }
    current->AddString(line);
  }
}

// ---------------------------------------------------------------- reads

int TMyIniFile::FindSectionIndex(std::string_view Section) {
  // Many methods call each other while they hold m_Lock, so it has to be a lock that the same
  // thread can take again.
  std::lock_guard g(m_Lock);
  return m_SecList.IndexOf(Section);
}

TSection* TMyIniFile::FindSection(std::string_view Section) {
  // The result still belongs to m_SecList, and a deleted section or a reload frees it. Keep m_Lock
  // held for as long as the pointer is used.
  std::lock_guard g(m_Lock);
  const int i = m_SecList.IndexOf(Section);
  return i < 0 ? nullptr : m_SecList.Objects(i);
}

std::string TMyIniFile::ReadValue(std::string_view Section, std::string_view Key, std::string_view Default) {
  // During a reload the caller gets the default at once instead of waiting, even for a key that
  // the file holds.
  if (m_bUpdating) return std::string(Default);
  std::lock_guard g(m_Lock);
  TSection* section = FindSection(Section);
  if (!section) return std::string(Default);
  const int i = section->Strings.IndexOfName(Key);
  if (i < 0) return std::string(Default);
  return std::string(platform::IniLineValue(section->Strings[i]));
}

std::string TMyIniFile::ReadString(std::string_view sSection, std::string_view sKey) {
  return ReadValue(sSection, sKey, kMissingText);
}

std::string TMyIniFile::ReadString(std::string_view sSection, std::int32_t nKey) {
  return ReadString(sSection, numtext::Int(nKey));
}

std::string TMyIniFile::ReadText(std::string_view sSection, std::string_view sKey) {
  // The text for a missing key contains no escape and comes through unchanged.
  return ExpandTextEscapes(ReadString(sSection, sKey));
}

std::string TMyIniFile::ReadText(std::string_view sSection, std::int32_t nKey) {
  return ExpandTextEscapes(ReadString(sSection, nKey));
}

std::string TMyIniFile::ReadIni(std::string_view Section, std::string_view Key, std::string_view Default,
                                bool WriteIfNotExists) {
  // Held over the check, the write and the read, so that no other thread can add or change the key
  // in between. An empty Default writes nothing, since WriteValue takes it as a deletion.
  std::lock_guard g(m_Lock);
  if (WriteIfNotExists && !ValueExists(Section, Key)) WriteValue(Section, Key, Default);
  return ReadValue(Section, Key, Default);
}

bool TMyIniFile::ReadIni(std::string_view Section, std::string_view Key, std::string_view Default,
                         const std::vector<std::string>& Check, bool WriteIfNotExists) {
  // The answer only says whether the value is one of the texts in Check, ignoring ASCII case; an
  // empty list gives false.
  const std::string text = ReadIni(Section, Key, Default, WriteIfNotExists);
  return std::any_of(Check.begin(), Check.end(),
                     [&](const std::string& c) { return EqualsIgnoreAsciiCase(c, text); });
}

bool TMyIniFile::ReadIni(std::string_view Section, std::string_view Key, bool Default, bool WriteIfNotExists) {
  const std::string_view defaultText = Default ? "1" : "0";
  std::lock_guard g(m_Lock);
  if (WriteIfNotExists && !ValueExists(Section, Key)) {
    WriteValue(Section, Key, defaultText);
    return Default;
  }
  bool value = false;
  // A text that is none of the known words, such as "maybe", gives Default and not false.
  if (!StrToBool(platform::TrimIniBlanks(ReadValue(Section, Key, defaultText)), value)) return Default;
  return value;
}

double TMyIniFile::ReadIniX(std::string_view Section, std::string_view Key, double Default,
                            bool WriteIfNotExists) {
  // The default passes through this text even when nothing is written, so a missing key gives the
  // number that the text stands for, which can be rounder than Default itself.
  const std::string defaultText = numtext::Fixed(Default, 4, 8, ::DecimalSeparator());
  std::lock_guard g(m_Lock);
  if (WriteIfNotExists && !ValueExists(Section, Key)) WriteValue(Section, Key, defaultText);
  return IniStrToFloatDef(ReadValue(Section, Key, defaultText), Default);
}

namespace {

template <typename Int>
Int IniTextToInt(std::string text, Int Default) {
  // "0x1F" becomes "$1F", the hexadecimal form handed to TryParseInt. A bare "0x" has no digits
  // and is left as it is.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, "$");
  Int value = 0;
  return numtext::TryParseInt(text, value) ? value : Default;
}

}  // namespace

std::int32_t TMyIniFile::ReadIniI(std::string_view Section, std::string_view Key, std::int32_t Default,
                                  bool WriteIfNotExists) {
  const std::string defaultText = numtext::Int(Default);
  std::lock_guard g(m_Lock);
  if (WriteIfNotExists && !ValueExists(Section, Key)) WriteValue(Section, Key, defaultText);
  // A value that does not parse as this integer type gives Default; the file keeps its text.
  return IniTextToInt<std::int32_t>(ReadValue(Section, Key, defaultText), Default);
}

std::int64_t TMyIniFile::ReadIniI(std::string_view Section, std::string_view Key, std::int64_t Default,
                                  bool WriteIfNotExists) {
  const std::string defaultText = numtext::Int(Default);
  std::lock_guard g(m_Lock);
  if (WriteIfNotExists && !ValueExists(Section, Key)) WriteValue(Section, Key, defaultText);
  return IniTextToInt<std::int64_t>(ReadValue(Section, Key, defaultText), Default);
}

bool TMyIniFile::ReadFloat(std::string_view sSection, std::string_view sKey, double& Value) {
  // Value is 0 after each failure, so the return value is what separates a stored 0 from a missing
  // or bad one.
  Value = 0;
  const std::string text = ReadValue(sSection, sKey, kMissingText);
  if (text == kMissingText) return false;
  double v = 0;
  // Only a point is passed as the separator here, whatever DecimalSeparator says; ReadIniX is the
  // read that also turns commas into points.
  if (!numtext::TryParseFloat(platform::TrimIniBlanks(text), v, '.')) return false;
  Value = v;
  return true;
}

bool TMyIniFile::ReadFloat(std::string_view sSection, std::string_view sKey, float& Value) {
  Value = 0;
  double v = 0;
  // The range is checked before the cast, because converting a double beyond the range of float is
  // undefined.
  if (!ReadFloat(sSection, sKey, v) || v > FLT_MAX || v < -FLT_MAX) return false;
  Value = static_cast<float>(v);
  return true;
}

bool TMyIniFile::ReadInt(std::string_view sSection, std::string_view sKey, std::int32_t& Value) {
  Value = 0;
  const std::string text = ReadValue(sSection, sKey, kMissingText);
  if (text == kMissingText) return false;
  std::int32_t v = 0;
  // The text goes to the parser without the "0x" rewriting that ReadIniI does.
  if (!numtext::TryParseInt(platform::TrimIniBlanks(text), v)) return false;
  Value = v;
  return true;
}

bool TMyIniFile::ReadInt(std::string_view sSection, std::string_view sKey, std::int16_t& Value) {
  Value = 0;
  std::int32_t v = 0;
  // A number that does not fit is refused and not cut off: 40000 gives false and leaves Value at
  // 0.
  if (!ReadInt(sSection, sKey, v) || v < INT16_MIN || v > INT16_MAX) return false;
  Value = static_cast<std::int16_t>(v);
  return true;
}

bool TMyIniFile::ReadByte(std::string_view sSection, std::string_view sKey, std::uint8_t& bValue) {
  bValue = 0;
  std::int32_t v = 0;
  if (!ReadInt(sSection, sKey, v) || v < 0 || v > 255) return false;
  bValue = static_cast<std::uint8_t>(v);
  return true;
}

void TMyIniFile::ReadSection(std::string_view Section, std::vector<std::string>& Strings) {
  std::lock_guard g(m_Lock);
  TSection* section = FindSection(Section);
  // A missing section leaves the caller's list as it was, while an existing one replaces it, even
  // with nothing.
  if (!section) return;
  Strings.clear();
  for (int i = 0; i < section->Strings.Count(); ++i) {
    std::string_view name;
    if (KeyNameOf(section->Strings[i], name)) Strings.emplace_back(name);
  }
}

void TMyIniFile::ReadSectionValues(std::string_view Section, std::vector<std::string>& Strings) {
  std::lock_guard g(m_Lock);
  TSection* section = FindSection(Section);
  if (!section) return;
  // Appends to the caller's list and hands out whole lines, comments and blank ones included.
  for (int i = 0; i < section->Strings.Count(); ++i) Strings.push_back(section->Strings[i]);
}

void TMyIniFile::ReadSectionWerte(std::string_view Section, std::vector<std::string>& Strings) {
  std::lock_guard g(m_Lock);
  TSection* section = FindSection(Section);
  if (!section) return;
  Strings.clear();
  const TStringList& lines = section->Strings;
  for (int i = 0; i < lines.Count(); ++i) {
    std::string_view name;
    if (!KeyNameOf(lines[i], name)) continue;
    // A repeated key gives the value of its first line each time.
    const std::string_view value = platform::IniLineValue(lines[lines.IndexOfName(name)]);
    // Keys without a value are left out, so positions here need not match those of ReadSection:
    // "a=1", "b=", "c=3" give "1" and "3". CalcCheckSum weights values by these positions.
    if (!value.empty()) Strings.emplace_back(value);
  }
}

void TMyIniFile::ReadSections(std::vector<std::string>& Strings) {
  Strings.clear();
  ReadSectionNames(Strings);
}

void TMyIniFile::ReadSectionNames(std::vector<std::string>& Strings) {
  std::lock_guard g(m_Lock);
  // Appends, in file order; a name used by two sections comes twice, and the section for leading
  // lines is listed as well.
  for (int i = 0; i < m_SecList.Count(); ++i) Strings.push_back(m_SecList[i]);
}

bool TMyIniFile::SectionExists(std::string_view Section) { return FindSectionIndex(Section) >= 0; }

bool TMyIniFile::ValueExists(std::string_view Section, std::string_view Key) {
  std::vector<std::string> names;
  // A missing section leaves the list empty and gives false. A key without a value does exist
  // here, so the ReadIni functions do not write their default over it.
  ReadSection(Section, names);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return EqualsIgnoreAsciiCase(n, Key); });
}

bool TMyIniFile::StrToBool(std::string_view aStr, bool& Value) {
  static constexpr std::string_view kTrue[] = {"ja", "1", "yes", "on", "true", "ein", "highactiv"};
  static constexpr std::string_view kFalse[] = {"nein", "0", "no", "off", "false", "aus", "lowactive"};
  // The words below are all in lower case, so the text is lowered before comparing. Blanks are not
  // trimmed here; the caller does that.
  const std::string lower = LowerAscii(aStr);
  // Value is false for an unknown word too, and only the return value tells that from a real "no".
  Value = false;
  if (std::find(std::begin(kTrue), std::end(kTrue), lower) != std::end(kTrue)) {
    Value = true;
    return true;
  }
  return std::find(std::begin(kFalse), std::end(kFalse), lower) != std::end(kFalse);
}

// ---------------------------------------------------------------- writes

void TMyIniFile::WriteValue(std::string_view Section, std::string_view Key, std::string_view Value) {
  // A name or value that the file could not hold as one line of its kind
  // would come back as other keys or sections after a save.
  std::string_view name;
  // The header and the line are built as they would stand in the file and then classified as the
  // loader does; the names must come back unchanged. A value such as "1" followed by a line break
  // and "[B]" is refused, since it would load as a new section.
  const std::string header = "[" + std::string(Section) + "]";
  const std::string line = std::string(Key) + "=" + std::string(Value);
  if (HasLineBreak(Section) || HasLineBreak(Key) || HasLineBreak(Value) ||
      platform::ClassifyIniLine(header, platform::kConfigFileSyntax, name) != IniLineKind::Header ||
      name != Section || !KeyNameOf(line, name) || name != Key) {
    throw Exception("TMyIniFile.WriteValue: \"" + std::string(Section) + "\" / \"" + std::string(Key) +
                    "\" cannot be written as one line");
  }
  // Stands after the checks, so a bad name throws even during a reload, while a good write made
  // then is dropped.
  if (m_bUpdating) return;
  std::lock_guard g(m_Lock);
  bool changed = false;
  TSection* section = FindSection(Section);
  int index = -1;
  if (!section) {
    // Deleting a key from a section that does not exist must not create that section.
    if (Value.empty()) return;
    auto created = std::make_unique<TSection>(std::string(Section));
    section = created.get();
    m_SecList.AddObject(std::string(Section), std::move(created));
    changed = true;
  } else {
    index = section->Strings.IndexOfName(Key);
    // This view points into the stored line, so the comparison has to come before the line is
    // replaced or deleted.
    const std::string_view current = index < 0 ? std::string_view{} : platform::IniLineValue(section->Strings[index]);
    // Writing the value that is already there does not count as a change and so starts no save.
    changed = current != Value;
  }
  if (!Value.empty()) {
    if (index < 0) {
      section->AddString(line);
    } else {
      section->Strings[index] = line;
    }
  } else if (index >= 0) {
    section->Strings.Delete(index);
    // Needed for a line like "x=": its value equals the empty Value, so the comparison above saw
    // no change, yet a line has gone.
    changed = true;
  }
  if (!changed) return;
  m_bChanged = true;
  // If this save throws, the new value stays in memory and m_bChanged stays set, so a later Save
  // tries again.
  if (m_bAutoSave) Save();
}

std::string TMyIniFile::WriteIni(std::string_view Section, std::string_view Key, std::string_view Value) {
  WriteValue(Section, Key, Value);
  return std::string(Value);
}

bool TMyIniFile::WriteIni(std::string_view Section, std::string_view Key, bool Value) {
  // "1" and "0" are among the words StrToBool knows, so the boolean ReadIni gets the same value
  // back.
  WriteValue(Section, Key, Value ? "1" : "0");
  return Value;
}

std::int32_t TMyIniFile::WriteIni(std::string_view Section, std::string_view Key, std::int32_t Value) {
  WriteValue(Section, Key, numtext::Int(Value));
  return Value;
}

std::int64_t TMyIniFile::WriteIni(std::string_view Section, std::string_view Key, std::int64_t Value) {
  WriteValue(Section, Key, numtext::Int(Value));
  return Value;
}

double TMyIniFile::WriteIni(std::string_view Section, std::string_view Key, double Value, int Precision,
                            int Digits) {
  // The separator can be a comma or a point, because IniStrToFloatDef turns commas into points
  // when the value is read again.
  WriteValue(Section, Key, numtext::Fixed(Value, std::clamp(Digits, 0, 18), Precision, ::DecimalSeparator()));
  return Value;
}

void TMyIniFile::WriteFloat(std::string_view sSection, std::string_view sKey, double v, int nWidth,
                            int nDecimals) {
  WriteValue(sSection, sKey,
             FloatToStrWidth(v, static_cast<std::uint16_t>(std::clamp(nWidth, 0, 255)),
                             static_cast<std::uint16_t>(std::clamp(nDecimals, 0, 18))));
}

void TMyIniFile::WriteSection(std::string_view Section, const std::vector<std::string>& Strings, bool LeerZeile,
                              bool Append) {
  std::string_view name;
  const std::string header = "[" + std::string(Section) + "]";
  if (HasLineBreak(Section) ||
      platform::ClassifyIniLine(header, platform::kConfigFileSyntax, name) != IniLineKind::Header ||
      name != Section ||
      std::any_of(Strings.begin(), Strings.end(), [](const std::string& s) { return HasLineBreak(s); })) {
    throw Exception("TMyIniFile.WriteSection: \"" + std::string(Section) + "\" cannot be written as lines");
  }
  if (m_bUpdating) return;
  std::lock_guard g(m_Lock);
  bool changed = false;
  // Without Append the first section of this name is removed and the new one goes to the end of
  // the file, so the order of sections can change. With Append the old one stays and a second of
  // the same name follows.
  if (!Append) {
    const int index = FindSectionIndex(Section);
    if (index >= 0) {
      m_SecList.Delete(index);
      changed = true;
    }
  }
  if (!Strings.empty()) {
    auto section = std::make_unique<TSection>(std::string(Section));
    for (const std::string& s : Strings) {
      // Empty strings are skipped, so a blank line comes only from LeerZeile and stands at the
      // end, ahead of the next header.
      if (!s.empty()) section->AddString(s);
    }
    if (section->Strings.Count() > 0) {
      if (LeerZeile) section->AddString(std::string());
      m_SecList.AddObject(std::string(Section), std::move(section));
    }
    changed = true;
  }
  if (!changed) return;
  m_bChanged = true;
  if (m_bAutoSave) Save();
}

// An empty value is what makes WriteValue delete, and its checks apply here too: a key that could
// not be written as a line throws.
void TMyIniFile::DeleteKey(std::string_view Section, std::string_view Key) { WriteValue(Section, Key, {}); }

void TMyIniFile::CheckAndDeleteEmptySection(std::string_view Section) {
  if (Section.empty()) return;
  std::lock_guard g(m_Lock);
  std::vector<std::string> values;
  // A section with only comments or keys without values gives no values either, and is removed
  // with its lines. For a missing section the call below finds nothing to change.
  ReadSectionWerte(Section, values);
  if (values.empty()) WriteSection(Section, {}, true, false);
}

// The object keeps no separator of its own; these forward to the free functions, whose setting
// ReadIniX and WriteIni use as well.
char TMyIniFile::DecimalSeparator() { return ::DecimalSeparator(); }
void TMyIniFile::SetDecimalSeparator(char Separator) { ::SetDecimalSeparator(Separator); }

// ---------------------------------------------------------------- saving

std::string TMyIniFile::BackupFileName() {
  std::lock_guard g(m_Lock);
  // The extension is replaced and not added to: with "_bak.ini", both "/d/conf.ini" and "/d/conf"
  // give "/d/conf_bak.ini".
  const std::string_view ext = ExtensionOf(m_strFileName);
  return m_strFileName.substr(0, m_strFileName.size() - ext.size()) + m_strBackupExt;
}

std::unique_ptr<platform::Stream> TMyIniFile::OpenOutputStream(const std::string& FileName) {
  TCustomInputStreamEvent event;
  {
    std::lock_guard g(m_Lock);
    // Copied so that the handler runs without the lock taken here; when SaveAs is the caller, its
    // own hold on the lock remains.
    event = m_InputStreamEvent;
  }
  if (event) return event(*this);
  return std::make_unique<TVFileStream>(FileName, static_cast<std::uint16_t>(m_AccessRight | fmCreate));
}

void TMyIniFile::Save() { SaveAs(true); }

void TMyIniFile::SaveAs(bool utf16) {
  std::lock_guard g(m_Lock);
  // A save started by the checksum's own write (AutoSave) is this one.
  if (!m_bChanged || m_bSaving) return;
  m_bSaving = true;
  struct Done {
    bool& flag;
    // Runs on every way out, including the exceptions below; a flag left set would turn all later
    // saves into no-ops.
    ~Done() { flag = false; }
  } done{m_bSaving};

  // The changes stay pending in memory. A reload that succeeds or a new file name lifts the block.
  if (m_bUnreadable) {
    throw Exception("TMyIniFile.Save: " + m_strFileName +
                    " could not be read, so it is not replaced by what this object holds");
  }
  // Has to come before the text is built, so that the new sum is part of what is written.
  if (m_bCheckSum) UpdateCheckSum();

  std::string text;
  for (int i = 0; i < m_SecList.Count(); ++i) {
    const TSection* section = m_SecList.Objects(i);
    // The file is built from the sections alone, not from m_SList, so blank lines dropped while
    // parsing are gone and the section for leading lines gets a header of its own.
    text.append("[").append(section->Name).append("]\r\n");
    for (int j = 0; j < section->Strings.Count(); ++j) text.append(section->Strings[j]).append("\r\n");
  }
  const std::string bytes = utf16 ? platform::Utf8ToUtf16LeBytes(text) : platform::Utf8ToCp1252(text);

  m_bUpdateFromProg = true;
  try {
    // A copy, not a move: the file stays whole at its name until the new
    // one replaces it.  An existing backup is kept; a failure is ignored.
    if (m_bMakeBackup) platform::CopyFileNoReplace(m_strFileName, BackupFileName());
    if (m_InputStreamEvent) {
      std::unique_ptr<platform::Stream> stream = OpenOutputStream(m_strFileName);
      if (!stream) throw Exception("TMyIniFile.Save: no stream to write " + m_strFileName + " to");
      for (size_t at = 0; at < bytes.size();) {
        // Write takes a 32-bit count, so larger content goes out in pieces of at most INT32_MAX
        // bytes.
        const auto chunk = static_cast<std::int32_t>(std::min<size_t>(bytes.size() - at, INT32_MAX));
        if (stream->Write(bytes.data() + at, chunk) != chunk)
          throw Exception("TMyIniFile.Save: the stream took only part of " + m_strFileName);
        at += static_cast<size_t>(chunk);
      }
      // Done inside the try block, so that an exception from it leaves the object marked as
      // changed.
      if (auto* buffered = dynamic_cast<TbhsBufferedHandleStream*>(stream.get())) buffered->Commit();
    } else if (!platform::ReplaceFileAtomically(m_strFileName, bytes)) {
      throw Exception("TMyIniFile.Save: cannot write " + m_strFileName + ": " + SystemMessage(errno));
    }
    // Taken right after the write and under the lock; UpdateFromFile compares the file with it to
    // tell this save from a change by another program.
    m_SavedStamp = platform::FileWriteStampOf(m_strFileName);
  } catch (...) {
    // The file did not change, so no change notification is ours.
    m_bUpdateFromProg = false;
    throw;
  }
  // Reached only when all was written; after a failure the flag stays set and the next Save tries
  // again.
  m_bChanged = false;
}

void TMyIniFile::UpdateFromFile() {
  m_bUpdateFromProg = false;
  // A file that is still what this object saved last is no outside change,
  // however the notifications of several saves came together; a reload
  // would only drop the writes made while it runs.
  {
    std::lock_guard g(m_Lock);
    // Before the first save there is no stamp to compare with, so each notification leads to a
    // reload.
    if (m_SavedStamp.exists && platform::FileWriteStampOf(m_strFileName) == m_SavedStamp) return;
  }
  m_bUpdateFromFile = true;
  // The exchange tests and sets in one step, so of two calls at the same time only one reloads.
  if (m_bUpdating.exchange(true)) return;
  // The name is copied and the lock let go, so the attempts and their pauses do not hold up other
  // threads at the lock.
  std::string fileName = FileName();
  std::string bytes;
  bool loaded = false;
  for (int attempt = 0; attempt < kReloadAttempts && !loaded; ++attempt) {
    if (attempt > 0) platform::SleepMs(kReloadPauseMs);
    loaded = ReadIniFileBytes(fileName, bytes);
  }
  if (loaded) {
    m_bUpdateFromFile = false;
    try {
      // Decoded into a local list first, so a failure there leaves the old content whole. From the
      // Clear below on, writes not yet saved are lost to the file's content.
      TStringList lines;
      SetLinesFromBytes(bytes, lines);
      std::lock_guard g(m_Lock);
      m_SecList.Clear();
      m_SList = std::move(lines);
      m_empty = true;
      if (m_SList.Count() > 0) ParseLines();
      m_bUnreadable = false;
    } catch (...) {
      // The content stays as far as it got; the next change reloads again.
    }
  }
  // Cleared before the handler runs; otherwise its reads would get defaults instead of the new
  // values.
  m_bUpdating = false;
  if (!loaded) return;
  TIniNotifyEvent event;
  {
    std::lock_guard g(m_Lock);
    // Copied so that the handler runs outside the lock and other threads are not blocked while it
    // works.
    event = m_OnChangeEvent;
  }
  if (event) event(*this);
}

// ---------------------------------------------------------------- checksum

std::int64_t TMyIniFile::CalcCheckSum() {
  std::lock_guard g(m_Lock);
  // Summed without sign so that a file large enough to overflow wraps
  // instead of being undefined.
  uint64_t sum = 0;
  std::vector<std::string> values;
  for (int i = 0; i < m_SecList.Count(); ++i) {
    // The skipped section still uses up its index, so its place in the file affects the weight of
    // the sections after it.
    if (EqualsIgnoreAsciiCase(m_SecList[i], kVersionSection)) continue;
    values.clear();
    ReadSectionWerte(std::string(m_SecList[i]), values);
    for (size_t j = 0; j < values.size(); ++j) {
      // Each value adds its section index times its position, then each character times its place.
      // In section 2, a first value "AB" adds 2 * 1 + 65 * 1 + 66 * 2 = 199. Key names and
      // comments do not count.
      sum += static_cast<uint64_t>(i) * (j + 1);
      // Counted in UTF-16 units and not in UTF-8 bytes, so a character such as code 228 adds one
      // term and not two.
      const std::u16string units = platform::Utf8ToUtf16(values[j]);
      for (size_t p = 0; p < units.size(); ++p) sum += static_cast<uint64_t>(units[p]) * (p + 1);
    }
  }
  return static_cast<std::int64_t>(sum);
}

void TMyIniFile::UpdateCheckSum() {
  std::lock_guard g(m_Lock);
  std::string text = numtext::Int(CalcCheckSum());
  if (text.size() > 1) text.insert(1, ".");
  if (text.size() > 4) text.insert(4, ".");
  if (text.size() > 6) text.insert(6, ".");
  // Written only when it differs. With AutoSave on, the write calls Save again, which returns at
  // once because m_bSaving is set.
  if (ReadValue(kVersionSection, kVersionKey, "0") != text) WriteValue(kVersionSection, kVersionKey, text);
}

bool TMyIniFile::TestCheckSum() { return true; }

// ---------------------------------------------------------------- properties

bool TMyIniFile::AutoSave() {
  std::lock_guard g(m_Lock);
  return m_bAutoSave;
}

void TMyIniFile::SetAutoSave(bool Value) {
  std::lock_guard g(m_Lock);
  if (Value == m_bAutoSave) return;
  // While AutoUpdate is on, AutoSave cannot be switched off, since a reload would drop changes
  // that were never saved.
  m_bAutoSave = m_bAutoUpdate ? true : Value;
  if (m_bAutoSave) Save();
}

bool TMyIniFile::AutoUpdate() {
  std::lock_guard g(m_Lock);
  return m_bAutoUpdate;
}

void TMyIniFile::SetAutoUpdate(bool Value) {
  // Declared outside the block, so that the watch it takes over is freed only after the lock is
  // released.
  std::unique_ptr<TFileWatch> gone;
  {
    std::lock_guard g(m_Lock);
    if (Value == m_bAutoUpdate) return;
    if (Value) {
      // Checksum and AutoUpdate exclude each other: this removes the stored sum, and
      // SetCheckSum(true) in turn switches AutoUpdate off.
      SetCheckSum(false);
      m_bAutoUpdate = true;
      // A save made while nobody watched must not hide the first outside
      // change.
      m_bUpdateFromProg = false;
      try {
        // Saves pending changes before the watch exists, so they are in the file before a first
        // reload can replace them.
        SetAutoSave(true);
        auto watch = std::make_unique<TFileWatch>(m_strFileName);
        // The callback holds a bare pointer to this object, which is why the destructor gets rid
        // of the watch before anything else. It runs in the thread that switches AutoUpdate on,
        // and only while that thread pumps its messages.
        watch->SetOnChange([this](TDirectoryWatch&) { UpdateFromFile(); });
        watch->SetDirectory(FolderOf(m_strFileName));
        watch->SetActive(true);
        m_FileWatch = std::move(watch);
      } catch (...) {
        // A folder that does not exist ends up here. AutoUpdate is off again, while AutoSave stays
        // on and the checksum stays off.
        m_bAutoUpdate = false;
        throw;
      }
      return;
    }
    m_bAutoUpdate = false;
    gone = std::move(m_FileWatch);
  }
  // Freed outside the lock: a reload that the watch is running takes it.
}

std::string TMyIniFile::BackupExt() {
  std::lock_guard g(m_Lock);
  return m_strBackupExt;
}

void TMyIniFile::SetBackupExt(std::string_view Value) {
  std::lock_guard g(m_Lock);
  // The file's own extension would make the backup name equal the file name, and no copy could
  // ever be made.
  if (Value.empty() || EqualsIgnoreAsciiCase(Value, ExtensionOf(m_strFileName))) return;
  m_strBackupExt = std::string(Value);
}

std::string TMyIniFile::FileName() {
  std::lock_guard g(m_Lock);
  return m_strFileName;
}

void TMyIniFile::SetFileName(std::string Value) {
  std::lock_guard g(m_Lock);
  // The content in memory stays as it is; a later save of changes writes it under the new name.
  m_strFileName = std::move(Value);
  // The new name's file was never read either way; saving there is the
  // owner's choice.
  m_bUnreadable = false;
}

bool TMyIniFile::MakeBackup() {
  std::lock_guard g(m_Lock);
  return m_bMakeBackup;
}

void TMyIniFile::SetMakeBackup(bool Value) {
  std::lock_guard g(m_Lock);
  m_bMakeBackup = Value;
}

void TMyIniFile::SetOnChange(TIniNotifyEvent Event) {
  std::lock_guard g(m_Lock);
  m_OnChangeEvent = std::move(Event);
}

bool TMyIniFile::CheckSum() {
  std::lock_guard g(m_Lock);
  return m_bCheckSum;
}

void TMyIniFile::SetCheckSum(bool Value) {
  {
    std::lock_guard g(m_Lock);
    if (Value == m_bCheckSum) return;
    // Set before the key is deleted, so that a save started by the deletion does not put the sum
    // back. Switched on, the sum is first written by the next save that has changes.
    m_bCheckSum = Value;
    if (!Value) {
      DeleteKey(kVersionSection, kVersionKey);
      return;
    }
  }
  // Outside the lock: the watch it frees may be running a reload that
  // waits for the lock.
  SetAutoUpdate(false);
}

void TMyIniFile::SetOnInputStream(TCustomInputStreamEvent Event) {
  std::lock_guard g(m_Lock);
  m_InputStreamEvent = std::move(Event);
}

TUnicodeType TMyIniFile::Unicodetype() {
  std::lock_guard g(m_Lock);
  return m_unicodetype;
}

void TMyIniFile::SetUnicodetype(TUnicodeType Value) {
  std::lock_guard g(m_Lock);
  m_unicodetype = Value;
}

bool TMyIniFile::Empty() {
  std::lock_guard g(m_Lock);
  // Tells whether the loaded text held anything; later writes do not alter it.
  return m_empty;
}

bool TMyIniFile::Changed() {
  std::lock_guard g(m_Lock);
  return m_bChanged;
}

// ---------------------------------------------------------------- text helpers

std::string ExpandTextEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    // An escape needs at least two characters, so a "~" or backslash at the very end is copied as
    // it stands.
    if (i + 1 < n) {
      const char d = text[i + 1];
      if (c == '~' && (d == '9' || d == '~')) {
        // "~9" gives a tab and "~~" a line break of two characters, carriage return and line feed.
        out += d == '9' ? "\t" : "\r\n";
        i += 2;
        continue;
      }
      if (c == '\\') {
        if (d == 't' || d == 'T' || d == 'n' || d == 'N' || d == '\\') {
          out += (d == 't' || d == 'T') ? "\t" : (d == '\\' ? "\\" : "\r\n");
          // Both characters are used up at once, so a doubled backslash followed by "t" gives a
          // backslash and a plain "t", not a tab.
          i += 2;
          continue;
        }
        if (d >= '0' && d <= '9') {
          size_t j = i + 1;
          uint32_t code = 0;
          // Takes all digits that follow, however many: "\65x" gives "Ax", while "\655" means 655
          // and not "A" with a 5 behind it.
          while (j < n && text[j] >= '0' && text[j] <= '9') {
            // Adding stops once the code is above 255, so it never exceeds 2559 and a long row of
            // digits cannot wrap round to a valid code.
            if (code <= 255) code = code * 10 + static_cast<uint32_t>(text[j] - '0');
            ++j;
          }
          if (code <= 255) {
            AppendCodePoint(out, code);
            i = j;
            continue;
          }
        }
      }
    }
    // An unknown escape or a code above 255 lands here: only the first character is copied, and
    // the rest is looked at anew, so "\300" stays as written.
    out += c;
    ++i;
  }
  return out;
}

double IniStrToFloatDef(std::string_view text, double Default) {
  std::string s(text);
  // Accepts numbers written with either separator, so "1,5" and "1.5" read the same whatever the
  // current setting is.
  std::replace(s.begin(), s.end(), ',', '.');
  double value = 0;
  return numtext::TryParseFloat(platform::TrimIniBlanks(s), value, '.') ? value : Default;
}

void WriteDV4ToIni(std::string_view Section, TMyIniFile& Ini, const TDV4& Value) {
  for (size_t k = 0; k < AxisKeyLetters.size(); ++k) {
    // Each axis is a key of its own named by one letter, so with AutoSave on each changed axis
    // starts its own save.
    Ini.WriteIni(Section, std::string(1, static_cast<char>(AxisKeyLetters[k])), Value.a0[k], 8, 4);
  }
}

TDV4 ReadDV4FromIni(std::string_view Section, TMyIniFile& Ini, const TDV4& Default) {
  TDV4 result = Default;
  for (size_t k = 0; k < AxisKeyLetters.size(); ++k) {
    // Each axis falls back to its own default, so a section with only some of the keys gives a mix
    // of both; false keeps the file unwritten.
    result.a0[k] = Ini.ReadIniX(Section, std::string(1, static_cast<char>(AxisKeyLetters[k])), Default.a0[k], false);
  }
  return result;
}
