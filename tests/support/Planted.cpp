/*
 * Puts obstacles at a file name and later checks that they were left alone. A Planted object
 * creates its obstacle when constructed, and Untouched inspects the name itself without following
 * links. The other helper forks a child that gives up root and creates a regular file, while the
 * parent waits and checks the owner.
 */
#include "support/Planted.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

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
      // The temporary stream closes at the end of this statement, so the text is in the file
      // before the link appears.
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

// Closes only the reader's descriptor; the planted things stay on disk for the caller to remove.
Planted::~Planted() {
  if (readerFd_ >= 0) ::close(readerFd_);
}

bool Planted::Untouched() const {
  std::error_code ec;
  // A plain status would follow the link and report its target. A name that is gone gives the type
  // not_found, which matches no kind, so the answer is false.
  const auto status = std::filesystem::symlink_status(path_, ec);
  switch (kind_) {
    case PlantKind::Fifo:
      return status.type() == std::filesystem::file_type::fifo;
    case PlantKind::FifoWithReader: {
      if (status.type() != std::filesystem::file_type::fifo) return false;
      // The reader's end does not block: read gives 0 with no writer or -1 with an idle one, and 1
      // only if a byte arrived.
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

bool PlantAsOtherUser(const std::filesystem::path& path, const std::string& bytes, std::string& reason) {
  if (::geteuid() != 0) {
    reason = "needs root to start a program as another user";
    return false;
  }
  std::error_code ec;
  std::filesystem::permissions(path.parent_path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit,
                               ec);
  if (ec) {
    reason = "cannot open the folder to everybody: " + ec.message();
    return false;
  }
  // Made before the fork, because the child must not allocate memory.
  const std::string name = path.string();
  const pid_t child = ::fork();
  if (child < 0) {
    reason = "fork failed";
    return false;
  }
  if (child == 0) {
    // Only system calls here: the parent may have other threads.
    const uid_t other = kOtherUser;
    // Groups go first, since the right to change them is lost with the root user id. The raw calls
    // change only the calling thread, without the C library's work across threads.
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, other, other, other) != 0 ||
        ::syscall(SYS_setresuid, other, other, other) != 0)
      ::_exit(10);
    // O_EXCL refuses a name that already exists, even a dangling link, so the child creates the
    // file itself or exits with 11.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) ::_exit(11);
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    ::_exit(n == static_cast<ssize_t>(bytes.size()) ? 0 : 12);
  }
  int status = 0;
  pid_t got = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 5 ms rather than blocking, so a stuck child is killed after 60 seconds instead of
  // hanging the test.
  while ((got = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (got != child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    reason = "the planting child did not end";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status, not the exit code: an exit with 11 shows as 2816, which is 11 *
    // 256.
    reason = "the planting child failed (" + std::to_string(status) + ")";
    return false;
  }
  struct stat st{};
  if (::lstat(name.c_str(), &st) != 0 || st.st_uid != kOtherUser) {
    reason = "the planted file is not the other user's";
    return false;
  }
  return true;
}

}  // namespace testsupport
