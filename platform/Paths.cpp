#include "platform/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {

namespace {

std::string EnvValue(const char* name) {
  const char* v = ::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvValue("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir) {
    home = found->pw_dir;
  }
  return home;
}

void WithTrailingSlash(std::string& path) {
  if (!path.empty() && path.back() != '/') path += '/';
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  return Files().StatPath(path.c_str(), &st, true) == 0 && S_ISDIR(st.st_mode);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string p(folder);
  if (!p.empty() && p.back() != '/') p += '/';
  p += name;
  return p;
}

// Folder part of a path ("." for a bare name) and its last part.
void SplitPath(std::string_view path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    folder = ".";
    name = std::string(path);
  } else {
    folder = std::string(path.substr(0, slash == 0 ? 1 : slash));
    name = std::string(path.substr(slash + 1));
  }
}

// Syncs a folder so a rename inside it survives a crash; failures are
// ignored, as some file systems refuse to sync folders.
void SyncFolder(const std::string& folder) {
  FileSystem& fs = Files();
  const int fd = fs.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  fs.Sync(fd);
  CloseQuietly(fd);
}

// Writes bytes to a new temporary file in folder, synced and closed, with
// the given mode (none: 0666 less the umask).  Its path, or empty with errno
// set; nothing is left behind on failure.  The temporary name is short and
// its own, not built from the target's, so it fits wherever the target's
// name does (a name may take all 255 bytes the system allows).
std::string WriteTemporary(const std::string& folder, std::string_view bytes, const mode_t* mode) {
  static std::atomic<unsigned> counter{0};
  FileSystem& fs = Files();
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = JoinPath(folder, ".zvx" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
                                ".tmp");
    fd = fs.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return {};
  }
  if (fd < 0) return {};
  bool ok = mode == nullptr || fs.SetMode(fd, *mode) == 0;
  ok = ok && WriteAll(fd, bytes) && fs.Sync(fd) == 0;
  int err = errno;
  if (fs.Close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    fs.Remove(temp.c_str());
    errno = err;
    return {};
  }
  return temp;
}

// Fails (errno) when something other than a regular file stands at path:
// the library writes only regular files and leaves anything else alone.
bool NoOtherThingAt(const std::string& path, struct stat& st, bool& exists) {
  exists = false;
  if (Files().StatPath(path.c_str(), &st, false) != 0) {
    if (errno == ENOENT) return true;
    return false;
  }
  exists = true;
  if (S_ISREG(st.st_mode)) return true;
  errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  return false;
}

int OpenForReading(const std::string& path, bool followLink) {
  FileSystem& fs = Files();
  // O_NONBLOCK so that a FIFO in place of the file cannot stall the open.
  const int fd = fs.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW), 0);
  if (fd < 0) return -1;
  struct stat st{};
  if (fs.StatFd(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseQuietly(fd);
    errno = EINVAL;
    return -1;
  }
  const int flags = fs.GetFlags(fd);
  if (flags >= 0) fs.SetFlags(fd, flags & ~O_NONBLOCK);
  return fd;
}

// ReadFileNoFollow, also giving the file's mode, and following a link when
// asked to.
bool ReadWholeFile(const std::string& path, std::string& bytes, size_t maxBytes, mode_t* mode,
                   bool followLink = false) {
  bytes.clear();
  FileSystem& fs = Files();
  const int fd = OpenForReading(path, followLink);
  if (fd < 0) return false;
  struct stat st{};
  if (fs.StatFd(fd, &st) != 0) {
    CloseQuietly(fd);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    CloseQuietly(fd);
    errno = EFBIG;
    return false;
  }
  if (mode) *mode = st.st_mode;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = fs.Read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      CloseQuietly(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    // The file may grow while it is read; the bound holds all the same.
    if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
      CloseQuietly(fd);
      bytes.clear();
      errno = EFBIG;
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  fs.Close(fd);
  return true;
}

}  // namespace

std::string ExeFolder() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<size_t>(n));
  const size_t slash = buf.rfind('/');
  if (slash == std::string::npos) return {};
  return buf.substr(0, slash + 1);
}

std::string DataHomeFolder() {
  std::string xdg = EnvValue("XDG_DATA_HOME");
  // Relative values are to be ignored, as the XDG rules say.
  if (!xdg.empty() && xdg.front() == '/') {
    while (xdg.size() > 1 && xdg.back() == '/') xdg.pop_back();
    return xdg;
  }
  std::string home = HomeFolder();
  if (home.empty()) return {};
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home == "/" ? "/.local/share" : home + "/.local/share";
}

