// The viewer's socket served in this process: the form and the server run on
// a thread of their own, the test sends as other programs would.  The form
// is looked at only after that thread has ended.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logview/LogFolders.h"
#include "logview/ZVLogFrm.h"
#include "logview/ZVLogPacket.h"
#include "logview/ZVLogSend.h"
#include "logview/ZVLogServer.h"
#include "platform/Clock.h"
#include "platform/PacketSocket.h"
#include "platform/ui/Headless.h"
#include "support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;
using logview::TZVLogForm;
using logview::TZVLogServer;
using logviewtest::IsStampedLine;
using logviewtest::LogFileLines;
using platform::ui::DefaultHeadless;

constexpr auto kBound = std::chrono::seconds(60);

// In a child forked from the test: takes the user nobody, by system calls
// alone, since the parent has other threads.
bool BecomeNobody() {
  const uid_t nobody = 65534;
  return ::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, nobody, nobody, nobody) == 0 &&
         ::syscall(SYS_setresuid, nobody, nobody, nobody) == 0;
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), std::min(path.size(), sizeof addr.sun_path - 1));
  return addr;
}

class Served : public testing::Test {
 protected:
  void SetUp() override {
    DefaultHeadless().ResetForTest();
    env.Set("ZVLOGVIEW_SOCKET", path.c_str());
  }
  void TearDown() override {
    if (runner.joinable()) Finish();
    DefaultHeadless().ResetForTest();
  }

  void Start() {
    form = std::make_unique<TZVLogForm>(logview::TZVLogFolders{folders.Data().string(), folders.Exe().string()});
    ASSERT_TRUE(server.Listen(path)) << std::strerror(errno);
    ended = endedPromise.get_future();
    runner = std::thread([this] {
      const bool ok = server.Run(*form);
      endedPromise.set_value(ok);
    });
  }
  // Ends the server (when it has not ended by itself) and waits for it.
  void Finish() {
    server.Stop();
    ASSERT_EQ(ended.wait_for(kBound), std::future_status::ready);
    runner.join();
  }
  bool EndsByItself() { return ended.wait_for(kBound) == std::future_status::ready; }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : form->LogListBox.Lines()) texts.push_back(line.substr(13));
    return texts;
  }
  std::string Log() const { return folders.Data("ZVLogViewW.log").string(); }

  int Connect() const { return platform::ConnectPacketSocket(path, 10000); }
  // One answer on a connection of the test's own: the 4-byte 0.
  static bool Answered(int fd) {
    char buf[16];
    size_t length = 0;
    const ssize_t n = platform::ReceivePacket(fd, buf, sizeof buf, length);
    return n == 4 && length == 4 && std::string_view(buf, 4) == logview::kHandledReply;
  }

  logviewtest::LogFolders folders;
  std::string path = (folders.root / "v.sock").string();
  testsupport::ScopedEnv env;
  std::unique_ptr<TZVLogForm> form;
  TZVLogServer server;
  std::promise<bool> endedPromise;
  std::future<bool> ended;
  std::thread runner;
};

TEST_F(Served, AnAnswerComesOnceTheLineIsInTheFile) {
  Start();
  ASSERT_EQ(ZVLogSend("first"), 0) << std::strerror(errno);
  // The sender waited: the line is there before the next one goes.
  auto lines = LogFileLines(Log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(IsStampedLine(lines[0], "first"));
  ASSERT_EQ(ZVLogSend(nullptr), 0);  // the empty text: a line of its own
  EXPECT_EQ(LogFileLines(Log()).size(), 2u);
  Finish();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"first", ""}));
}

