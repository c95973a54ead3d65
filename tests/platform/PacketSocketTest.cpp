/*
 * Checks local packet sockets, the choice of a folder that only this user can reach, and the
 * waking of a loop by termination signals. The socket tests listen and connect on a path in a
 * temporary folder and look at what becomes of the file there. The folder tests first set
 * environment variables and spoil folders, then compare the path, errno and the reason that
 * PrivateRuntimeFolder gives. Since failures are told apart by errno, it is read before another
 * call can change it. Cases that need a second user run only as root.
 */
#include "platform/PacketSocket.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/CardDevice.h"
#include "platform/CardLock.h"
#include "support/OtherUser.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// A socket file whose program has gone: bound, then closed.
void LeaveStaleSocket(const std::string& path) {
  // Binding creates the file and closing the descriptor does not remove it, so the path stays with
  // nobody behind it. The zeroed address supplies the null that ends the path, which therefore has
  // to be shorter than sun_path.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

class PacketSocket : public testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it has to be declared after it.
  std::string path = (dir / "s.sock").string();
};

TEST_F(PacketSocket, ListenerMakesAPrivateSocketFileAndRemovesItAgain) {
  {
    platform::PacketListener listener;
    ASSERT_TRUE(listener.Listen(path, 4)) << std::strerror(errno);
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // The listener's destructor at the end of the block removes the file. symlink_status does not
  // follow links, so a link left at the path would be noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(PacketSocket, ASocketSomebodyListensOnIsNotTaken) {
  platform::PacketListener first, second;
  ASSERT_TRUE(first.Listen(path, 4));
  EXPECT_FALSE(second.Listen(path, 4));
  EXPECT_EQ(errno, EADDRINUSE);
  // The first still serves.
  const int fd = platform::ConnectPacketSocket(path, 10000);
  // Connecting goes by the path, so this also shows that the refused Listen did not remove the
  // file of the first.
  EXPECT_GE(fd, 0);
  platform::CloseDescriptor(fd);
}

TEST_F(PacketSocket, ASocketLeftBehindIsReplaced) {
  LeaveStaleSocket(path);
  EXPECT_EQ(platform::ConnectPacketSocket(path, 10000), -1);
  // A refused connection marks a file without a listener; a path with no file at all gives ENOENT,
  // as ConnectToNothingFails shows.
  EXPECT_EQ(errno, ECONNREFUSED);
  platform::PacketListener listener;
  ASSERT_TRUE(listener.Listen(path, 4)) << std::strerror(errno);
  const int fd = platform::ConnectPacketSocket(path, 10000);
  EXPECT_GE(fd, 0);
  platform::CloseDescriptor(fd);
}

TEST_F(PacketSocket, AnythingElseAtThePathIsLeftAlone) {
  dir.Write("s.sock", "a file");
  // The link points at nothing. A check that followed it would take the path for free, and the
  // last look at "elsewhere" shows that nothing was made through it.
  fs::create_symlink(dir / "elsewhere", dir / "link.sock");
  platform::PacketListener listener;
  EXPECT_FALSE(listener.Listen(path, 4));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(TempDir::Read(path), "a file");
  EXPECT_FALSE(listener.Listen((dir / "link.sock").string(), 4));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  EXPECT_FALSE(listener.Listen("/" + std::string(200, 'x'), 4));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// A deep folder gives a clear error, never a socket at a cut path that
// another name shares.
TEST_F(PacketSocket, APathOfUpTo107BytesIsTakenWholeALongerOneIsRefused) {
  const std::string base = dir.path().string() + "/";
  ASSERT_LT(base.size(), platform::kMaxSocketPathBytes);
  // Padded to the exact limit: with a limit of 107, a base of 20 bytes gets 87 letters here and 88
  // in the next line. The two names agree in their first 107 bytes, so cutting the longer one
  // would yield the shorter.
  const std::string exact = base + std::string(platform::kMaxSocketPathBytes - base.size(), 'e');
  const std::string over = base + std::string(platform::kMaxSocketPathBytes + 1 - base.size(), 'e');
  platform::PacketListener fits, tooLong;
  ASSERT_TRUE(fits.Listen(exact, 4)) << std::strerror(errno);
  EXPECT_TRUE(fs::is_socket(exact));
  const int fd = platform::ConnectPacketSocket(exact, 10000);
  EXPECT_GE(fd, 0);
  platform::CloseDescriptor(fd);
  // Closed before the long path is tried, so that a socket found at the exact path afterwards
  // could only come from a cut name.
  fits.Close();
  EXPECT_FALSE(tooLong.Listen(over, 4));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_FALSE(fs::exists(fs::symlink_status(exact)));
  EXPECT_EQ(platform::ConnectPacketSocket(over, 10000), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(PacketSocket, CloseLeavesTheSocketOfALaterListener) {
  platform::PacketListener old;
  ASSERT_TRUE(old.Listen(path, 4));
  // Removes just the name; old still holds its open socket, and the path is free for a second
  // listener.
  fs::remove(path);
  platform::PacketListener later;
  ASSERT_TRUE(later.Listen(path, 4));
  // The path now names a file that old did not make. Removing it by name alone would cut off the
  // later listener.
  old.Close();
  EXPECT_TRUE(fs::is_socket(path));
  const int fd = platform::ConnectPacketSocket(path, 10000);
  EXPECT_GE(fd, 0);
  platform::CloseDescriptor(fd);
}

TEST_F(PacketSocket, PacketsKeepTheirBordersAndACutIsSeen) {
  platform::PacketListener listener;
  ASSERT_TRUE(listener.Listen(path, 4));
  const int client = platform::ConnectPacketSocket(path, 10000);
  ASSERT_GE(client, 0);
  const int served = listener.Accept();
  ASSERT_GE(served, 0);
  // With no further connection waiting, Accept returns at once instead of blocking.
  EXPECT_EQ(listener.Accept(), -1);
  EXPECT_EQ(errno, EAGAIN);

  // Preset to a value unlikely to be the real id, so a call that succeeds without filling it in is
  // noticed.
  uid_t uid = 12345;
  ASSERT_TRUE(platform::PeerUserId(served, uid));
  EXPECT_EQ(uid, ::getuid());

  ASSERT_TRUE(platform::SendPacket(client, "first"));
  ASSERT_TRUE(platform::SendPacket(client, std::string(100, 'x')));
  char buf[16];
  size_t length = 0;
  EXPECT_EQ(platform::ReceivePacket(served, buf, sizeof buf, length), 5);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::string(buf, 5), "first");
  // The return value is what was copied and length is the packet's true size: 100 bytes into a
  // buffer of 16 give 16 and 100. A length above the return value therefore marks a cut packet.
  EXPECT_EQ(platform::ReceivePacket(served, buf, sizeof buf, length), 16);
  EXPECT_EQ(length, 100u);
  // The rest of the long one is gone; nothing else waits.
  EXPECT_EQ(platform::ReceivePacket(served, buf, sizeof buf, length), -1);
  EXPECT_EQ(errno, EAGAIN);

  platform::CloseDescriptor(client);
  // Zero stands for a peer that has closed, as opposed to -1 with EAGAIN for nothing waiting yet.
  EXPECT_EQ(platform::ReceivePacket(served, buf, sizeof buf, length), 0);
  // The failure has to arrive as an error code: a SIGPIPE with its default action would end the
  // test process here.
  EXPECT_FALSE(platform::SendPacket(served, "gone"));
  EXPECT_EQ(errno, EPIPE);
  platform::CloseDescriptor(served);
}

TEST_F(PacketSocket, ConnectToNothingFails) {
  EXPECT_EQ(platform::ConnectPacketSocket(path, 10000), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(PacketSocket, AnAnswerThatDoesNotComeEndsTheWait) {
  platform::PacketListener listener;
  ASSERT_TRUE(listener.Listen(path, 4));
  // The connection completes in the listener's backlog without an Accept, so the client gets its
  // descriptor although nobody will answer. The short limit given here then ends the receive with
  // EAGAIN.
  const int client = platform::ConnectPacketSocket(path, 1);
  ASSERT_GE(client, 0);
  char buf[4];
  size_t length = 0;
  EXPECT_EQ(platform::ReceivePacket(client, buf, sizeof buf, length), -1);
  EXPECT_EQ(errno, EAGAIN);
  platform::CloseDescriptor(client);
}

// ---- the private folder

// Mode bits and owner of a folder, as a row sets them up.
void Shape(const fs::path& p, fs::perms mode, bool otherUser = false) {
  // Set after creation, because the umask would take bits away from a mode given while creating.
  fs::permissions(p, mode);
  if (otherUser) {
    // Giving a folder away needs root, so callers skip such rows for an ordinary user.
    ASSERT_EQ(::chown(p.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
  }
}

// In octal the three modes are 0700, 0777 and 0755.
constexpr fs::perms kClosed = fs::perms::owner_all;
constexpr fs::perms kAllMayWrite = fs::perms::all;
constexpr fs::perms kAllMayEnter = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;

// The user's cache folder in a temporary folder; the fallback is made in it.
class RuntimeFolder : public testing::Test {
 protected:
  void SetUp() override {
    // Without this variable the search goes on to the cache folder. Neither the cache nor the home
    // folder exists yet, and the tests rely on that to see what gets made.
    env.Set("XDG_RUNTIME_DIR", nullptr);
    env.Set("XDG_CACHE_HOME", cache.c_str());
    env.Set("HOME", (dir / "home").c_str());
  }
  // The fallback, made once.
  std::string Fallback() {
    const std::string f = platform::PrivateRuntimeFolder(true);
    EXPECT_FALSE(f.empty()) << std::strerror(errno);
    return f;
  }
  static bool Root() { return ::geteuid() == 0; }

  TempDir dir;
  std::string cache = (dir / "cache").string();
  testsupport::ScopedEnv env;
};

TEST_F(RuntimeFolder, IsMadeInTheCacheFolderForThisUserAlone) {
  // With false the function only looks: it reports ENOENT and leaves even the cache folder unmade.
  EXPECT_EQ(platform::PrivateRuntimeFolder(false), "");
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(cache));
  const std::string f = Fallback();
  EXPECT_EQ(fs::path(f).parent_path(), fs::path(cache));
  // rfind with position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(fs::path(f).filename().string().rfind("zelvo4-", 0), 0u) << f;
  for (const std::string& made : {cache, f}) {
    struct stat st{};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    EXPECT_EQ(st.st_uid, ::getuid());
  }
  // Now that the folder exists, looking without making finds the same one.
  EXPECT_EQ(platform::PrivateRuntimeFolder(false), f);
  // Without XDG_CACHE_HOME (or with a relative one) the cache is ~/.cache.
  fs::create_directory(dir / "home");
  // The cast gives both list elements one type; a bare nullptr next to a string literal would not
  // compile.
  for (const char* value : {static_cast<const char*>(nullptr), "relative/cache"}) {
    env.Set("XDG_CACHE_HOME", value);
    const std::string inHome = platform::PrivateRuntimeFolder(true);
    EXPECT_EQ(fs::path(inHome).parent_path(), dir / "home" / ".cache");
  }
  // A home folder that is missing is not made.
  env.Set("HOME", (dir / "nowhere").c_str());
  std::string why;
  // Only the cache folder itself may be made, not its parent: "home" existed above and got a
  // ".cache", while "nowhere" is missing and stays so.
  EXPECT_EQ(platform::PrivateRuntimeFolder(true, &why), "");
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_NE(why.find("cannot make cache folder " + (dir / "nowhere" / ".cache").string()), std::string::npos) << why;
}

// What a row puts at a path: a folder of a mode (another user's, when
// otherUser), a link to an own closed folder, a file, or nothing.
enum class Put { Folder, Link, File, Nothing };

void Make(const fs::path& p, Put put, fs::perms mode, bool otherUser) {
  switch (put) {
    case Put::Folder:
      fs::create_directory(p);
      Shape(p, mode, otherUser);
      break;
    case Put::Link:
      // The real folder is closed and the user's own, so being a link is the only thing that can
      // be held against the path. The modes passed in are not used for links or files.
      fs::create_directory(p.string() + "-real");
      Shape(p.string() + "-real", kClosed);
      fs::create_directory_symlink(p.string() + "-real", p);
      break;
    case Put::File:
      std::ofstream(p.string()) << "x";
      break;
    case Put::Nothing:
      break;
  }
}

// $XDG_RUNTIME_DIR is taken only when it is this user's own folder and
// closed to everybody else; otherwise the fallback serves.
TEST_F(RuntimeFolder, IsTheUsersOwnClosedRuntimeFolderElseTheFallback) {
  // Made before the rows run, while the runtime variable is unset, so that each row not taken can
  // be compared with one known path.
  const std::string fallback = Fallback();
  struct Row {
    const char* what;
    Put put;
    fs::perms mode;
    bool otherUser;  // needs root
    const char* suffix;
    bool taken;
  } rows[] = {
      {"own and closed", Put::Folder, kClosed, false, "", true},
      {"own and closed, with a slash", Put::Folder, kClosed, false, "/", true},
      {"relative", Put::Nothing, kClosed, false, "", false},
      {"missing", Put::Nothing, kClosed, false, "", false},
      {"others may enter", Put::Folder, kAllMayEnter, false, "", false},
      {"others may write", Put::Folder, kAllMayWrite, false, "", false},
      {"a link to an own closed folder", Put::Link, kClosed, false, "", false},
      {"a file", Put::File, kClosed, false, "", false},
      // root after "su" without "-" keeps the user's folder.
      {"another user's, closed", Put::Folder, kClosed, true, "", false},
  };
  // Gives each row that runs a fresh name. The first two are run0 and run1; the second is set as
  // "run1/" and expected back without the slash.
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.otherUser && !Root()) continue;
    const fs::path p = dir / ("run" + std::to_string(n++));
    Make(p, r.put, r.mode, r.otherUser);
    const std::string value = std::string(r.what) == "relative" ? "run/user" : p.string() + r.suffix;
    env.Set("XDG_RUNTIME_DIR", value.c_str());
    // Preset so that a success which leaves the old text in place is noticed. The reason has to be
    // empty when the fallback serves as well.
    std::string why = "stale";
    EXPECT_EQ(platform::PrivateRuntimeFolder(true, &why), r.taken ? p.string() : fallback);
    EXPECT_EQ(why, "");
  }
}

// A fallback that another user could have made first, or may write into,
// is refused, and the reason says which folder and why.
TEST_F(RuntimeFolder, AFolderAnotherUserMayTakeIsRefusedWithTheReason) {
  struct Row {
    const char* what;
    bool cacheFolder;  // else the runtime folder in it
    Put put;
    fs::perms mode;
    bool otherUser;  // needs root
    const char* why;
  } rows[] = {
      {"the folder made first by another user", false, Put::Folder, kClosed, true, " is owned by another user"},
      {"the folder open to others", false, Put::Folder, kAllMayEnter, false, " is open to other users"},
      {"the folder a link", false, Put::Link, kClosed, false, " is a symbolic link"},
      {"a cache folder others may write", true, Put::Folder, kAllMayWrite, false, " is open to other users"},
      {"a shared cache folder, sticky like /tmp", true, Put::Folder, kAllMayWrite | fs::perms::sticky_bit, false,
       " is open to other users"},
      {"another user's cache folder", true, Put::Folder, kAllMayEnter, true, " is owned by another user"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.otherUser && !Root()) continue;
    // A folder for each row, so that what one row spoils cannot affect the next.
    TempDir own;
    const fs::path rowCache = own / "cache";
    env.Set("XDG_CACHE_HOME", rowCache.c_str());
    const fs::path folder = Fallback();
    const fs::path spoiled = r.cacheFolder ? rowCache : folder;
    // Fallback has just made a good pair of folders. The one under test is moved aside and a bad
    // one is put in its place.
    fs::rename(spoiled, own / "was");
    Make(spoiled, r.put, r.mode, r.otherUser);
    // Moving the cache folder took the good runtime folder along. It is put back inside the bad
    // cache folder, so that only the cache folder is at fault.
    if (r.cacheFolder) fs::rename(own / "was" / folder.filename(), folder);
    const std::string why = std::string(r.cacheFolder ? "cache folder " : "runtime folder ") + spoiled.string() + r.why;
    std::string got;
    EXPECT_EQ(platform::PrivateRuntimeFolder(true, &got), "");
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(got, why);
    // A runtime directory that was passed over is named too.
    const fs::path open = own / "run";
    Make(open, Put::Folder, kAllMayWrite, false);
    env.Set("XDG_RUNTIME_DIR", open.c_str());
    EXPECT_EQ(platform::PrivateRuntimeFolder(true, &got), "");
    // The reasons stand in the order of the search, the runtime directory first and then the
    // fallback, joined by a semicolon.
    EXPECT_EQ(got, "runtime folder " + open.string() + " is open to other users; " + why);
    // Unset again, or the next row's first refusal would not name the fallback alone.
    env.Set("XDG_RUNTIME_DIR", nullptr);
  }
}

// Two other users, each in a process of its own: the one who comes first
// takes the name in the shared folder that the runtime folder once had, but
// nothing of the other's; the other's cards, card locks and viewer socket
// then work all the same.
TEST_F(RuntimeFolder, AnotherUserWhoComesFirstCannotTakeIt) {
  if (!Root()) GTEST_SKIP() << "needs root to run programs as two other users";
  const uid_t user = testsupport::kOtherUser - 1;
  const uid_t other = testsupport::kOtherUser;
  // Mode 0711: both users can pass through to the folders below, but cannot list this one.
  Shape(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path home = dir / "home";
  fs::create_directory(home);
  Shape(home, kClosed);
  // Owned by the first user and closed, so the second cannot make a ".cache" in it ahead of its
  // owner.
  ASSERT_EQ(::chown(home.c_str(), user, user), 0);
  const fs::path shared = dir / "tmp";
  fs::create_directory(shared);
  Shape(shared, kAllMayWrite | fs::perms::sticky_bit);
  // With this unset the cache is ".cache" in HOME, which SetUp has pointed at the home folder
  // above. The forked children inherit these variables.
  env.Set("XDG_CACHE_HOME", nullptr);
  env.Set("TMPDIR", shared.c_str());
  const std::string oldName = (shared / ("zelvo4-" + std::to_string(user))).string();
  const std::string cacheOfUser = (home / ".cache").string();
  // The process id keeps test runs at the same time on different cards unless its last five digits
  // agree: id 123456 gives card 7023456.
  const uint32_t card = 7000000u + static_cast<uint32_t>(::getpid() % 100000);

  auto runAs = [](uid_t uid, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      // Groups go first and the user id last, because giving up root also gives up the right to
      // change the others. An exit code of 10 is kept for a failed switch.
      if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
          ::syscall(SYS_setresuid, uid, uid, uid) != 0)
        ::_exit(10);
      ::_exit(body());
    }
    int status = 0;
    // Also -1 when the child was ended by a signal, so a crash cannot pass for a returned code.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  // System calls only in the first: it does what another user can.
  EXPECT_EQ(runAs(other,
                  [&] {
                    if (::mkdir(oldName.c_str(), 0777) != 0) return 11;      // the name /tmp once had: free to take
                    if (::mkdir(cacheOfUser.c_str(), 0777) == 0) return 12;  // the user's cache: out of reach
                    return 0;
                  }),
            0);
  EXPECT_EQ(runAs(user,
                  [&] {
                    const std::string folder = platform::PrivateRuntimeFolder(true);
                    if (fs::path(folder).parent_path() != fs::path(cacheOfUser)) return 20;
                    platform::CardLock lock;
                    // The lock stays held until the body returns, so the card and the viewer
                    // socket are made while it is in force.
                    if (!lock.TryAcquire(platform::CardDeviceName(card))) return 21;
                    platform::SharedMemoryCard simulated;
                    if (!simulated.Create(card) || fs::path(simulated.Path()).parent_path() != fs::path(folder))
                      return 22;
                    platform::PacketListener viewer;
                    if (!viewer.Listen(folder + "/ZVLogView.sock", 4)) return 23;
                    return 0;
                  }),
            0)
      << "10: no switch; 20: folder; 21: card lock; 22: card socket; 23: viewer socket";
}

// ---- termination signals

TEST(TerminationSignals, WakeTheLoopInsteadOfEndingTheProcess) {
  platform::WakeDescriptor wake;
  ASSERT_TRUE(wake.valid());
  platform::WakeOnTerminationSignals(&wake);
  EXPECT_FALSE(platform::TerminationRequested());
  // raise returns only after the handler has run in this thread, so the flag can be checked at
  // once.
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(platform::TerminationRequested());
  pollfd p{wake.fd(), POLLIN, 0};
  // A timeout of zero: the descriptor has to be readable already, without any waiting.
  EXPECT_EQ(platform::PollDescriptors(&p, 1, 0), 1);
  // Taken back before wake goes out of scope, so no later signal can reach a destroyed object; the
  // default action is in place again afterwards.
  platform::WakeOnTerminationSignals(nullptr);
  struct sigaction sa{};
  ::sigaction(SIGTERM, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

}  // namespace
