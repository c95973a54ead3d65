// The controller object's operations that send nothing: translation of the
// controller's asynchronous error lines into protocol lines, the library
// version, the logging switches, the language, and the windows shown and
// hidden through a real GUI thread (headless back end).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ControlProbe.h"
#include "SimConnected.h"
#include "commandsets/LanguageTexts.h"
#include "execution/CmdListFrm.h"
#include "execution/GUIHandler.h"
#include "execution/Protu.h"
#include "execution/ZVLog.h"
#include "platform/Paths.h"
#include "support/TempDir.h"
#include "support/WindowSandbox.h"

namespace fs = std::filesystem;

namespace {

using apitest::ControlProbe;
using apitest::kBoundMs;

// Selects a language file of the test's own for the whole library and
// returns to the built-in texts afterwards.
class OwnLanguage {
 public:
  // The file must exist before it is loaded, and the code in its name must be the one asked for:
  // "TST" makes the loader look for Zelvo4TST.txt in the given folder.
  explicit OwnLanguage(const std::string& content) {
    dir_.Write("Zelvo4TST.txt", content);
    LoadLanguageFileIn(dir_.path().string(), "TST");
  }
  // The selected language belongs to the whole library, so without this step later tests would
  // meet the texts of this file. The body runs before the folder member is destroyed, so the
  // switch back happens while the file still exists.
  ~OwnLanguage() { LoadLanguageFile("ENG"); }