TEST_F(Served, TheEndingMessageIsAnsweredAndThenServingStops) {
  Start();
  EXPECT_EQ(ZVLogSend("_open"), 0);
  EXPECT_EQ(ZVLogSend("_close"), 0);
  ASSERT_TRUE(EndsByItself());
  EXPECT_TRUE(ended.get());
  runner.join();
  EXPECT_TRUE(form->Terminated());
  // The socket is gone with the server.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_EQ(ZVLogSend("late"), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Served, StopEndsServingAndRemovesTheSocket) {
  Start();
  EXPECT_TRUE(fs::is_socket(path));
  Finish();
  EXPECT_TRUE(ended.get());
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// The user the server is told for a connection decides: the seam reads the
// real peer credential and shifts it, so the refusal of a foreign user is
// shown without a second account.  The real credential of another user is
// the next test's matter.
TEST_F(Served, APeerOfAnotherUserIsRefused) {
  std::atomic<uid_t> shift{1};
  server.peerUserId = [&](int fd, uid_t& uid) {
    if (!platform::PeerUserId(fd, uid)) return false;
    uid += shift.load();
    return true;
  };
  Start();
  EXPECT_EQ(ZVLogSend("from another user"), -1);
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_EQ(ZVLogSend("_open"), -1);
  shift = 0;
  EXPECT_EQ(ZVLogSend("from this user"), 0);
  Finish();
  EXPECT_EQ(Texts(), std::vector<std::string>{"from this user"});
  EXPECT_EQ(form->FClientCount, 0);
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
}

TEST_F(Served, APeerWhoseUserCannotBeToldIsRefused) {
  server.peerUserId = [](int, uid_t&) {
    errno = EPROTO;
    return false;
  };
  Start();
  EXPECT_EQ(ZVLogSend("unknown"), -1);
  Finish();
  EXPECT_EQ(form->LogListBox.Count(), 0);
}

// A program that really runs as another user (only root can start one).
TEST_F(Served, AProgramOfAnotherUserIsRefusedByItsCredential) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  Start();
  // Let the other user reach the socket, so only the credential stands in
  // its way.
  fs::permissions(folders.root.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(path, fs::perms::all);
  const sockaddr_un addr = SocketAddress(path);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!BecomeNobody()) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
    const char text[] = "from nobody";
    const ssize_t sent = ::send(fd, text, sizeof text, MSG_NOSIGNAL);
    char reply[8];
    const ssize_t n = sent < 0 ? 0 : ::recv(fd, reply, sizeof reply, 0);
    // 0: closed without an answer, as a refusal must be.
    ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : n == 4 ? 1 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: served; 10 and up: the child could not try";
  EXPECT_EQ(ZVLogSend("from root"), 0);
  Finish();
  EXPECT_EQ(Texts(), std::vector<std::string>{"from root"});
}

TEST_F(Served, APacketOver64KiBIsCutAndTheConnectionGoesOn) {
  Start();
  const int fd = Connect();
  ASSERT_GE(fd, 0) << std::strerror(errno);
  int size = 1 << 20;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
  ASSERT_TRUE(platform::SendPacket(fd, std::string(70000, 'a'))) << std::strerror(errno);
  EXPECT_TRUE(Answered(fd));
  // A euro sign across the cut is dropped whole.
  ASSERT_TRUE(platform::SendPacket(fd, std::string(65535, 'b') + "\xE2\x82\xAC" + std::string(100, 'c')));
  EXPECT_TRUE(Answered(fd));
  ASSERT_TRUE(platform::SendPacket(fd, std::string("after\0", 6)));
  EXPECT_TRUE(Answered(fd));
  platform::CloseDescriptor(fd);
  Finish();
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(65536, 'a'), std::string(65535, 'b'), "after"}));
  EXPECT_EQ(LogFileLines(Log()).size(), 3u);
}

// A sender that sends without reading its answers fills its own queue; the
// viewer keeps the answers back until it reads and serves others meanwhile.
TEST_F(Served, ASenderThatReadsNoAnswersStallsNobodyAndLosesNone) {
  Start();
  const int greedy = Connect();
  ASSERT_GE(greedy, 0);
  // More room for its packets than the viewer's side has for answers: the
  // viewer's answers fill up before the sender has to stop, whoever is
  // faster.
  int room = 8 << 20;
  if (::setsockopt(greedy, SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room) != 0) {
    ASSERT_EQ(::setsockopt(greedy, SOL_SOCKET, SO_SNDBUF, &room, sizeof room), 0);
  }
  int sent = 0;
  const std::string packet("x\0", 2);
  for (; sent < 200000; ++sent) {
    if (::send(greedy, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) break;
  }
  ASSERT_GT(sent, 0);
  EXPECT_EQ(ZVLogSend("another sender"), 0) << std::strerror(errno);
  for (int i = 0; i < sent; ++i) ASSERT_TRUE(Answered(greedy)) << "answer " << i << " of " << sent;
  platform::CloseDescriptor(greedy);
  Finish();
  // Every one handled (the list keeps at most 4000 of them, the file all).
  EXPECT_EQ(LogFileLines(Log()).size(), static_cast<size_t>(sent) + 1);
}

// Programs that connect once and keep the connection without sending fill
// the places; the one idle longest gives way to a newcomer.
TEST_F(Served, WhenEveryPlaceIsTakenTheLongestIdleGivesWay) {
  Start();
  std::vector<int> fds;
  for (size_t i = 0; i < TZVLogServer::kMaxClients; ++i) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
    // Answered: this one holds a place, and they fell idle in this order.
    ASSERT_TRUE(platform::SendPacket(fd, std::string("_open\0", 6)));
    ASSERT_TRUE(Answered(fd));
  }
  EXPECT_EQ(ZVLogSend("newcomer"), 0) << std::strerror(errno);
  // The first one was closed for it, without an answer owed.
  char buf[8];
  size_t length = 0;
  EXPECT_EQ(platform::ReceivePacket(fds[0], buf, sizeof buf, length), 0);
  // The others kept their places; the newcomer's place is free again.
  ASSERT_TRUE(platform::SendPacket(fds[1], std::string("second still here\0", 18)));
  EXPECT_TRUE(Answered(fds[1]));
  EXPECT_EQ(ZVLogSend("another newcomer"), 0) << std::strerror(errno);
  for (int fd : fds) platform::CloseDescriptor(fd);
  Finish();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"newcomer", "second still here", "another newcomer"}));
  EXPECT_EQ(form->FClientCount, static_cast<int>(TZVLogServer::kMaxClients));
}

