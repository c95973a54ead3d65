// A file system for tests that does what the real one does, except for the
// calls a test picks: those fail with the errno it chooses (ENOSPC, EACCES,
// EIO, ...), whatever user runs the test.  Put it in place with
// platform::ScopedFileSystem.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace testsupport {

class FaultyFileSystem : public platform::FileSystem {
 public:
  enum class Op { Open, Read, Write, Sync, Truncate, Close, StatFd, StatPath, Rename, Link, Remove, MakeFolder };

  // The nth call of op from now on (1: the next one) fails with error and
  // changes nothing; with sticky, every later call of op fails too.  When
  // pathPart is given, only calls on a path that contains it count (for the
  // calls that take a path; for Rename, either path).
  void FailAt(Op op, int nth, int error, bool sticky = false, std::string pathPart = {});
  // The disk holds only this many more bytes: a write that does not fit
  // writes what fits and reports that count, as a full disk does, and the
  // next one fails with ENOSPC.
  void SetSpaceLeft(size_t bytes);
  // Calls of op so far.
  int Calls(Op op) const;
  // Runs before every write with its descriptor and bytes (outside the
  // fake's own lock), so a test can hold a writer there.
  std::function<void(int fd, std::string_view bytes)> beforeWrite;

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buf, size_t n) override;
  ssize_t Write(int fd, const void* buf, size_t n) override;
  int Sync(int fd) override;
  int Truncate(int fd, off_t length) override;
  int Close(int fd) override;
  int StatFd(int fd, struct stat* st) override;
  int StatPath(const char* path, struct stat* st, bool followLink) override;
  int GetFlags(int fd) override;
  int SetFlags(int fd, int flags) override;
  int SetMode(int fd, mode_t mode) override;
  int Rename(const char* from, const char* to, bool replace) override;
  int Link(const char* from, const char* to) override;
  int Remove(const char* path) override;
  int MakeFolder(const char* path, mode_t mode) override;

 private:
  struct Fault {
    int nth;
    int error;
    bool sticky;
    std::string pathPart;
    int seen = 0;
    bool fired = false;
  };
  // Counts the call; true (errno set) when it is to fail.
  bool Fails(Op op, std::string_view path1 = {}, std::string_view path2 = {});

  mutable std::mutex mutex_;
  std::map<Op, int> calls_;
  std::map<Op, Fault> faults_;
  std::optional<size_t> spaceLeft_;
};

}  // namespace testsupport
