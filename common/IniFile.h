// The library's own configuration-file class: an ini file held in memory with
// every line kept in order (comments, empty lines, duplicate keys and
// sections), typed reads with defaults, and a save that rewrites the file
// whole, with a backup, an optional checksum and an optional reload when the
// file changes on disk.
//
// Texts are UTF-8 inside.  A file is read by its byte-order mark (UTF-16 in
// either order, UTF-8, else the 8-bit code page) and saved as UTF-16
// little-endian with byte-order mark.  A save replaces the file through a
// temporary file, so a failed save leaves the old file whole.
//
// Every object guards its content with its own re-entrant lock, so several
// threads may read and write one file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/VStdDef.h"
#include "platform/ChangeNotify.h"
#include "platform/Stream.h"

enum TUnicodeType : std::uint8_t { UNC_Ansi = 0, UNC_UTF8 = 1, UNC_UTF16_Big = 2, UNC_UTF16_little = 3 };

class TSection;
class TFileWatch;
class TMyIniFile;

// A list of texts, each with an optional section object the list owns.
class TMyStringList {
 public:
  TMyStringList();
  virtual ~TMyStringList();
  TMyStringList(const TMyStringList&) = delete;
  TMyStringList& operator=(const TMyStringList&) = delete;
  TMyStringList(TMyStringList&&) noexcept;
  TMyStringList& operator=(TMyStringList&&) noexcept;

  int Count() const;
  const std::string& operator[](int index) const;
  std::string& operator[](int index);
  TSection* Objects(int index) const;

  int Add(std::string text);
  int AddObject(std::string text, std::unique_ptr<TSection> object);
  void Insert(int index, std::string text);
  // An index outside 0 to Count - 1 is ignored.
  void Delete(int index);
  void Clear();
  void Reserve(int capacity);

  // The first entry equal to text without regard to ASCII case, -1 when
  // none; the result becomes LastIndex.
  int IndexOf(std::string_view text);
  // The first key line of that name (the text before its first "=", without
  // regard to ASCII case), -1 when none.
  int IndexOfName(std::string_view name) const;
  // The same; the result becomes LastIndex.
  int fIndexOfName(std::string_view name);

  int LastIndex() const { return m_nLastIndex; }
  void SetLastIndex(int index) { m_nLastIndex = index; }

  TUnicodeType m_unicodetype = UNC_Ansi;

 protected:
  // The value of the line found by fIndexOfName; empty when none.
  std::string GetValue(std::string_view name);
  // With a value, the line of that name becomes name=value (appended when
  // there is none); with an empty value the line is deleted.
  void SetValue(std::string_view name, std::string_view value);

 private:
  struct Entry;
  std::vector<Entry> items_;
  int m_nLastIndex = -1;
};

class TStringList : public TMyStringList {};

// One section: its name and its lines in file order, header excluded.
class TSection {
 public:
  explicit TSection(std::string name);
  void AddString(std::string line);

  std::string Name;
  TStringList Strings;
};

// Called after a reload from the file.
using TIniNotifyEvent = std::function<void(TMyIniFile& Sender)>;
// Supplies the stream a save writes to.
using TCustomInputStreamEvent = std::function<std::unique_ptr<platform::Stream>(TMyIniFile& Sender)>;

class TMyIniFile {
 public:
  // Reads the file when it exists.  A file that exists but cannot be read
  // gives an empty object that refuses to save over it (see Save).
  TMyIniFile(std::string FileName, std::uint16_t AccessRight);
  // Reads the lines from the stream's position on; a read error leaves.
  TMyIniFile(platform::Stream& AStream, std::string FileName);
  // Saves what changed, but cannot report a failure and runs this class's
  // Save only: an owner that needs the result, or a subclass that replaces
  // Save, calls Save itself before the object goes.
  virtual ~TMyIniFile();
  TMyIniFile(const TMyIniFile&) = delete;
  TMyIniFile& operator=(const TMyIniFile&) = delete;