std::string CommonDataFolder(bool create) {
  std::string folder = EnvValue("ZELVO4_COMMON_DATA");
  if (folder.empty()) {
    const std::string base = DataHomeFolder();
    if (base.empty()) return {};
    folder = base + "/Vesk/Zelvo4";
  }
  WithTrailingSlash(folder);
  if (create) CreateFolderTree(folder, 0700);
  return folder;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return {};
  std::error_code noFolder;
  const std::filesystem::path full = std::filesystem::absolute(path, noFolder);
  return noFolder ? std::string() : full.string();
}

bool CreateFolderTree(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  // Make each missing level from the top down.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string level = path.substr(0, pos);
    if (level.empty() || level.back() == '/') continue;
    if (Files().MakeFolder(level.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return IsFolder(path);
}

std::string FindFileInFolder(std::string_view folder, std::string_view name) {
  if (name.empty()) return {};
  const std::string exact = JoinPath(folder, name);
  struct stat st{};
  if (Files().StatPath(exact.c_str(), &st, false) == 0) return exact;
  if (name.find('/') != std::string_view::npos) return {};
  const std::string dirName = folder.empty() ? std::string(".") : std::string(folder);
  DIR* dir = ::opendir(dirName.c_str());
  if (!dir) return {};
  std::string best;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view entry(e->d_name);
    if (EqualIgnoringAsciiCase(entry, name) && (!found || entry < best)) {
      best = std::string(entry);
      found = true;
    }
  }
  ::closedir(dir);
  return found ? JoinPath(folder, best) : std::string();
}

std::string ResolveFileName(std::string_view path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  std::string found = FindFileInFolder(folder, name);
  if (found.empty()) return std::string(path);
  // Keep the folder exactly as the caller wrote it.
  const size_t slash = path.rfind('/');
  const size_t nameAt = found.rfind('/') + 1;
  return slash == std::string_view::npos ? found.substr(nameAt)
                                         : std::string(path.substr(0, slash + 1)) + found.substr(nameAt);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (Files().Rename(from.c_str(), to.c_str(), false) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return RenameNoReplaceByLink(from, to);
}

bool RenameNoReplaceByLink(const std::string& from, const std::string& to) {
  FileSystem& fs = Files();
  // link() fails with EEXIST rather than replace, which is the point.
  if (fs.Link(from.c_str(), to.c_str()) != 0) return false;
  if (fs.Remove(from.c_str()) != 0) {
    const int err = errno;
    fs.Remove(to.c_str());
    errno = err;
    return false;
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  std::string folder, name;
  SplitPath(path, folder, name);
  if (name.empty()) {
    errno = EISDIR;
    return false;
  }
  struct stat old{};
  bool exists = false;
  if (!NoOtherThingAt(path, old, exists)) return false;
  const mode_t keep = old.st_mode & 07777;
  const std::string temp = WriteTemporary(folder, bytes, exists ? &keep : nullptr);
  if (temp.empty()) return false;
  if (Files().Rename(temp.c_str(), path.c_str(), true) != 0) {
    const int err = errno;
    Files().Remove(temp.c_str());
    errno = err;
    return false;
  }
  SyncFolder(folder);
  return true;
}

bool CopyFileNoReplace(const std::string& from, const std::string& to) {
  std::string folder, name;
  SplitPath(to, folder, name);
  if (name.empty()) {
    errno = EISDIR;
    return false;
  }
  std::string bytes;
  mode_t mode = 0;
  if (!ReadWholeFile(from, bytes, kMaxReadFileBytes, &mode)) return false;
  mode &= 0777;
  const std::string temp = WriteTemporary(folder, bytes, &mode);
  if (temp.empty()) return false;
  if (!RenameNoReplace(temp, to)) {
    const int err = errno;
    Files().Remove(temp.c_str());
    errno = err;
    return false;
  }
  SyncFolder(folder);
  return true;
}

int OpenForReadingNoFollow(const std::string& path) { return OpenForReading(path, false); }

bool ReadFileNoFollow(const std::string& path, std::string& bytes, size_t maxBytes) {
  return ReadWholeFile(path, bytes, maxBytes, nullptr);
}

bool ReadRegularFile(const std::string& path, std::string& bytes, size_t maxBytes) {
  return ReadWholeFile(path, bytes, maxBytes, nullptr, true);
}

}  // namespace platform
