// Small settings files in ini form, read and written key by key the way the
// original system's profile-file functions did.  A write replaces the file
// through a temporary file in the same folder, and a symbolic link is never
// followed: a settings file that is a link reads as missing and is not written.
//
// Sections and keys match without regard to ASCII case; values are trimmed
// and lose one pair of surrounding quotes.  Texts are UTF-8 here; a file is
// read by its byte-order mark (UTF-16LE, UTF-8, else the 8-bit code page) and
// written back in the encoding it had; a new file is written in the 8-bit
// code page.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The key's value, or defaultValue when the file, the section or the key is
// missing or the file cannot be read.
std::string ReadProfileString(const std::string& file, std::string_view section,
                              std::string_view key, std::string_view defaultValue);

// Sets key=value in the section, adding the key, the section or the file as
// needed, and keeps every other line.  False (errno set) when the file could
// not be read or written; the old file is then unchanged.
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);

// An ini file addressed by name, with typed reads and writes over the two
// functions above.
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

  bool WriteString(std::string_view section, std::string_view key, std::string_view value) const;
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value) const;
  // Written as "1" or "0".
  bool WriteBool(std::string_view section, std::string_view key, bool value) const;

 private:
  std::string fileName_;
};

// The integer a profile text holds, as ReadInteger reads it; false when it
// holds none.
bool ParseProfileInteger(std::string_view text, int32_t& value);

}  // namespace platform
