// The drawing back end in this process, on an Xvfb of the test's own: the
// windows show their captions, placement and lines, user actions reach the
// widgets, the dialogs answer, and a lost display leaves the process running
// headless.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "execution/CmdListFrm.h"
#include "execution/Protu.h"
#include "logview/ZVLogFrm.h"
#include "platform/Clock.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Display.h"
#include "platform/ui/Headless.h"
#include "platform/ui/fltk/FltkBackend.h"
#include "support/WindowSandbox.h"
#include "ui/fltk/XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;

// Pumps the window layer until done() holds (bounded).
template <class Done>
bool PumpUntil(Done done) {
  const uint32_t start = platform::TickCount();
  while (!done()) {
    if (platform::TicksSince(start) > static_cast<uint32_t>(xtest::kBoundMs)) return false;
    ProcessEvents(100);
    platform::SleepMs(5);
  }
  return true;
}

void Click(const std::string& display, unsigned long window, int x, int y) {
  ASSERT_TRUE(xtest::Click(display, window, x, y));
}
void CloseBox(const std::string& display, unsigned long window) { ASSERT_TRUE(xtest::CloseBox(display, window)); }

std::string OutputFile(const std::string& name) { return std::string(ZELVO_TEST_OUTPUT_DIR) + "/" + name; }

class DrawnWindows : public testing::Test {
 protected:
  // One server for all tests of a process: the window layer keeps its
  // connection to the display it opened first for as long as the process
  // runs, as a program does.
  static void SetUpTestSuite() {
    if (!xtest::XvfbPath().empty() && !server) server.emplace();
  }
  void SetUp() override {
    if (xtest::XvfbPath().empty()) GTEST_SKIP() << "Xvfb is not installed: the drawn-window tests need it";
    ASSERT_TRUE(server && server->Running()) << "Xvfb did not start";
    if (fltk::Lost()) GTEST_SKIP() << "an earlier test of this process ended the display on purpose";
    std::string why;
    ASSERT_TRUE(OpenDisplay(server->Display().c_str(), &why)) << why;
    view.emplace(server->Display());
    ASSERT_TRUE(view->Connected());
  }
  void TearDown() override { CloseDisplay(); }

  // The log viewer's window, with its files in the sandbox.
  logview::TZVLogFolders ViewerFolders() const {
    const fs::path folder = sandbox.Root() / "viewer";
    fs::create_directories(folder);
    return {folder.string(), folder.string()};
  }

  void WriteProtSettings(const std::string& body) {
    std::ofstream((sandbox.Root() / "common" / "Zelvo4Prot.ini").string()) << "[Zelvo4Prot]\n" << body;
  }

  // Waits until the list area of the window shows at least (or, with
  // fewer, at most) that many dark pixels.
  bool WaitForDarkPixels(unsigned long window, const xtest::Rect& area, int count, bool fewer = false) {
    return PumpUntil([&] {
      const int dark = view->Grab(window).DarkPixels(area);
      return fewer ? dark >= 0 && dark <= count : dark >= count;
    });
  }

  testsupport::WindowSandbox sandbox;
  static inline std::optional<xtest::XServer> server;
  std::optional<xtest::XView> view;
};