// A burst of senders far beyond the places, each pausing between its connect
// and its text, while idle connections hold every place: a connection too
// young to have sent never gives way, a newcomer waits for a place instead
// of being closed, and the idle ones give way once they are old enough.
TEST_F(Served, ABurstOfSlowSendersLosesNoTextWhenEveryPlaceIsTaken) {
  Start();
  std::vector<int> idle;
  for (size_t i = 0; i < TZVLogServer::kMaxClients; ++i) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
    ASSERT_TRUE(platform::SendPacket(fd, std::string("_open\0", 6)));
    ASSERT_TRUE(Answered(fd));
  }
  constexpr int kSenders = 300;
  std::vector<std::string> failures(kSenders);
  std::vector<std::thread> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([this, i, &failures] {
      const int fd = platform::ConnectPacketSocket(path, 20000);
      if (fd < 0) {
        failures[i] = "connect failed, errno " + std::to_string(errno);
        return;
      }
      // A slow sender: connected, its text not yet sent.
      platform::SleepMs(static_cast<uint32_t>(i % 5) * 50);
      if (!platform::SendPacket(fd, "slow " + std::to_string(i) + '\0')) {
        failures[i] = "send failed, errno " + std::to_string(errno);
      } else if (!Answered(fd)) {
        failures[i] = "closed or no answer";
      }
      platform::CloseDescriptor(fd);
    });
  }
  for (std::thread& t : senders) t.join();
  for (int i = 0; i < kSenders; ++i) EXPECT_EQ(failures[i], "") << "sender " << i;
  for (int fd : idle) platform::CloseDescriptor(fd);
  Finish();
  std::vector<std::string> want;
  for (int i = 0; i < kSenders; ++i) want.push_back("slow " + std::to_string(i));
  std::vector<std::string> got = Texts();
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

// A sender talks only to a viewer of its own user: what listens at the name
// under another user gets no text (only root can start such a listener).
TEST(Sender, GivesNoTextToAListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  logviewtest::LogFolders folders;
  const std::string path = (folders.root / "other.sock").string();
  testsupport::ScopedEnv env;
  env.Set("ZVLOGVIEW_SOCKET", path.c_str());
  fs::permissions(folders.root.path(), fs::perms::owner_all | fs::perms::others_all | fs::perms::group_all);
  const sockaddr_un addr = SocketAddress(path);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!BecomeNobody()) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
      ::_exit(11);
    }
    ::chmod(addr.sun_path, 0666);
    if (::write(ready[1], "r", 1) != 1) ::_exit(12);
    const int peer = ::accept(fd, nullptr, nullptr);
    if (peer < 0) ::_exit(13);
    timeval tv{30, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char text[64];
    const ssize_t n = ::recv(peer, text, sizeof text, 0);
    // 0: the sender closed without a word, as it must.
    ::_exit(n == 0 ? 0 : n > 0 ? 1 : 14);
  }
  ::close(ready[1]);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1) << "the other user's listener did not start";
  ::close(ready[0]);
  EXPECT_EQ(ZVLogSend("not for another user"), -1);
  EXPECT_EQ(errno, EPERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the text reached it; 10 and up: the child could not listen";
}

}  // namespace