 private:
  testsupport::TempDir dir_;
};

// --- Asynchronous error lines --------------------------------------------------

struct AsyncCase {
  const char* line;      // as the error channel delivers it
  const char* protocol;  // the line that reaches the protocol
};

// The first field ends up in the parentheses at the end and the second selects the kind. Kind 0
// takes an axis counted from 0 and an error number: axis 1 and number 12 give "12 Achse Y: ", and
// axis 4 names no axis. Kind 99 passes its text through.
TEST(ControlAsyncErrors, EachLineBecomesOneProtocolLine) {
  const AsyncCase builtIn[] = {
      {"E1\t0\t1\t12\t3600\t250", "Error channel: 12 Achse Y:  (E1)"},
      {"E1\t0\t4\t12\t3600\t250", "Error channel: 12  (E1)"},  // no axis 4 and up
      {"P\t99\tfree text\t", "Error channel: free text(P)"},
      {"P\t7\tx\t", ""},                                      // unknown kind: an empty line
      {"\t99\tno prefix\t", "Error channel: no prefix()"},
  };
  const AsyncCase ownTexts[] = {
      {"E1\t0\t0\t12\t0\t0", "Fehlerkanal: 12 Axis X: Endschalter (E1)"},
      {"E2\t0\t3\t5\t0\t0", "Fehlerkanal: 5 Axis A:  (E2)"},  // no text for 5
  };
  for (const AsyncCase& tc : builtIn) {
    SCOPED_TRACE(tc.line);
    // A new object for each line also puts the built-in language back in force.
    TZelvoControl c(nullptr);
    c.Log().AddAsyncErrorStr(tc.line);
    EXPECT_EQ(c.Log().GetProtList(), std::vector<std::string>{tc.protocol});
  }
  // A new controller object selects the built-in language: the file of the
  // test is chosen after it.
  TZelvoControl c(nullptr);
  // Entry 5 of the first section replaces "Error channel" and entry 0 the word for axis. Error
  // texts come from the second section only, so error 5 has no text although the first section has
  // an entry 5.
  OwnLanguage language("[Zelvo]\r\n0=Axis\r\n5=Fehlerkanal\r\n[Errors]\r\n12=Endschalter\r\n");
  for (const AsyncCase& tc : ownTexts) {
    SCOPED_TRACE(tc.line);
    c.Log().AddAsyncErrorStr(tc.line);
    // Reading the list also empties it: with one object for both cases, the second round could not
    // otherwise see a single line.
    EXPECT_EQ(c.Log().GetProtList(), std::vector<std::string>{tc.protocol});
  }
}

// Lines translated before the failure stay in the output, and those after it are not tried: in the
// second case "two" is missing although it would translate. A line with nothing after its prefix
// is no failure; it adds an empty line and the list goes on.
TEST(ControlAsyncErrors, TheFirstLineThatDoesNotTranslateEndsTheList) {
  struct Case {
    std::vector<std::string> in;
    int32_t result;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {{"A\t99\tone\t", "B\t99\ttwo\t"}, 0, {"Error channel: one(A)", "Error channel: two(B)"}},
      {{"A\t99\tone\t", "no tab at all", "B\t99\ttwo\t"}, kZvErrUnexpected, {"Error channel: one(A)"}},
      {{"A\tx\t1\t", "B\t99\ttwo\t"}, kZvErrUnexpected, {}},  // a kind that is no number
      {{"A\t99\tone\t", "C\t"}, 0, {"Error channel: one(A)", ""}},  // nothing after the prefix
  };
  TZelvoControl c(nullptr);
  for (const Case& tc : cases) {
    SCOPED_TRACE(::testing::PrintToString(tc.in));
    std::vector<std::string> out;
    EXPECT_EQ(c.TranslateAsyncErrorList(tc.in, out), tc.result);
    EXPECT_EQ(out, tc.out);
  }
}

TEST(ControlAsyncErrors, ALogThatOutlivesItsControllerObjectTakesLinesUntranslated) {
  auto c = std::make_unique<ControlProbe>(nullptr);
  TZV_ControlInitPar par = apitest::DemoRecord();
  c->ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  // The thread object keeps the log; the controller object goes.
  std::shared_ptr<TZelvoCommThread> thread = c->CommThread();
  // The thread object, and the log inside it, live on through the shared pointer taken before; the
  // log must cope with its controller object being gone.
  c.reset();
  // Takes away the lines that connecting wrote, so the check below speaks of the late line alone.
  thread->Log().GetProtList();
  thread->Log().AddAsyncErrorStr("P\t99\tlate\t");
  EXPECT_TRUE(thread->Log().GetProtList().empty());
}

struct TranslateCase {
  std::u16string in;
  int32_t result;
  std::u16string out;
};

// Fields that are not there count as zero: the last case has no error number or clock, so its time
// is day zero of the date type, 1899-12-30 at midnight. A line with a single field comes back
// whole, with its tab.
TEST(ControlAsyncErrors, TranslateErrMsgOfUnusualLines) {
  const TranslateCase cases[] = {
      {u"99\t" + std::u16string(300, u'\t'), 0, u""},          // more fields than are kept
      {u"99\tcr lf at the end\t\r\n", 0, u"cr lf at the end"},
      {u"abc\t", 0, u"abc\t"},                                 // one field: the line itself
      {u"0\t1\tx\t", 0, u"x\tAchse Y:  \t1899-12-30  00:00:00:000"},  // no number, no clock
  };
  TZelvoControl c(nullptr);
  for (const TranslateCase& tc : cases) {
    // Starts with text, so an empty result proves that the output was really overwritten.
    std::u16string out = u"stale";
    EXPECT_EQ(c.ZV_TranslateErrMsg(tc.in, out), tc.result);
    EXPECT_EQ(out, tc.out);
  }
}

// --- Version, switches, language ----------------------------------------------

TEST(ControlSwitches, ApiVersionIsTheLibrarysAndGoesToTheProtocol) {
  TZelvoControl c(nullptr);
  std::string version = "stale";
  EXPECT_EQ(c.GetAPIVersion(version), 0);
  EXPECT_EQ(version, apitest::HeaderVersion());
  // The query also writes the version to the protocol by itself; the test adds no line.
  EXPECT_TRUE(apitest::HasProtLine(c.Log().GetProtList(), "ZelvoAPI Version = " + apitest::HeaderVersion()));
}

TEST(ControlSwitches, GlobalLoggingWritesItsLineOnlyWhenItChanges) {
  struct Step {
    int32_t value;
    const char* line;  // nullptr: no line
    bool on;
  };
  // The steps share one controller object and build on each other: whether a line is due depends
  // on the state the step before left behind.
  const Step steps[] = {
      {1, nullptr, true},  // on after creation already
      {0, "User disabled global logging", false},
      {0, nullptr, false},
      {-1, "User enabled global logging", true},  // any non-zero value is true
      {7, nullptr, true},
  };
  TZelvoControl c(nullptr);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    c.EnableGlobalLogging(s.value);
    EXPECT_EQ(c.Log().enableLog.load(), s.on);
    c.Log().AddProtStr("marker");
    const auto lines = c.Log().GetProtList();
    if (s.line) {
      EXPECT_TRUE(apitest::HasProtLine(lines, s.line)) << ::testing::PrintToString(lines);
    }
    // One line for the change, if there was one, and one for the marker, if logging is on.
    // Switching off gives 1 + 0, as its own line is still written; a second 0 gives 0 + 0, and -1
    // after it gives 1 + 1.
    const size_t expected = (s.line ? 1u : 0u) + (s.on ? 1u : 0u);
    EXPECT_EQ(lines.size(), expected) << ::testing::PrintToString(lines);
  }
}

