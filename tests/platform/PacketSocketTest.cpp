#include "platform/PacketSocket.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// A socket file whose program has gone: bound, then closed.
void LeaveStaleSocket(const std::string& path) {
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
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(PacketSocket, ASocketSomebodyListensOnIsNotTaken) {
  platform::PacketListener first, second;
  ASSERT_TRUE(first.Listen(path, 4));
  EXPECT_FALSE(second.Listen(path, 4));
  EXPECT_EQ(errno, EADDRINUSE);
  // The first still serves.
  const int fd = platform::ConnectPacketSocket(path, 10000);
  EXPECT_GE(fd, 0);
  platform::CloseDescriptor(fd);
}

TEST_F(PacketSocket, ASocketLeftBehindIsReplaced) {
  LeaveStaleSocket(path);
  EXPECT_EQ(platform::ConnectPacketSocket(path, 10000), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  platform::PacketListener listener;
  ASSERT_TRUE(listener.Listen(path, 4)) << std::strerror(errno);
  const int fd = platform::ConnectPacketSocket(path, 10000);
  EXPECT_GE(fd, 0);
  platform::CloseDescriptor(fd);
}

TEST_F(PacketSocket, AnythingElseAtThePathIsLeftAlone) {
  dir.Write("s.sock", "a file");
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

TEST_F(PacketSocket, CloseLeavesTheSocketOfALaterListener) {
  platform::PacketListener old;
  ASSERT_TRUE(old.Listen(path, 4));
  fs::remove(path);
  platform::PacketListener later;
  ASSERT_TRUE(later.Listen(path, 4));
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
  EXPECT_EQ(listener.Accept(), -1);
  EXPECT_EQ(errno, EAGAIN);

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
  EXPECT_EQ(platform::ReceivePacket(served, buf, sizeof buf, length), 16);
  EXPECT_EQ(length, 100u);
  // The rest of the long one is gone; nothing else waits.
  EXPECT_EQ(platform::ReceivePacket(served, buf, sizeof buf, length), -1);
  EXPECT_EQ(errno, EAGAIN);

  platform::CloseDescriptor(client);
  EXPECT_EQ(platform::ReceivePacket(served, buf, sizeof buf, length), 0);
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
  const int client = platform::ConnectPacketSocket(path, 1);
  ASSERT_GE(client, 0);
  char buf[4];
  size_t length = 0;
  EXPECT_EQ(platform::ReceivePacket(client, buf, sizeof buf, length), -1);
  EXPECT_EQ(errno, EAGAIN);
  platform::CloseDescriptor(client);
}

// ---- the private folder

class RuntimeFolder : public testing::Test {
 protected:
  void SetUp() override {
    env.Set("XDG_RUNTIME_DIR", nullptr);
    env.Set("TMPDIR", dir.path().c_str());
  }
  std::string Own() const { return (dir / ("zelvo4-" + std::to_string(::getuid()))).string(); }

  TempDir dir;
  testsupport::ScopedEnv env;
};

TEST_F(RuntimeFolder, IsTheRuntimeFolderWhenOneIsSet) {
  env.Set("XDG_RUNTIME_DIR", "/run/user/77/");
  EXPECT_EQ(platform::PrivateRuntimeFolder(false), "/run/user/77");
  env.Set("XDG_RUNTIME_DIR", "relative");
  EXPECT_EQ(platform::PrivateRuntimeFolder(true), Own());
}

TEST_F(RuntimeFolder, IsMadeForThisUserAlone) {
  EXPECT_EQ(platform::PrivateRuntimeFolder(false), "");
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::PrivateRuntimeFolder(true), Own());
  struct stat st{};
  ASSERT_EQ(::lstat(Own().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(platform::PrivateRuntimeFolder(false), Own());
}

TEST_F(RuntimeFolder, AFolderOthersMayEnterOrALinkIsRefused) {
  fs::create_directory(Own());
  fs::permissions(Own(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  EXPECT_EQ(platform::PrivateRuntimeFolder(true), "");
  EXPECT_EQ(errno, EPERM);
  fs::remove(Own());
  fs::create_directory(dir / "real");
  fs::permissions(dir / "real", fs::perms::owner_all);
  fs::create_directory_symlink(dir / "real", Own());
  EXPECT_EQ(platform::PrivateRuntimeFolder(true), "");
  EXPECT_EQ(errno, EPERM);
}

// ---- termination signals

TEST(TerminationSignals, WakeTheLoopInsteadOfEndingTheProcess) {
  platform::WakeDescriptor wake;
  ASSERT_TRUE(wake.valid());
  platform::WakeOnTerminationSignals(&wake);
  EXPECT_FALSE(platform::TerminationRequested());
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(platform::TerminationRequested());
  pollfd p{wake.fd(), POLLIN, 0};
  EXPECT_EQ(platform::PollDescriptors(&p, 1, 0), 1);
  platform::WakeOnTerminationSignals(nullptr);
  struct sigaction sa{};
  ::sigaction(SIGTERM, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

}  // namespace