TEST_F(DrawnWindows, ShowTheirCaptionsPlacementAndLines) {
  WriteProtSettings("WindowX=10\nWindowY=20\nWindowWidth=400\nWindowHeight=300\n");
  TProt prot;
  prot.LoadFormSettings("");
  prot.SetCaption("Zelvo Protokoll - 1");
  for (int i = 0; i < 40; ++i) prot.Add("12:00:00." + std::to_string(100 + i) + " MoveAbs 1 " + std::to_string(i));
  prot.Show();
  prot.BringToFront();
  TCmdListForm cmd;
  for (int i = 0; i < 6; ++i) cmd.Add("ZVX_GetPos -> 0 (" + std::to_string(i) + ")");
  cmd.Show();

  ASSERT_TRUE(PumpUntil([&] {
    return view->WindowsTitled("Zelvo Protokoll - 1").size() == 1 && view->WindowsTitled("Befehlsliste").size() == 1;
  }));
  const unsigned long protWindow = fltk::XWindowOfForTest(prot);
  const unsigned long cmdWindow = fltk::XWindowOfForTest(cmd);
  EXPECT_EQ(view->WindowsTitled("Zelvo Protokoll - 1").at(0), protWindow);
  EXPECT_EQ(view->Title(cmdWindow), "Zelvo API Befehlsliste");
  const xtest::Rect placed = view->Geometry(protWindow);
  EXPECT_EQ(placed.x, 10);
  EXPECT_EQ(placed.y, 20);
  EXPECT_EQ(placed.width, 400);
  EXPECT_EQ(placed.height, 300);
  EXPECT_EQ(fltk::ShownLinesForTest(prot), 40);
  EXPECT_EQ(fltk::ShownLinesForTest(cmd), 6);

  // Text in both lists (the list of the protocol window begins under its
  // tool bar, the command list above its button panel).
  const xtest::Rect protList{4, 28, 360, 260};
  const xtest::Rect cmdList{4, 4, 180, 340};
  EXPECT_TRUE(WaitForDarkPixels(protWindow, protList, 2000));
  EXPECT_TRUE(WaitForDarkPixels(cmdWindow, cmdList, 600));
  EXPECT_TRUE(xtest::WritePng(OutputFile("drawn-windows.png"), view->GrabScreen()));

  prot.btn_ClearClick();
  EXPECT_TRUE(WaitForDarkPixels(protWindow, protList, 10, true));
  EXPECT_EQ(fltk::ShownLinesForTest(prot), 0);

  prot.Hide();
  EXPECT_TRUE(PumpUntil([&] { return view->WindowsTitled("Zelvo Protokoll").empty(); }));
}

TEST_F(DrawnWindows, UserActionsReachTheWidgets) {
  TCmdListForm cmd;
  for (int i = 0; i < 3; ++i) cmd.Add("line " + std::to_string(i));
  cmd.Show();
  ASSERT_TRUE(PumpUntil([&] { return view->WindowsTitled("Befehlsliste").size() == 1; }));
  const unsigned long window = fltk::XWindowOfForTest(cmd);

  // "Alles löschen" sits in the panel under the list.
  Click(server->Display(), window, 18 + 80, 413 - 55 + 4 + 10);
  EXPECT_TRUE(PumpUntil([&] { return cmd.lbx_Protokoll.Count() == 0; }));

  CloseBox(server->Display(), window);
  EXPECT_TRUE(PumpUntil([&] { return !cmd.Visible(); }));
  EXPECT_TRUE(PumpUntil([&] { return view->WindowsTitled("Befehlsliste").empty(); }));
}