  // Reads.  A key is missing when its section or its line is; "???" stands
  // for a missing text.  While a reload runs, every read gives its default.
  std::string ReadString(std::string_view sSection, std::string_view sKey);
  std::string ReadString(std::string_view sSection, std::int32_t nKey);
  // ReadString with "~9", "~~", "\t", "\n", "\\" and "\<code>" expanded.
  std::string ReadText(std::string_view sSection, std::string_view sKey);
  std::string ReadText(std::string_view sSection, std::int32_t nKey);
  // The value, or Default when missing; with WriteIfNotExists a missing key
  // gets Default written first.
  std::string ReadIni(std::string_view Section, std::string_view Key, std::string_view Default,
                      bool WriteIfNotExists);
  std::string ReadIni(std::string_view Section, std::string_view Key, const char* Default,
                      bool WriteIfNotExists) {
    return ReadIni(Section, Key, std::string_view(Default), WriteIfNotExists);
  }
  // True when the text read equals one of Check without regard to case.
  bool ReadIni(std::string_view Section, std::string_view Key, std::string_view Default,
               const std::vector<std::string>& Check, bool WriteIfNotExists);
  // The value as a Boolean word (StrToBool); Default for an unknown word.
  bool ReadIni(std::string_view Section, std::string_view Key, bool Default, bool WriteIfNotExists);
  // A number with "." or "," as decimal separator; Default when it is none.
  double ReadIniX(std::string_view Section, std::string_view Key, double Default, bool WriteIfNotExists);
  // Decimal, or hexadecimal after "0x", "0X" or "$"; Default when it is none.
  std::int32_t ReadIniI(std::string_view Section, std::string_view Key, std::int32_t Default,
                        bool WriteIfNotExists);
  std::int64_t ReadIniI(std::string_view Section, std::string_view Key, std::int64_t Default,
                        bool WriteIfNotExists);
  // False and 0 for a missing key or a text that is no number ("." only);
  // the 16-bit and byte forms also for a value outside their range.
  bool ReadFloat(std::string_view sSection, std::string_view sKey, double& Value);
  bool ReadFloat(std::string_view sSection, std::string_view sKey, float& Value);
  bool ReadInt(std::string_view sSection, std::string_view sKey, std::int32_t& Value);
  bool ReadInt(std::string_view sSection, std::string_view sKey, std::int16_t& Value);
  bool ReadByte(std::string_view sSection, std::string_view sKey, std::uint8_t& bValue);

  // The key names of the section (cleared first; unchanged when missing).
  void ReadSection(std::string_view Section, std::vector<std::string>& Strings);
  // Appends every line of the section as it stands.
  void ReadSectionValues(std::string_view Section, std::vector<std::string>& Strings);
  // For each key line, the value of the first line of that name when it is
  // not empty (cleared first; unchanged when the section is missing).
  void ReadSectionWerte(std::string_view Section, std::vector<std::string>& Strings);
  // All section names in file order; cleared first.
  void ReadSections(std::vector<std::string>& Strings);
  // All section names in file order, appended.
  void ReadSectionNames(std::vector<std::string>& Strings);
  bool SectionExists(std::string_view Section);
  bool ValueExists(std::string_view Section, std::string_view Key);

  // The true words "ja", "1", "yes", "on", "true", "ein", "highactiv" and the
  // false words "nein", "0", "no", "off", "false", "aus", "lowactive",
  // compared in lower case.  False (Value false) for any other text.
  static bool StrToBool(std::string_view aStr, bool& Value);

  // The one place that changes a key: the key's first line becomes
  // Key=Value, or is appended to its section (the section to the file); an
  // empty Value deletes the key.  A text that would break the file's lines
  // (a line break anywhere, "=" in the key, "]" in the section name) raises
  // Exception and changes nothing.
  virtual void WriteValue(std::string_view Section, std::string_view Key, std::string_view Value);
  std::string WriteIni(std::string_view Section, std::string_view Key, std::string_view Value);
  std::string WriteIni(std::string_view Section, std::string_view Key, const char* Value) {
    return WriteIni(Section, Key, std::string_view(Value));
  }
  // "1" or "0".
  bool WriteIni(std::string_view Section, std::string_view Key, bool Value);
  std::int32_t WriteIni(std::string_view Section, std::string_view Key, std::int32_t Value);
  std::int64_t WriteIni(std::string_view Section, std::string_view Key, std::int64_t Value);
  // Fixed notation with at most Precision significant digits and Digits
  // decimals, with the current decimal separator.
  double WriteIni(std::string_view Section, std::string_view Key, double Value, int Precision, int Digits);
  // "." and Digits decimals, padded on the left with blanks to nWidth.
  void WriteFloat(std::string_view sSection, std::string_view sKey, double v, int nWidth, int nDecimals);
  // Replaces (or with Append adds) the section by one with the non-empty
  // lines of Strings, at the end of the file, with an empty line after them
  // when LeerZeile is set.  No lines removes the section.
  virtual void WriteSection(std::string_view Section, const std::vector<std::string>& Strings, bool LeerZeile,
                            bool Append);
  void DeleteKey(std::string_view Section, std::string_view Key);
  // Removes the section when none of its keys has a value.
  void CheckAndDeleteEmptySection(std::string_view Section);

  // The library-wide decimal separator of the number conversions: "," or
  // "."; any other character sets ".".
  static char DecimalSeparator();
  static void SetDecimalSeparator(char Separator);

