// A private temporary folder for one test, removed with everything in it when
// the test ends.
#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Path of a file inside the folder.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes raw bytes to a file inside the folder and returns its path.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const;
  // Reads a whole file as raw bytes; empty when it does not exist.
  static std::string Read(const std::filesystem::path& file);

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
