// The programs themselves: ZVLogView started headless on a socket and data
// folder of the test's own, and zvlogsend sending to it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "logview/LogFolders.h"
#include "logview/ZVLogSend.h"
#include "support/ScopedEnv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using logviewtest::IsStampedLine;
using logviewtest::LogFileLines;
using testsupport::TempDir;

constexpr int kBoundMs = 60000;

// A program started with extra environment variables and its standard
// output on a pipe.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);  // the first of a name counts
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  bool Started() const { return pid_ > 0 && pidfd_ >= 0; }

  // The first line of its output (without the line end); empty when it
  // ended first or wrote none within the bound.
  std::string FirstLine() {
    std::string line;
    char c;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, kBoundMs) <= 0) return {};
      if (::read(out_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }
  // Its exit status once it has ended (within the bound): the exit code, or
  // 128 + the signal that ended it; nullopt when it still runs.
  std::optional<int> Wait() {
    if (status_) return status_;
    pollfd p{pidfd_, POLLIN, 0};
    if (::poll(&p, 1, kBoundMs) != 1) return std::nullopt;
    int st = 0;
    if (::waitpid(pid_, &st, 0) != pid_) return std::nullopt;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  void Signal(int sig) const { ::kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_ = -1;
  std::optional<int> status_;
};

class Program : public testing::Test {
 protected:
  void SetUp() override { env.Set("ZVLOGVIEW_SOCKET", socket.c_str()); }

  std::vector<std::string> Env() const {
    return {"ZVLOGVIEW_SOCKET=" + socket, "ZELVO4_COMMON_DATA=" + folders.Data().string()};
  }
  // Starts the viewer and waits until it serves.
  std::unique_ptr<Child> StartViewer() {
    auto viewer = std::make_unique<Child>(std::vector<std::string>{ZVLOGVIEW_EXE, "--headless"}, Env());
    EXPECT_TRUE(viewer->Started());
    EXPECT_EQ(viewer->FirstLine(), "ZVLogView listening on " + socket);
    return viewer;
  }
  std::string Log() const { return folders.Data("ZVLogViewW.log").string(); }
  std::string Ini() const { return folders.Data("ZVLogViewW.ini").string(); }

  logviewtest::LogFolders folders;
  std::string socket = (folders.root / "v.sock").string();
  testsupport::ScopedEnv env;
};

TEST_F(Program, EndsAtTheCloseThatBringsTheClientsToNone) {
  auto viewer = StartViewer();
  // Each answer before the last shows the program still served.
  for (const char* text : {"_close", "_open", "_open", "_open", "_close", "between", "_open", "_close"}) {
    ASSERT_EQ(ZVLogSend(text), 0) << text << ": " << std::strerror(errno);
  }
  // From -1 up to 2, down to 1, up and down again.  The last "_close" ends
  // it, once answered.
  ASSERT_EQ(ZVLogSend("_close"), 0);
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
  EXPECT_EQ(ZVLogSend("too late"), -1);
  // Ending saved the settings and removed the socket.
  EXPECT_TRUE(fs::exists(Ini()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
  const auto lines = LogFileLines(Log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(IsStampedLine(lines[0], "between"));
}

TEST_F(Program, HideWithoutFileLoggingEnds) {
  folders.root.Write("data/ZVLogViewW.ini", "[ZVLogView]\r\nEnableLog=0\r\n");
  auto viewer = StartViewer();
  ASSERT_EQ(ZVLogSend("_hide"), 0);
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(Log()));
}

TEST_F(Program, HideWithFileLoggingKeepsServingUntilTerminated) {
  auto viewer = StartViewer();
  ASSERT_EQ(ZVLogSend("_hide"), 0);
  ASSERT_EQ(ZVLogSend("still served"), 0);
  ASSERT_EQ(ZVLogSend("_show"), 0);
  viewer->Signal(SIGTERM);
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
  EXPECT_TRUE(fs::exists(Ini()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

TEST_F(Program, InterruptEndsCleanly) {
  auto viewer = StartViewer();
  viewer->Signal(SIGINT);
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
  EXPECT_TRUE(fs::exists(Ini()));
}

TEST_F(Program, WritesTheLogLineBytesExactly) {
  auto viewer = StartViewer();
  const std::string text = "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80";
  ASSERT_EQ(ZVLogSend(text.c_str()), 0);
  const std::string bytes = TempDir::Read(Log());
  // FF FE, the stamp "hh:mm:ss.zzz " in UTF-16LE, the text (the smile a
  // surrogate pair), CR LF.
  const std::string textBytes(
      "Z\0\xFC\0r\0i\0c\0h\0 \0\xAC\x20 \0\x3D\xD8\x00\xDE"
      "\r\0\n\0",
      26);
  ASSERT_EQ(bytes.size(), 2 + 26 + textBytes.size());
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const std::string stamp = platform::Utf16LeBytesToUtf8(bytes.substr(2, 26));
  EXPECT_TRUE(IsStampedLine(stamp, "")) << stamp;
  EXPECT_EQ(bytes.substr(2, 26), platform::Utf8ToUtf16LeBytes(stamp, false));
  EXPECT_EQ(bytes.substr(28), textBytes);
  viewer->Signal(SIGTERM);
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
}

TEST_F(Program, EnableLogEmptiesAnOldFile) {
  folders.root.Write("data/ZVLogViewW.ini", "[ZVLogView]\r\nEnableLog=0\r\n");
  folders.root.Write("data/ZVLogViewW.log", std::string("\xFF\xFEo\0l\0d\0\r\0\n\0", 12));
  auto viewer = StartViewer();
  ASSERT_EQ(ZVLogSend("_enable_log"), 0);
  EXPECT_EQ(TempDir::Read(Log()), std::string("\xFF\xFE", 2));
  ASSERT_EQ(ZVLogSend("new"), 0);
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
  viewer->Signal(SIGTERM);
  ASSERT_EQ(viewer->Wait(), std::optional<int>(0));
  // It was switched on, and so it is saved.
  EXPECT_NE(platform::DecodeFileText(TempDir::Read(Ini())).find("EnableLog=1\r\n"), std::string::npos);
}

TEST_F(Program, ASecondViewerLeavesTheRunningOneAlone) {
  auto first = StartViewer();
  ASSERT_EQ(ZVLogSend("kept"), 0);
  Child second({ZVLOGVIEW_EXE, "--headless"}, Env());
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.Wait(), std::optional<int>(1));
  // It neither emptied the log file nor took the socket.
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
  ASSERT_EQ(ZVLogSend("_open"), 0);
  ASSERT_EQ(ZVLogSend("_close"), 0);
  EXPECT_EQ(first->Wait(), std::optional<int>(0));
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
}

TEST_F(Program, SenderSendsEachArgumentAsOneMessage) {
  auto viewer = StartViewer();
  Child sender({ZVLOGSEND_EXE, "_open", "two words", "_Open", "_close"}, Env());
  ASSERT_TRUE(sender.Started());
  EXPECT_EQ(sender.Wait(), std::optional<int>(0));
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
  const auto lines = LogFileLines(Log());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(IsStampedLine(lines[0], "two words"));
  EXPECT_TRUE(IsStampedLine(lines[1], "_Open"));
}

TEST_F(Program, SenderWithoutViewerFails) {
  Child sender({ZVLOGSEND_EXE, "nobody listens"}, Env());
  ASSERT_TRUE(sender.Started());
  EXPECT_EQ(sender.Wait(), std::optional<int>(1));
  EXPECT_EQ(ZVLogSend("nobody listens"), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