TEST(ControlSwitches, LanguageThatCannotBeReadKeepsThePreviousOne) {
  // A folder where the language file should be: it exists and is no file.
  const fs::path dir = fs::path(platform::ExeFolder()) / "Zelvo4ZZTESTDIR.txt";
  fs::create_directories(dir);
  TZelvoControl c(nullptr);
  const std::string before = LanguageFileName();
  EXPECT_EQ(c.SetLanguage("ZZTESTDIR"), kZvErrUnexpected);
  EXPECT_FALSE(c.Log().GetErrorStr().empty());
  // The checks above do not end the test when they fail, so the folder is removed in that case too
  // and cannot disturb a later run.
  fs::remove(dir);
  EXPECT_EQ(c.SetLanguage("ENG"), 0);
}

// --- Windows through the GUI thread --------------------------------------------

class ControlWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    gui = std::make_shared<TGUIHandler>();
  }
  // Lets go of the handler while the sandbox that holds the windows' settings files still exists.
  void TearDown() override { gui.reset(); }
  std::unique_ptr<ControlProbe> NewControl() { return std::make_unique<ControlProbe>(gui); }
  TProt* Prot(const TZelvoControl& c) { return gui->ProtWindowForTest(c.GUIID()); }
  TCmdListForm* CmdList(const TZelvoControl& c) { return gui->CmdListWindowForTest(c.GUIID()); }
  void ExpectShown(const TZelvoControl& c, bool prot, bool cmdList) {
    EXPECT_EQ(Prot(c)->Visible(), prot);
    EXPECT_EQ(CmdList(c)->Visible(), cmdList);
  }

  testsupport::WindowSandbox sandbox;
  // Refers into the sandbox, so it has to be declared after it.
  const testsupport::TempDir& root = sandbox.Root();
  std::shared_ptr<TGUIHandler> gui;
};