TEST_F(DrawnWindows, PlacementTheUserChoseIsSaved) {
  TProt prot;
  prot.LoadFormSettings("");
  prot.Show();
  ASSERT_TRUE(PumpUntil([&] { return view->WindowsTitled("Zelvo Protokoll").size() == 1; }));
  const unsigned long window = fltk::XWindowOfForTest(prot);

  view->MoveResize(window, {50, 60, 350, 320});
  ASSERT_TRUE(PumpUntil([&] { return prot.Left() == 50 && prot.Top() == 60 && prot.Width() == 350; }));
  EXPECT_EQ(prot.Height(), 320);
  prot.SaveParam();
  std::ifstream in((sandbox.Root() / "common" / "Zelvo4Prot.ini").string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line : {"WindowX=50", "WindowY=60", "WindowWidth=350", "WindowHeight=320"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
}

// A list window as its owner fills it: the form, its list, and how a line
// arrives.
struct ListWindow {
  const char* name;
  Form& form;
  ListBox& list;
  std::function<void(const std::string&)> add;
};

TEST_F(DrawnWindows, EveryListShowsItsNewestLineInFull) {
  // Beside the viewer, which stands at 0,0.
  WriteProtSettings("WindowX=330\nWindowY=20\nWindowWidth=400\nWindowHeight=300\n");
  TProt prot;
  prot.LoadFormSettings("");
  TCmdListForm cmd;
  logview::TZVLogForm viewer(ViewerFolders());
  const ListWindow windows[] = {
      {"protocol", prot, prot.lbx_Protokoll, [&](const std::string& t) { prot.Add(t); }},
      {"command list", cmd, cmd.lbx_Protokoll, [&](const std::string& t) { cmd.Add(t); }},
      {"log viewer", viewer, viewer.LogListBox, [&](const std::string& t) { viewer.WMCopyData(t); }},
  };
  for (const ListWindow& w : windows) w.form.Show();
  ASSERT_TRUE(PumpUntil([&] {
    return std::all_of(std::begin(windows), std::end(windows),
                       [](const ListWindow& w) { return fltk::XWindowOfForTest(w.form) != 0; });
  }));

  // From the first line on, past the point where the list is full.
  for (int n = 1; n <= 40; ++n) {
    for (const ListWindow& w : windows) {
      w.add("line " + std::to_string(n));
      ASSERT_TRUE(PumpUntil([&] { return fltk::FullyShownLinesForTest(w.form).second == n; }))
          << w.name << ": line " << n << " is not shown in full; the last one shown in full is "
          << fltk::FullyShownLinesForTest(w.form).second;
    }
  }
  // A line far wider than the list brings the horizontal scroll bar, which
  // takes a row; the line is drawn cut, but drawn, and in sight.
  const std::string wide(10000, 'W');
  for (const ListWindow& w : windows) {
    w.add(wide);
    ASSERT_TRUE(PumpUntil([&] { return fltk::FullyShownLinesForTest(w.form).second == 41; })) << w.name;
    EXPECT_EQ(w.list.Lines().back().size() - w.list.Lines().back().find('W'), wide.size()) << w.name;
  }
  // On the screen: the wide line's letters right of where the short lines
  // end, in the viewer's list above its horizontal scroll bar.
  const unsigned long viewerWindow = fltk::XWindowOfForTest(viewer);
  const int listBottom = view->Geometry(viewerWindow).height - 20;
  EXPECT_TRUE(WaitForDarkPixels(viewerWindow, {170, 30, 110, listBottom - 30}, 100));
  EXPECT_TRUE(xtest::WritePng(OutputFile("newest-lines.png"), view->GrabScreen()));
}

// A list whose oldest lines went for their bytes is drawn afresh, also when
// as many lines came back before the next drawing.
TEST_F(DrawnWindows, AListThatLostItsOldestLinesShowsWhatItHolds) {
  TProt prot;
  prot.LoadFormSettings("");
  prot.Show();
  ASSERT_TRUE(PumpUntil([&] { return fltk::XWindowOfForTest(prot) != 0; }));
  const std::string megabyte(size_t{1} << 20, 'M');
  for (int i = 0; i < 4; ++i) prot.Add(std::to_string(i) + megabyte);
  ASSERT_TRUE(PumpUntil([&] { return fltk::ShownLinesForTest(prot) == 4; }));
  for (int i = 4; i < 12; ++i) prot.Add(std::to_string(i) + megabyte);
  ASSERT_GE(prot.lbx_Protokoll.Count(), 4);
  const auto starts = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(l.substr(0, 12));
    return out;
  };
  EXPECT_TRUE(PumpUntil([&] { return starts(fltk::ShownRowsForTest(prot)) == starts(prot.lbx_Protokoll.Lines()); }))
      << testing::PrintToString(starts(fltk::ShownRowsForTest(prot)));
  EXPECT_EQ(prot.lbx_Protokoll.Lines().front().rfind("[", 0), 0u);
}

TEST_F(DrawnWindows, ButtonLabelsFitTheirButtons) {
  TProt prot;
  prot.LoadFormSettings("");
  TCmdListForm cmd;
  logview::TZVLogForm viewer(ViewerFolders());
  const Form* forms[] = {&prot, &cmd, &viewer};
  for (Form* f : {static_cast<Form*>(&prot), static_cast<Form*>(&cmd), static_cast<Form*>(&viewer)}) f->Show();
  ASSERT_TRUE(PumpUntil([&] {
    return std::all_of(std::begin(forms), std::end(forms), [](const Form* f) { return fltk::XWindowOfForTest(*f) != 0; });
  }));
  for (const Form* f : forms) EXPECT_EQ(fltk::ClippedLabelsForTest(*f), std::vector<std::string>{}) << f->Caption();
}

// Settings may put a window at the screen's corner or partly off it (a
// second screen that is gone); the window stands there, and what the toolkit
// would have made of it is not saved as the user's choice.
TEST_F(DrawnWindows, APlacementAtOrBeyondTheScreensCornerHolds) {
  for (const xtest::Rect at : {xtest::Rect{0, 0, 400, 300}, xtest::Rect{-40, -25, 400, 300}}) {
    WriteProtSettings("WindowX=" + std::to_string(at.x) + "\nWindowY=" + std::to_string(at.y) +
                      "\nWindowWidth=400\nWindowHeight=300\n");
    TProt prot;
    prot.LoadFormSettings("");
    prot.Show();
    ASSERT_TRUE(PumpUntil([&] { return view->WindowsTitled("Zelvo Protokoll").size() == 1; }));
    const unsigned long window = fltk::XWindowOfForTest(prot);
    EXPECT_TRUE(PumpUntil([&] {
      const xtest::Rect g = view->Geometry(window);
      return g.x == at.x && g.y == at.y;
    })) << "at " << at.x << "," << at.y << " the window stands at " << view->Geometry(window).x << ","
        << view->Geometry(window).y;
    EXPECT_EQ(prot.Left(), at.x);
    EXPECT_EQ(prot.Top(), at.y);
    prot.Hide();
    ASSERT_TRUE(PumpUntil([&] { return view->WindowsTitled("Zelvo Protokoll").empty(); }));
  }
}

// The test plays the window manager: it iconifies the viewer's window when
// asked to.  "_hide" and the close box minimise the viewer, "_show" brings
// it back; it never ends on either.
TEST_F(DrawnWindows, TheViewerMinimisesAndComesBackOnShow) {
  logview::TZVLogForm viewer(ViewerFolders());
  viewer.Show();
  ASSERT_TRUE(PumpUntil([&] { return view->WindowsTitled("ZVLogView").size() == 1; }));
  const unsigned long window = fltk::XWindowOfForTest(viewer);
  view->WatchRoot();
  const std::pair<const char*, std::function<void()>> minimisers[] = {
      {"_hide", [&] { viewer.WMCopyData("_hide"); }},
      {"close box", [&] { CloseBox(server->Display(), window); }},
  };
  for (const auto& [name, minimise] : minimisers) {
    minimise();
    EXPECT_TRUE(PumpUntil([&] { return view->IconifyIfAsked(window); })) << name << ": no request to iconify";
    EXPECT_TRUE(PumpUntil([&] { return view->WindowsTitled("ZVLogView").empty(); })) << name;
    EXPECT_TRUE(viewer.Minimized()) << name;
    EXPECT_TRUE(viewer.Visible()) << name;
    EXPECT_FALSE(viewer.Terminated()) << name;
    EXPECT_EQ(fltk::XWindowOfForTest(viewer), window) << name << ": the window was made anew";

    viewer.WMCopyData("_show");
    EXPECT_TRUE(PumpUntil([&] { return view->WindowsTitled("ZVLogView").size() == 1; })) << name;
    EXPECT_FALSE(viewer.Minimized()) << name;
  }
}

// A thread of the test's own plays the user of a dialog that the window
// layer's thread waits in.
class DialogUser {
 public:
  DialogUser(const std::string& display, const std::string& title, std::function<void(unsigned long)> act)
      : thread_([=, this] {
          xtest::XView view(display);
          auto windows = view.WaitForWindows(title, 1);
          found_ = !windows.empty();
          if (found_) act(windows.back());
        }) {}
  ~DialogUser() { thread_.join(); }

 private:
  std::atomic<bool> found_{false};
  std::thread thread_;
};

TEST_F(DrawnWindows, QuestionsAreAnsweredByTheUserAndTheCloseBoxIsNo) {
  const char* program = program_invocation_short_name;
  {
    DialogUser user(server->Display(), program,
                    [&](unsigned long w) { Click(server->Display(), w, 250 + 40, 115 + 12); });
    EXPECT_TRUE(AskConfirmation({"Shutdown ZVLogView?", ConfirmButtons::OkCancel}));
  }
  // The next question has the same title: its user must not find this one's
  // window while it is still being taken down.
  EXPECT_TRUE(PumpUntil([&] { return view->WindowsTitled(program).empty(); }));
  {
    DialogUser user(server->Display(), program, [&](unsigned long w) { CloseBox(server->Display(), w); });
    EXPECT_FALSE(AskConfirmation({"Overwrite existing file /tmp/x.log?\rOtherwise ...", ConfirmButtons::YesNo}));
  }
  {
    DialogUser user(server->Display(), "Save log list", [&](unsigned long w) { CloseBox(server->Display(), w); });
    EXPECT_EQ(CurrentBackend().RunSaveDialog({"Save log list", "Zelvo4Prot.log", "ZVLog list (*.log)|*.log", "log"}),
              std::nullopt);
  }
}

TEST_F(DrawnWindows, MessagesAreNoticesThatHoldNobody) {
  ShowMessage("Cannot create file \"/x/y\".");
  ProcessEvents(100);  // returns: nobody waits for the user
  auto notices = view->WaitForWindows(program_invocation_short_name, 1);
  ASSERT_EQ(notices.size(), 1u);
  Click(server->Display(), notices[0], 330 + 40, 125 + 12);  // OK
  EXPECT_TRUE(PumpUntil([&] { return view->WindowsTitled(program_invocation_short_name).empty(); }));
}

TEST_F(DrawnWindows, ALostDisplayLeavesTheProcessRunningHeadless) {
  TProt prot;
  prot.LoadFormSettings("");
  prot.Add("before");
  prot.Show();
  ASSERT_TRUE(PumpUntil([&] { return fltk::XWindowOfForTest(prot) != 0; }));

  view.reset();  // the test's own connection ends while the server runs
  server->Kill();
  ASSERT_TRUE(PumpUntil([] { return fltk::Lost(); }));
  EXPECT_FALSE(DisplayOpenHere());
  // The window goes on in memory.
  prot.Add("after");
  prot.Hide();
  prot.Show();
  EXPECT_EQ(prot.lbx_Protokoll.Count(), 2);
  EXPECT_EQ(CurrentBackend().RunSaveDialog({"t", "prot.txt", "*.txt|*.txt", "txt"}), std::nullopt);
  EXPECT_FALSE(AskConfirmation({"Shutdown ZVLogView?", ConfirmButtons::OkCancel}));
  ProcessEvents(100);

  CloseDisplay();
  EXPECT_EQ(&CurrentBackend(), &DefaultHeadless());
  std::string why;
  EXPECT_FALSE(OpenDisplay(server->Display().c_str(), &why));
  EXPECT_NE(why.find("lost"), std::string::npos) << why;
}

TEST(SaveDialogFilter, BecomesTheToolkitsPattern) {
  EXPECT_EQ(fltk::SaveFilterPatternForTest("*.txt|*.txt"), "*.txt (*.txt)");
  EXPECT_EQ(fltk::SaveFilterPatternForTest("ZVLog list (*.log)|*.log"), "ZVLog list (*.log)");
  EXPECT_EQ(fltk::SaveFilterPatternForTest("Text|*.txt;*.log|All|*"), "Text ({*.txt,*.log})\tAll (*)");
  EXPECT_EQ(fltk::SaveFilterPatternForTest(""), "");
}

}  // namespace
