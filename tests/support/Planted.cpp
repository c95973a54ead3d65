#include "support/Planted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testsupport {

namespace {
constexpr const char* kTargetText = "target text";

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

const char* PlantName(PlantKind kind) {
  switch (kind) {
    case PlantKind::Fifo: return "Fifo";
    case PlantKind::FifoWithReader: return "FifoWithReader";
    case PlantKind::LinkToFile: return "LinkToFile";
    case PlantKind::DanglingLink: return "DanglingLink";
    case PlantKind::Folder: return "Folder";
  }
  return "?";
}

Planted::Planted(PlantKind kind, const std::filesystem::path& path)
    : kind_(kind), path_(path), target_(path.string() + ".target") {
  switch (kind) {
    case PlantKind::Fifo:
    case PlantKind::FifoWithReader:
      ::mkfifo(path.c_str(), 0600);
      // With a reader a non-blocking open for writing succeeds, so only the
      // type test keeps the FIFO out.
      if (kind == PlantKind::FifoWithReader) readerFd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
      break;
    case PlantKind::LinkToFile:
      std::ofstream(target_, std::ios::binary) << kTargetText;
      std::filesystem::create_symlink(target_, path);
      break;
    case PlantKind::DanglingLink:
      std::filesystem::create_symlink(target_, path);
      break;
    case PlantKind::Folder:
      std::filesystem::create_directory(path);
      break;
  }
}

Planted::~Planted() {
  if (readerFd_ >= 0) ::close(readerFd_);
}

bool Planted::Untouched() const {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path_, ec);
  switch (kind_) {
    case PlantKind::Fifo:
      return status.type() == std::filesystem::file_type::fifo;
    case PlantKind::FifoWithReader: {
      if (status.type() != std::filesystem::file_type::fifo) return false;
      char c;
      // Nothing was written into it.
      return ::read(readerFd_, &c, 1) <= 0;
    }
    case PlantKind::LinkToFile:
      return status.type() == std::filesystem::file_type::symlink && ReadAll(target_) == kTargetText;
    case PlantKind::DanglingLink:
      return status.type() == std::filesystem::file_type::symlink && !std::filesystem::exists(target_, ec);
    case PlantKind::Folder:
      return status.type() == std::filesystem::file_type::directory && std::filesystem::is_empty(path_, ec);
  }
  return false;
}

}  // namespace testsupport
