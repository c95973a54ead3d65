// Whole programs on an Xvfb of the test's own: a host that drives two demo
// controllers through the shared library with their protocol windows shown,
// and the log viewer with a line sent to it.  Screenshots go to the build
// folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/TempDir.h"
#include "ui/fltk/XSession.h"

namespace {

namespace fs = std::filesystem;

std::string OutputFile(const std::string& name) { return std::string(ZELVO_TEST_OUTPUT_DIR) + "/" + name; }

// Grabs the window until the area shows at least count dark pixels.
bool WaitForDarkPixels(xtest::XView& view, unsigned long window, const xtest::Rect& area, int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(xtest::kBoundMs);
  while (std::chrono::steady_clock::now() < end) {
    if (view.Grab(window).DarkPixels(area) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Looks until done() holds, within the bound.
template <class Done>
bool Within(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(xtest::kBoundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void WriteSettings(const fs::path& folder, int x) {
  fs::create_directories(folder);
  // Administrator or not, the window finds its placement.
  for (const char* name : {"Zelvo4Prot.ini", "Zelvo4ProtUSER.ini"}) {
    std::ofstream(folder / name) << "[Zelvo4Prot]\nWindowX=" << x
                                 << "\nWindowY=30\nWindowWidth=400\nWindowHeight=340\n";
  }
}

TEST(LibraryHost, TwoDemoControllersShowTheirProtocolWindowsWithTheirLines) {
  if (xtest::XvfbPath().empty()) GTEST_SKIP() << "Xvfb is not installed: the drawn-window tests need it";
  xtest::XServer server;
  ASSERT_TRUE(server.Running());
  testsupport::TempDir dir;
  WriteSettings(dir / "one", 20);
  WriteSettings(dir / "two", 440);
  xtest::Child host({UI_HOST_EXE, (dir / "one").string(), (dir / "two").string()},
                    {"DISPLAY=" + server.Display(), "ZELVO4_COMMON_DATA=" + (dir / "common").string()});
  ASSERT_TRUE(host.Started());
  ASSERT_EQ(host.ReadLine(), "ready");

  {
    xtest::XView view(server.Display());
    ASSERT_TRUE(view.Connected());
    // Each demo connect raised its message as a notice, which held nobody
    // up: the host went on to its commands.  Each close shows the next one.
    ASSERT_EQ(view.WaitForWindows("Kontura/Zelvo-API", 1).size(), 1u);
    EXPECT_TRUE(Within([&] {
      const auto notices = view.WindowsTitled("Kontura/Zelvo-API");
      if (!notices.empty()) xtest::CloseBox(server.Display(), notices[0]);
      return notices.empty();
    }));
    const auto windows = view.WaitForWindows("Protokoll", 2);
    ASSERT_EQ(windows.size(), 2u);
    for (unsigned long w : windows) {
      const xtest::Rect at = view.Geometry(w);
      EXPECT_EQ(at.y, 30);
      EXPECT_TRUE(at.x == 20 || at.x == 440) << at.x;
      // The lines of the commands, under the tool bar.
      EXPECT_TRUE(WaitForDarkPixels(view, w, {4, 28, 370, 300}, 1000)) << view.Title(w);
    }
    EXPECT_NE(view.Geometry(windows[0]).x, view.Geometry(windows[1]).x);
    EXPECT_TRUE(xtest::WritePng(OutputFile("library-host.png"), view.GrabScreen()));
  }  // the test's own connection ends while the server still runs

  // A lost display must not end the host: it goes on without windows.
  server.Kill();
  ASSERT_TRUE(host.WriteLine("again"));
  EXPECT_EQ(host.ReadLine(), "done");
  ASSERT_TRUE(host.WriteLine("quit"));
  EXPECT_EQ(host.Wait(), std::optional<int>(0));
}

class LogViewer : public testing::Test {
 protected:
  std::vector<std::string> Env(const std::string& display) const {
    return {"DISPLAY=" + display, "ZVLOGVIEW_SOCKET=" + (dir / "viewer.sock").string(),
            "ZELVO4_COMMON_DATA=" + (dir / "data").string()};
  }
  bool Send(const std::string& text, const std::string& display) {
    xtest::Child send({ZVLOGSEND_EXE, "--", text}, Env(display));
    return send.Wait() == 0;
  }
  // The viewer drawn on an X server of its own, and its window.
  void StartDrawn() {
    server.emplace();
    ASSERT_TRUE(server->Running());
    viewer.emplace(std::vector<std::string>{ZVLOGVIEW_EXE}, Env(server->Display()));
    ASSERT_TRUE(viewer->Started());
    ASSERT_EQ(viewer->ReadLine().value_or("").rfind("ZVLogView listening on", 0), 0u);
    view.emplace(server->Display());
    const auto windows = view->WaitForWindows("ZVLogView", 1);
    ASSERT_EQ(windows.size(), 1u);
    window = windows[0];
  }

  testsupport::TempDir dir;
  std::optional<xtest::XServer> server;
  std::optional<xtest::Child> viewer;
  std::optional<xtest::XView> view;
  unsigned long window = 0;
};

TEST_F(LogViewer, ShowsALineSentToIt) {
  if (xtest::XvfbPath().empty()) GTEST_SKIP() << "Xvfb is not installed: the drawn-window tests need it";
  ASSERT_NO_FATAL_FAILURE(StartDrawn());
  const xtest::Rect list{4, 30, 280, 300};
  // Drawn and empty before the line comes.
  EXPECT_TRUE(WaitForDarkPixels(*view, window, list, 0));
  EXPECT_LT(view->Grab(window).DarkPixels(list), 20);

  ASSERT_TRUE(Send("homing done on axis 1", server->Display()));
  EXPECT_TRUE(WaitForDarkPixels(*view, window, list, 80));
  EXPECT_TRUE(xtest::WritePng(OutputFile("log-viewer.png"), view->GrabScreen()));

  viewer->Kill(SIGTERM);
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
}

// A dialog of the viewer waits for its user, never its senders: a line
// sent while it is open is handled at once, and the dialog stays for the
// user to answer.
TEST_F(LogViewer, SendersAreServedWhileADialogIsOpen) {
  if (xtest::XvfbPath().empty()) GTEST_SKIP() << "Xvfb is not installed: the drawn-window tests need it";
  ASSERT_NO_FATAL_FAILURE(StartDrawn());

  struct Point {
    int x, y;
  };
  struct DialogCase {
    const char* name;
    std::vector<Point> clicks;  // on the tool bar
    const char* title;          // of the dialog's window
    size_t windows;             // with that title while it is open
  };
  const DialogCase cases[] = {
      {"save list", {{11, 13}}, "Save log list", 1},
      {"log file name", {{169, 13}}, "Set log filename", 1},
      {"shutdown", {{248, 13}}, "ZVLogView", 2},
      // Off, and on again over the file that exists: the overwrite question.
      {"overwrite", {{111, 13}, {111, 13}}, "ZVLogView", 2},
  };
  for (const DialogCase& c : cases) {
    for (const Point& p : c.clicks) ASSERT_TRUE(xtest::Click(server->Display(), window, p.x, p.y));
    const auto open = view->WaitForWindows(c.title, c.windows);
    ASSERT_EQ(open.size(), c.windows) << c.name;
    EXPECT_TRUE(Send(std::string("while the dialog is open: ") + c.name, server->Display())) << c.name;
    EXPECT_EQ(view->WindowsTitled(c.title).size(), c.windows) << c.name << ": the dialog went";
    // The newest window is the dialog; its close box gives No or Cancel.
    ASSERT_TRUE(xtest::CloseBox(server->Display(), open.back()));
    EXPECT_TRUE(Within([&] { return view->WindowsTitled(c.title).size() == c.windows - 1; })) << c.name;
  }
  EXPECT_TRUE(Send("after the dialogs", server->Display()));
  viewer->Kill(SIGTERM);
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
}

TEST_F(LogViewer, WithoutADisplayRunsHeadless) {
  viewer.emplace(std::vector<std::string>{ZVLOGVIEW_EXE}, Env(""));
  ASSERT_TRUE(viewer->Started());
  ASSERT_EQ(viewer->ReadLine().value_or("").rfind("ZVLogView listening on", 0), 0u);
  ASSERT_TRUE(Send("a line without a display", ""));
  ASSERT_TRUE(Send("_open", ""));
  ASSERT_TRUE(Send("_close", ""));  // the last client leaves: the viewer ends
  EXPECT_EQ(viewer->Wait(), std::optional<int>(0));
}

}  // namespace
