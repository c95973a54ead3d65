// Small settings files in ini form, read and written key by key the way
// Windows' profile-file functions do.  A write replaces the file
// through a temporary file in the same folder, and a symbolic link is never
// followed: a settings file that is a link reads as missing and is not written.
//
// Sections and keys match without regard to ASCII case; values are trimmed
// and lose one pair of surrounding quotes.  Texts are UTF-8 here; a file is
// read by its byte-order mark (UTF-16LE, UTF-8, else the 8-bit code page) and
// written back in the encoding it had; a new file is written in the 8-bit
// code page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextCodec.h"

namespace platform {

// The text of one ini file in memory, with the encoding it was read in: the
// reader and editor that every settings file of the library shares.
class ProfileText {
 public:
  // An empty text that is written in the 8-bit code page.
  ProfileText() = default;
  // The text of a file's bytes, decoded by their byte-order mark.
  static ProfileText FromBytes(std::string_view bytes);

  // The key's value (trimmed, one pair of quotes removed); false when the
  // section or the key is missing.
  bool Find(std::string_view section, std::string_view key, std::string& value) const;
  std::string Value(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // The lines of the section in file order (only the first section of the
  // name counts, as for Find), each trimmed; blank lines and comment lines
  // (";" first) are left out.  False when the section is missing.
  bool SectionLines(std::string_view section, std::vector<std::string>& lines) const;
  // Sets key=value in the section, adding the key or the section as needed
  // and keeping every other line.  False with errno EINVAL, and the text
  // unchanged, for a name or value that would make lines of its own.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

  // The UTF-8 text and the file's bytes in the encoding it was read in.
  const std::string& Text() const { return text_; }
  std::string ToBytes() const;

 private:
  std::string text_;
  FileTextKind kind_ = FileTextKind::CodePage;
};

// Settings files are small; anything larger is not one of ours.
inline constexpr size_t kMaxProfileBytes = 4u << 20;

// Reads file (never through a link, at most kMaxProfileBytes).  A missing
// file gives the empty text; false with errno set for any other failure.
bool ReadProfileText(const std::string& file, ProfileText& text);

// Replaces file with text in one atomic write (ReplaceFileAtomically: only a
// regular file is replaced, never through a link).  False with errno set
// when it fails; the old file is then whole.
bool WriteProfileText(const std::string& file, const ProfileText& text);

// The key's value, or defaultValue when the file, the section or the key is
// missing or the file cannot be read.
std::string ReadProfileString(const std::string& file, std::string_view section,
                              std::string_view key, std::string_view defaultValue);

// Sets key=value in the section, adding the key, the section or the file as
// needed, and keeps every other line.  False (errno set) when the file could
// not be read or written; the old file is then unchanged.
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);

struct ProfileValue {
  std::string_view key;
  std::string value;
};

// Sets several keys of one section with one read and at most one write: the
// file is not written when every key already holds its value.  False (errno
// set) when a name or value is refused or the file could not be read or
// written; the old file is then unchanged.
bool WriteProfileStrings(const std::string& file, std::string_view section,
                         std::initializer_list<ProfileValue> values);

// An ini file addressed by name, with typed reads and writes.  The file is
// read once, at the first read, and the reads answer from that text; a write
// goes to the file at once and to the text read.  Used by one thread at a
// time.
class ProfileFile {
 public:
  explicit ProfileFile(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal with an optional sign, or hexadecimal after "$" or "0x"; the
  // default for a missing key or a text that is no 32-bit integer.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  // An integer other than 0 is true.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value);
  // Written as "1" or "0".
  bool WriteBool(std::string_view section, std::string_view key, bool value);
  // Several keys in one write (WriteProfileStrings).
  bool WriteValues(std::string_view section, std::initializer_list<ProfileValue> values);

  // The texts a profile file writes for an integer and a switch.
  static std::string IntegerText(int32_t value);
  static std::string BoolText(bool value) { return value ? "1" : "0"; }

 private:
  const ProfileText& Loaded() const;
  std::string fileName_;
  mutable std::optional<ProfileText> text_;
};

// The integer a profile text holds, as ReadInteger reads it; false when it
// holds none.
bool ParseProfileInteger(std::string_view text, int32_t& value);

}  // namespace platform
