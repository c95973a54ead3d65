// The programs themselves: ZVLogView started headless on a socket and data
// folder of the test's own, and zvlogsend sending to it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "logview/LogFolders.h"
#include "logview/ZVLogSend.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;
using logviewtest::IsStampedLine;
using logviewtest::LogFileLines;
using testsupport::TempDir;

using Child = testsupport::ChildProcess;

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
    EXPECT_EQ(viewer->ReadLine().value_or(""), "ZVLogView listening on " + socket);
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
  viewer->Kill(SIGTERM);
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
  EXPECT_TRUE(fs::exists(Ini()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

TEST_F(Program, InterruptEndsCleanly) {
  auto viewer = StartViewer();
  // Served once, the viewer is past its first wait.  GCC 12's thread
  // sanitizer makes a thread's signal state at its first blocking call and
  // loses a signal that comes meanwhile; the program itself does not.
  ASSERT_EQ(ZVLogSend("served"), 0);
  viewer->Kill(SIGINT);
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
  viewer->Kill(SIGTERM);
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
  viewer->Kill(SIGTERM);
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

// Without a socket to serve the viewer says why, and ends: a folder that is
// not the user's alone, or a path deeper than a socket address holds.
TEST(ProgramWithoutSocket, SaysWhy) {
  logviewtest::LogFolders folders;
  testsupport::ScopedEnv env;
  env.Set("ZVLOGVIEW_SOCKET", nullptr);
  env.Set("XDG_RUNTIME_DIR", nullptr);
  env.Set("ZELVO4_COMMON_DATA", folders.Data().c_str());
  const fs::path cache = folders.root / "cache";
  env.Set("XDG_CACHE_HOME", cache.c_str());
  fs::create_directory(cache);
  fs::permissions(cache, fs::perms::all);
  auto complaint = [] {
    // Its standard error is read as its output.
    Child viewer({"/bin/sh", "-c", "exec \"$0\" --headless 2>&1", ZVLOGVIEW_EXE}, {});
    EXPECT_TRUE(viewer.Started());
    const std::string line = viewer.ReadLine().value_or("");
    EXPECT_EQ(viewer.Wait(), std::optional<int>(1)) << line;
    return line;
  };
  EXPECT_EQ(complaint(),
            "ZVLogView: no private folder for the socket: cache folder " + cache.string() + " is open to other users");
  EXPECT_EQ(ZVLogSend("nowhere"), -1);
  EXPECT_EQ(errno, EPERM);

  const std::string deep = (folders.root / std::string(120, 'd')).string();
  env.Set("ZVLOGVIEW_SOCKET", deep.c_str());
  EXPECT_EQ(complaint(), "ZVLogView: cannot serve " + deep + ": the path is " + std::to_string(deep.size()) +
                             " bytes, longer than the 107 a socket address holds (set ZVLOGVIEW_SOCKET to a "
                             "shorter one)");
  EXPECT_EQ(ZVLogSend("too deep"), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
