// Things other than a regular file, planted at the name of a file the
// library writes: a FIFO (with or without a reader), a symbolic link to a
// file or to a name that does not exist yet, a folder.  Untouched() tells
// whether the thing and what it points to are still as planted.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/OtherUser.h"

namespace testsupport {

enum class PlantKind { Fifo, FifoWithReader, LinkToFile, DanglingLink, Folder };

inline constexpr PlantKind kAllPlantKinds[] = {PlantKind::Fifo, PlantKind::FifoWithReader, PlantKind::LinkToFile,
                                               PlantKind::DanglingLink, PlantKind::Folder};

const char* PlantName(PlantKind kind);

class Planted {
 public:
  // Plants kind at path; a link's target lies beside it ("<name>.target").
  Planted(PlantKind kind, const std::filesystem::path& path);
  ~Planted();
  Planted(const Planted&) = delete;
  Planted& operator=(const Planted&) = delete;

  // The thing is still at its name as planted, a link's target file still
  // holds its text, and a dangling link's target was not created.
  bool Untouched() const;

 private:
  PlantKind kind_;
  std::filesystem::path path_;
  std::filesystem::path target_;
  int readerFd_ = -1;
};

// A regular file holding bytes, created at path by a child process that runs
// as kOtherUser, in a folder made writable for everybody (with the sticky
// bit, as a shared temporary folder has).  Only root can start such a child:
// false, with why in reason, when it could not be planted.
bool PlantAsOtherUser(const std::filesystem::path& path, const std::string& bytes, std::string& reason);

}  // namespace testsupport