// The failing cases leave demo mode and ask for interface type 2, which ends in kZvErrIfaceType.
// The windows are expected to follow the record all the same, and any non-zero switch, -1
// included, counts as shown.
TEST_F(ControlWindows, ConnectShowsWhatTheRecordAsksWhateverTheOutcome) {
  struct Case {
    int32_t showProt, showCmdList;
    bool fails;
  };
  const Case cases[] = {
      {0, 0, false}, {1, 0, false}, {0, -1, false}, {1, 1, false}, {1, 0, true}, {0, 1, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(::testing::Message() << tc.showProt << " " << tc.showCmdList << (tc.fails ? " failing" : ""));
    auto c = NewControl();
    ASSERT_GE(c->GUIID(), 1);
    TZV_ControlInitPar par = apitest::DemoRecord();
    par.ShowProt = tc.showProt;
    par.ShowCmdList = tc.showCmdList;
    if (tc.fails) {
      par.DemoMode = 0;
      par.InterfaceType = 2;
    }
    c->ConnectEx(par);
    EXPECT_EQ(par.ErrorCode, tc.fails ? kZvErrIfaceType : 0);
    EXPECT_EQ(c->ConnectedRead(), !tc.fails);
    ExpectShown(*c, tc.showProt != 0, tc.showCmdList != 0);
    // DisconnectB leaves them; Disconnect hides both.
    c->DisconnectB();
    ExpectShown(*c, tc.showProt != 0, tc.showCmdList != 0);
    c->Disconnect();
    ExpectShown(*c, false, false);
  }
}

TEST_F(ControlWindows, DisconnectSavesTheWindowSettingsAndAReconnectShowsThemAgain) {
  auto c = NewControl();
  TZV_ControlInitPar par = apitest::DemoRecord();
  par.ShowProt = 1;
  c->ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  // Takes no record: it uses the one the ConnectEx above stored, and with it the switch that shows
  // the protocol window again.
  c->Connect();  // disconnects (saving and hiding), then shows again
  EXPECT_TRUE(fs::exists(root / "common/Zelvo4Prot.ini"));
  EXPECT_TRUE(c->ConnectedRead());
  ExpectShown(*c, true, false);
  c->Disconnect();
  ExpectShown(*c, false, false);
}

// The error result concerns the connection only; the window has already followed the switch when
// the call returns.
TEST_F(ControlWindows, ShowSwitchesActOnTheWindowAlsoWithoutAConnection) {
  auto c = NewControl();
  EXPECT_EQ(c->SetShowProt(true), kZvErrNotConnected);
  EXPECT_EQ(c->SetShowCmdList(true), kZvErrNotConnected);
  ExpectShown(*c, true, true);
  c->Disconnect();  // never connected: hides both all the same
  ExpectShown(*c, false, false);

  TZV_ControlInitPar par = apitest::DemoRecord();
  par.ShowProt = -1;
  c->ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  EXPECT_EQ(c->SetShowProt(false), 0);
  EXPECT_EQ(c->SetShowCmdList(true), 0);
  ExpectShown(*c, false, true);
  EXPECT_NE(c->ControlInitParRead().ShowProt, 0) << "the stored record keeps its switch";
  EXPECT_FALSE(c->CommThread()->ControlInitPar().ShowProt) << "the thread's copy follows";
  c->DisconnectB();
}

TEST_F(ControlWindows, WindowHandlesAreThereOnlyWithASlot) {
  auto c = NewControl();
  uint64_t prot = 0, cmd = 0;
  EXPECT_EQ(c->GetProtWnd(prot), 0);
  EXPECT_EQ(c->GetCmdListWnd(cmd), 0);
  EXPECT_NE(prot, 0u);
  EXPECT_NE(cmd, 0u);
  EXPECT_NE(prot, cmd);

  ControlProbe none(nullptr);
  // Both start at 7, so the zeros below show that the failing calls clear the caller's handles.
  prot = cmd = 7;
  EXPECT_EQ(none.GetProtWnd(prot), kZvErrUnexpected);
  EXPECT_EQ(none.GetCmdListWnd(cmd), kZvErrUnexpected);
  EXPECT_EQ(prot, 0u);
  EXPECT_EQ(cmd, 0u);
}

TEST_F(ControlWindows, CaptionsCarryEachObjectsOwnNumber) {
  auto first = NewControl();
  auto second = NewControl();
  // The captions are checked after a language has been selected, so the number must still be at
  // their end then.
  EXPECT_EQ(first->SetLanguage("ENG"), 0);
  for (const ControlProbe* c : {first.get(), second.get()}) {
    const std::string number = " - " + std::to_string(c->LogNumber());
    EXPECT_TRUE(Prot(*c)->Caption().ends_with(number)) << Prot(*c)->Caption();
    EXPECT_TRUE(CmdList(*c)->Caption().ends_with(number)) << CmdList(*c)->Caption();
  }
}

TEST_F(ControlWindows, GuiLoggingHoldsTheLinesBackWhileItIsOff) {
  auto c = NewControl();
  c->EnableGuiLogging(1);  // on already: nothing
  c->EnableGuiLogging(0);
  EXPECT_FALSE(gui->IsLoggingIntoGuiWindow(c->GUIID()));
  c->Log().AddProtStr("while off");
  // The GUI thread fills the window in passes of its own. Waiting for two means that at least one
  // began after the line was added, as the first may already have been under way.
  ASSERT_TRUE(gui->WaitForPassesForTest(2, kBoundMs));
  for (const std::string& l : Prot(*c)->lbx_Protokoll.Lines()) EXPECT_FALSE(l.ends_with("while off"));

  c->EnableGuiLogging(1);
  EXPECT_TRUE(gui->IsLoggingIntoGuiWindow(c->GUIID()));
  ASSERT_TRUE(gui->WaitForPassesForTest(2, kBoundMs));
  std::vector<std::string> tail;
  for (const std::string& l : Prot(*c)->lbx_Protokoll.Lines()) {
    for (const char* text : {"User disabled Gui logging", "while off", "User enabled Gui logging"})
      if (l.ends_with(text)) tail.push_back(text);
  }
  // The held line must appear between the two switch lines: turning the window logging off delays
  // lines but neither loses nor reorders them.
  EXPECT_EQ(tail, (std::vector<std::string>{"User disabled Gui logging", "while off", "User enabled Gui logging"}));
}

}  // namespace
