// The configuration-file class as the controller object uses it for its
// configuration files: it reads the file once, refuses a file it cannot read,
// and saves in the encoding its setting names (the 8-bit code page, or
// UTF-16 little-endian with byte-order mark).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/IniFile.h"

class TMyMyIniFile : public TMyIniFile {
 public:
  // Reads FileName whole; a missing file (or an empty name, which touches no
  // file) reads as empty.  A file that is there but cannot be read (no
  // permission, a folder, a FIFO, too large) raises Exception: nothing may be
  // taken from it, nor saved over it.  The encoding setting starts at
  // UNC_Ansi whatever the file held.
  TMyMyIniFile(std::string FileName, std::uint16_t AccessRight);
  // Saves what changed (a failure cannot be reported here), then drops
  // whatever is still pending, so that the base class never saves it in its
  // own encoding.  Owners that need the result call Save first.
  ~TMyMyIniFile() override;

  // Writes the file when something changed: the 8-bit code page for
  // UNC_Ansi, UTF-16 little-endian with byte-order mark for any other
  // setting.  Raises Exception when it cannot; the old file stays whole.
  void Save() override;
  // Sets the encoding and saves at once.
  void SetUnicodeType(TUnicodeType UT);
  // True when the file began with a byte-order mark (UTF-8 or UTF-16).
  bool ReadAsUnicode() const { return m_bReadAsUnicode; }
  // The file's lines as read, before they were sorted into sections.
  std::vector<std::string> FileLines();
  // Forgets the changes not yet saved.
  void DiscardChanges();

 private:
  TMyMyIniFile(std::string FileName, std::uint16_t AccessRight, const std::string& bytes);

  bool m_bReadAsUnicode = false;
};

// The class the configuration-file operations create.
class TMyInifile : public TMyMyIniFile {
 public:
  using TMyMyIniFile::TMyMyIniFile;
};