  // The change handler of the file watch: reloads the file, unless the
  // change was this object's own save.
  virtual void UpdateFromFile();
  // The stream to write a file to: the OnInputStream event's, when set;
  // otherwise a new buffered file stream created anew for FileName.
  virtual std::unique_ptr<platform::Stream> OpenOutputStream(const std::string& FileName);
  // Writes the file when something changed (see SaveAs); raises Exception
  // when it cannot, and the changes stay pending.
  virtual void Save();
  // True here: the stored checksum is written, never compared.
  virtual bool TestCheckSum();

  // The checksum over every value of every section but "VersionInfo".
  std::int64_t CalcCheckSum();
  // Stores the checksum as "InternalVersion" of "VersionInfo" when it
  // differs from the stored one.
  void UpdateCheckSum();

  bool AutoSave();
  void SetAutoSave(bool Value);
  bool AutoUpdate();
  // On: checksum off, AutoSave on, and the file watched for changes; reloads
  // run on the calling thread while it pumps its messages.  Raises Exception
  // when the file's folder does not exist.
  void SetAutoUpdate(bool Value);
  bool Updating() const { return m_bUpdating; }
  std::string BackupExt();
  // Ignored when empty or equal to the file's own extension.
  void SetBackupExt(std::string_view Value);
  std::string FileName();
  void SetFileName(std::string Value);
  bool MakeBackup();
  void SetMakeBackup(bool Value);
  void SetOnChange(TIniNotifyEvent Event);
  bool CheckSum();
  void SetCheckSum(bool Value);
  void SetOnInputStream(TCustomInputStreamEvent Event);
  TUnicodeType Unicodetype();
  void SetUnicodetype(TUnicodeType Value);
  bool Empty();
  // True while changes are not yet saved.
  bool Changed();
  // The section list itself; hold Lock() while using it.
  TMyStringList& SecList() { return m_SecList; }
  std::recursive_mutex& Lock() { return m_Lock; }

 protected:
  // What Save does, with the encoding of the written file: UTF-16
  // little-endian with byte-order mark (utf16) or the 8-bit code page.
  // Nothing unless something changed; the checksum first when switched on;
  // the previous file copied to the backup name unless a backup exists;
  // then every section as its "[" name "]" line and its lines, each ended
  // by CR LF, written to the OnInputStream event's stream, or else to a
  // temporary file that replaces the file.  A failure raises Exception and
  // leaves the old file whole and the changes pending.
  void SaveAs(bool utf16);
  // Builds the sections from the raw lines.
  void ParseLines();
  // The value of the key, or Default when missing or while a reload runs.
  std::string ReadValue(std::string_view Section, std::string_view Key, std::string_view Default);
  // The first section of that name, or nullptr.
  TSection* FindSection(std::string_view Section);
  int FindSectionIndex(std::string_view Section);
  std::string BackupFileName();

  std::recursive_mutex m_Lock;
  std::uint16_t m_AccessRight = 0;
  bool m_bAutoSave = false;
  bool m_bAutoUpdate = false;
  bool m_bChanged = false;
  bool m_bCheckSum = false;
  bool m_bMakeBackup = true;
  std::atomic<bool> m_bUpdateFromFile{false};
  std::atomic<bool> m_bUpdateFromProg{false};
  std::atomic<bool> m_bUpdating{false};
  std::unique_ptr<TFileWatch> m_FileWatch;
  TIniNotifyEvent m_OnChangeEvent;
  TStringList m_SecList;
  TStringList m_SList;
  std::string m_strBackupExt = "_bak.ini";
  std::string m_strFileName;
  TUnicodeType m_unicodetype = UNC_Ansi;
  TCustomInputStreamEvent m_InputStreamEvent;
  bool m_empty = true;
  // Something stood at the file's name that could not be read: a save
  // would replace content that was never seen.
  bool m_bUnreadable = false;
  bool m_bSaving = false;
  // The file as this object's last save left it.
  platform::FileWriteStamp m_SavedStamp;

 private:
  void Init();
  void SetLinesFromBytes(std::string_view bytes, TStringList& lines);
};

// The section name of the lines before the first header.
inline constexpr std::string_view kLeadingCommentsSection = "\"Leading comments must be written like this\"";

// The escapes of ReadText expanded.
std::string ExpandTextEscapes(std::string_view text);
// "," read as "."; Default for a text that is no complete number.
double IniStrToFloatDef(std::string_view text, double Default);

// The four values of a TDV4 under the keys "X", "Y", "Z", "A" of a section:
// written in fixed notation with 4 decimals, read with the default's
// components for missing keys and texts that are no number (nothing is
// written back).
void WriteDV4ToIni(std::string_view Section, TMyIniFile& Ini, const TDV4& Value);
TDV4 ReadDV4FromIni(std::string_view Section, TMyIniFile& Ini, const TDV4& Default);
