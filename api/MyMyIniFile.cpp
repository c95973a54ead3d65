#include "api/MyMyIniFile.h"

#include <cerrno>
#include <mutex>
#include <system_error>

#include "common/Exceptions.h"
#include "platform/IniText.h"
#include "platform/Paths.h"
#include "platform/Stream.h"

namespace {

// The file's bytes; empty for a missing file.  Anything else that keeps it
// from being read is raised.
std::string ReadConfigBytes(const std::string& fileName) {
  std::string bytes;
  if (fileName.empty()) return bytes;
  if (platform::ReadRegularFile(fileName, bytes, platform::kMaxIniFileBytes)) return bytes;
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return {};
  throw Exception("TMyMyIniFile.Create: cannot read " + fileName + ": " + std::generic_category().message(err));
}

bool HasByteOrderMark(const std::string& bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF");
}

// The stream the base class reads from, alive for the constructor call.
platform::Stream& Held(platform::MemoryStream&& stream) { return stream; }

}  // namespace

TMyMyIniFile::TMyMyIniFile(std::string FileName, std::uint16_t AccessRight)
    : TMyMyIniFile(FileName, AccessRight, ReadConfigBytes(FileName)) {}

TMyMyIniFile::TMyMyIniFile(std::string FileName, std::uint16_t AccessRight, const std::string& bytes)
    : TMyIniFile(Held(platform::MemoryStream(bytes)), std::move(FileName)) {
  m_AccessRight = AccessRight;
  m_unicodetype = UNC_Ansi;
  m_bReadAsUnicode = HasByteOrderMark(bytes);
}

TMyMyIniFile::~TMyMyIniFile() {
  try {
    Save();
  } catch (...) {
    // Nobody to tell; SaveConfig saves before it lets go and reports.
  }
  DiscardChanges();
}

void TMyMyIniFile::Save() { SaveAs(Unicodetype() != UNC_Ansi); }

void TMyMyIniFile::SetUnicodeType(TUnicodeType UT) {
  SetUnicodetype(UT);
  Save();
}

std::vector<std::string> TMyMyIniFile::FileLines() {
  std::lock_guard g(m_Lock);
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(m_SList.Count()));
  for (int i = 0; i < m_SList.Count(); ++i) lines.push_back(m_SList[i]);
  return lines;
}

void TMyMyIniFile::DiscardChanges() {
  std::lock_guard g(m_Lock);
  m_bChanged = false;
}
