// What the log viewer's suites share: a private data folder and program
// folder, and the reading of the viewer's UTF-16 files.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "support/TempDir.h"

namespace logviewtest {

namespace fs = std::filesystem;

// "hh:mm:ss.zzz " and the text after it.
inline bool IsStampedLine(const std::string& line, const std::string& text) {
  static const std::regex stamp("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} ");
  return line.size() == 13 + text.size() && std::regex_match(line.substr(0, 13), stamp) &&
         line.substr(13) == text;
}

// The lines of a log file: its bytes must be the byte-order mark and then
// UTF-16LE lines, each ended by CR LF.  Fails the test otherwise.
inline std::vector<std::string> LogFileLines(const fs::path& file) {
  const std::string bytes = testsupport::TempDir::Read(file);
  std::vector<std::string> lines;
  if (bytes.substr(0, 2) != platform::kUtf16LeBom) {
    ADD_FAILURE() << file << " does not start with FF FE";
    return lines;
  }
  const std::string text = platform::Utf16LeBytesToUtf8(bytes.substr(2));
  // Byte for byte: what the viewer wrote encodes back to the same bytes.
  EXPECT_EQ(platform::Utf8ToUtf16LeBytes(text, true), bytes);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << file << ": last line without CR LF";
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// A data folder and a program folder for one test.
class LogFolders {
 public:
  LogFolders() {
    fs::create_directories(Data());
    fs::create_directories(Exe());
  }
  fs::path Data() const { return root / "data"; }
  fs::path Exe() const { return root / "exe"; }
  fs::path Data(const char* name) const { return Data() / name; }

  testsupport::TempDir root;
};

}  // namespace logviewtest
