/*
 * Runs a real TGUIHandler over headless windows and checks how requests and log lines get from the
 * test's thread to the GUI thread. Requests take effect before they return unless their time limit
 * runs out, while log lines arrive with the GUI thread's passes, so tests wait for passes before
 * looking at a window. The later tests hold the GUI thread inside the host's procedure to check
 * the time limits for requests and for stopping. Folders, the admin override, the headless windows
 * and Hook are process-wide, so the fixture sets them up and puts them back around each test. A
 * controller must be removed before the handler is freed, or have its slot set to -1.
 */
#include "execution/GUIHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "commandsets/LanguageTexts.h"
#include "execution/CmdListFrm.h"
#include "execution/IsUserAdmin.h"
#include "execution/Protu.h"
#include "execution/ZVLog.h"
#include "interfaces/if_Ger.h"
#include "platform/Event.h"
#include "platform/ThreadId.h"
#include "platform/ui/Headless.h"
#include "support/TempDir.h"

namespace gui_handler_test {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Waits that should succeed get this limit, so a fault fails the test instead of blocking it.
constexpr uint32_t kBound = 10000;

// A controller object as the GUI thread sees it: a log behind a variable,
// registered at creation and removed before the log goes.
struct FakeController {
  // The handler is given the address of logVar, not the log itself, so this object must stay where
  // it is while registered. The initializer of logVar reads log, which therefore has to be
  // declared first.
  FakeController(TGUIHandler& gui, int n) : gui(gui), log(std::make_unique<TZVLog>(n)), logVar(log.get()) {
    slot = gui.Add(&logVar);
  }
  // The body runs before the members are destroyed, so the slot is given up while the log still
  // exists.
  ~FakeController() { Remove(); }
  // A second call does nothing, and neither does a call after a refused registration, because both
  // leave slot at -1. Tests that free the handler first set slot to -1 themselves, which keeps the
  // destructor from calling into it.
  void Remove() {
    if (slot > 0) gui.Remove(slot);
    slot = -1;
  }
  TGUIHandler& gui;
  std::unique_ptr<TZVLog> log;
  TZVLog* logVar;
  int slot = -1;
};

// The host's process-messages procedure, which the GUI thread calls after
// every pass; tests make it post requests or hang.
struct Hook {
  // The test thread writes these flags while the GUI thread reads them, hence the atomics.
  static inline std::atomic<TGUIHandler*> handler{nullptr};
  static inline std::atomic<bool> postFromHook{false};
  static inline std::atomic<int> postedOnThread{0};
  // Never destroyed: a GUI thread given up on may still be inside the hook.
  static inline platform::Event& entered = *new platform::Event(platform::Event::Mode::ManualReset);
  static inline platform::Event& release = *new platform::Event(platform::Event::Mode::ManualReset);
  static inline platform::Event& left = *new platform::Event(platform::Event::Mode::ManualReset);
  static inline std::atomic<bool> hang{false};

  static void Procedure() {
    // The exchange clears the flag as it reads it, so the request is posted once although the
    // procedure runs after every pass.
    if (postFromHook.exchange(false)) {
      postedOnThread = platform::CurrentThreadId();
      handler.load()->ShowCommandList(1, true);
    }
    if (hang.load()) {
      entered.Set();
      // The event is manual-reset and stays set once released, so later passes go straight through
      // even if hang is still true.
      release.Wait(kBound);
      left.Set();
    }
  }
};

class GuiHandler : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "common");
    fs::create_directories(root / "host");
    SetProtFoldersForTest((root / "common").string(), (root / "host").string());
    SetIsUserAdminForTest(true);
    platform::ui::DefaultHeadless().ResetForTest();
    // The events are static and keep their state from the test before, so they are cleared before
    // a new GUI thread can meet them.
    Hook::entered.Reset();
    Hook::release.Reset();
    Hook::left.Reset();
    // Created last, so that the folders, the admin override and the emptied window list are in
    // place before the handler runs.
    gui = std::make_unique<TGUIHandler>();
  }
  void TearDown() override {
    // Must come before the handler is freed: a GUI thread still held in the hook would make the
    // stop wait out its time limit.
    Hook::release.Set();
    gui.reset();
    ProcessMessagesProc = nullptr;
    Hook::hang = false;
    SetProtFoldersForTest(std::nullopt, std::nullopt);
    SetIsUserAdminForTest(std::nullopt);
  }
  // Lines reach the windows at the latest in the second pass from now.
  void AwaitCopy() { ASSERT_TRUE(gui->WaitForPassesForTest(2, kBound)); }
  // Makes the GUI thread hang in the host's procedure.
  void HangGuiThread() {
    // Set before the procedure is installed, so its first call already hangs. Once entered is
    // signalled, the GUI thread is known to be inside the hook and carries out no requests.
    Hook::hang = true;
    ProcessMessagesProc = &Hook::Procedure;
    ASSERT_TRUE(Hook::entered.Wait(kBound));
  }

  TempDir root;
  std::unique_ptr<TGUIHandler> gui;
};

TEST_F(GuiHandler, EveryOneOf32ControllersGetsASlotAndThe33rdNone) {
  std::vector<std::unique_ptr<FakeController>> controllers;
  for (int i = 1; i <= 32; ++i) {
    controllers.push_back(std::make_unique<FakeController>(*gui, i));
    EXPECT_EQ(controllers.back()->slot, i);
  }
  // The temporary is refused a slot, so its destructor has nothing to remove.
  EXPECT_EQ(FakeController(*gui, 33).slot, -1);
  // Slots count from 1, so the controller at index 2 holds slot 3. It is the only free one
  // afterwards, and the next registration has to get it.
  controllers[2]->Remove();
  EXPECT_EQ(gui->ProtWindowForTest(3), nullptr);
  FakeController again(*gui, 34);
  EXPECT_EQ(again.slot, 3);
  ASSERT_NE(gui->ProtWindowForTest(3), nullptr);
  EXPECT_FALSE(gui->ProtWindowForTest(3)->Visible());
  EXPECT_FALSE(gui->CmdListWindowForTest(3)->Visible());
}

TEST_F(GuiHandler, LinesOfSeveralLogsReachTheirOwnWindowsInOrder) {
  FakeController a(*gui, 1), b(*gui, 2);
  const int slotA = a.slot;
  const int slotB = b.slot;
  // Two writers per log, as command thread and host thread write at once.
  auto writer = [](TZVLog* log, const char* tag) {
    // Each thread feeds one log and alternates between its two lists. The protocol window of the
    // first log must end up with a0 to a499 and its command list with acmd0 to acmd499, neither
    // mixed nor reordered.
    for (int i = 0; i < 500; ++i) {
      log->AddErrorStr(std::string(tag) + std::to_string(i));
      log->AddCmdStr(std::string(tag) + "cmd" + std::to_string(i));
    }
  };
  std::thread wa(writer, a.log.get(), "a"), wb(writer, b.log.get(), "b");
  wa.join();
  wb.join();
  AwaitCopy();
  auto expect = [](const platform::ui::ListBox& list, const std::string& prefix) {
    // A wrong count leaves the lambda here, so the loop cannot index past the end of the list.
    ASSERT_EQ(list.Count(), 500);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(list.Lines()[static_cast<size_t>(i)], prefix + std::to_string(i));
  };
  expect(gui->ProtWindowForTest(slotA)->lbx_Protokoll, "a");
  expect(gui->ProtWindowForTest(slotB)->lbx_Protokoll, "b");
  expect(gui->CmdListWindowForTest(slotA)->lbx_Protokoll, "acmd");
  expect(gui->CmdListWindowForTest(slotB)->lbx_Protokoll, "bcmd");
  // The copy takes the lines out of the log instead of duplicating them.
  EXPECT_TRUE(a.log->GetProtList().empty());
}

TEST_F(GuiHandler, SlotWithLoggingOffKeepsItsLinesPendingInTheLog) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  gui->LoggingIntoGuiWindow(slot, false);
  EXPECT_FALSE(gui->IsLoggingIntoGuiWindow(slot));
  a.log->AddErrorStr("held");
  // The zero count below means something only after the GUI thread has had its chance to copy.
  AwaitCopy();
  EXPECT_EQ(gui->ProtWindowForTest(slot)->lbx_Protokoll.Count(), 0);
  gui->LoggingIntoGuiWindow(slot, true);
  AwaitCopy();
  EXPECT_EQ(gui->ProtWindowForTest(slot)->lbx_Protokoll.Lines(), std::vector<std::string>{"held"});
}

TEST_F(GuiHandler, LoggingFlagBelongsToTheSlot) {
  auto a = std::make_unique<FakeController>(*gui, 1);
  const int slot = a->slot;
  gui->LoggingIntoGuiWindow(slot, false);
  a.reset();
  FakeController b(*gui, 2);
  EXPECT_EQ(b.slot, slot);
  EXPECT_FALSE(gui->IsLoggingIntoGuiWindow(slot));
  // Numbers outside 1 to 32 have no flag of their own and read as on.
  EXPECT_TRUE(gui->IsLoggingIntoGuiWindow(0));
  EXPECT_TRUE(gui->IsLoggingIntoGuiWindow(33));
}

TEST_F(GuiHandler, ShowLoadsSettingsFromTheCommonFolderOnce) {
  root.Write("common/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nWindowX=40\r\n");
  root.Write("work/Zelvo4Prot.ini", "[Zelvo4Prot]\r\nWindowX=80\r\n");
  FakeController a(*gui, 1);
  const int slot = a.slot;
  gui->ShowProtocol(slot, true);
  TProt* prot = gui->ProtWindowForTest(slot);
  EXPECT_TRUE(prot->Visible());
  EXPECT_TRUE(prot->Initialized);
  EXPECT_EQ(prot->Left(), 40);
  // The settings were already loaded by the first show, so the 80 in this folder is not taken over
  // and the window stays at 40.
  gui->LoadParameter(slot, (root / "work").string());
  EXPECT_EQ(prot->Left(), 40);
  gui->ShowProtocol(slot, false);
  EXPECT_FALSE(prot->Visible());
}

TEST_F(GuiHandler, LoadParameterUsesTheWorkFolderAndSaveWritesThere) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  // This folder does not exist yet, so the handler has to create it.
  gui->LoadParameter(slot, (root / "work/new").string());
  gui->SaveParameter(slot);
  EXPECT_TRUE(fs::exists(root / "work/new/Zelvo4Prot.ini"));
  EXPECT_FALSE(fs::exists(root / "common/Zelvo4Prot.ini"));
}

TEST_F(GuiHandler, WorkFolderThatCannotBeMadeLeavesTheSettingsUnloaded) {
  // A plain file in the place of the parent folder makes creating the folder below it fail.
  root.Write("afile", "x");
  FakeController a(*gui, 1);
  const int slot = a.slot;
  gui->LoadParameter(slot, (root / "afile/sub").string());
  EXPECT_FALSE(gui->ProtWindowForTest(slot)->Initialized);
  // A later request that needs the settings loads them from the common folder.
  EXPECT_NE(gui->GetProtocolHandle(slot), 0u);
  EXPECT_TRUE(gui->ProtWindowForTest(slot)->Initialized);
}

TEST_F(GuiHandler, HandlesAreNonZeroForWindowsAndZeroWithout) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  const uintptr_t prot = gui->GetProtocolHandle(slot);
  const uintptr_t cmd = gui->GetCommandListHandle(slot);
  EXPECT_NE(prot, 0u);
  EXPECT_NE(cmd, 0u);
  EXPECT_NE(prot, cmd);
  EXPECT_EQ(gui->GetProtocolHandle(slot), prot);
  // Slot 5 is in range but unoccupied, while 0 and 33 lie outside the range; they all answer 0.
  EXPECT_EQ(gui->GetProtocolHandle(5), 0u);
  EXPECT_EQ(gui->GetCommandListHandle(5), 0u);
  EXPECT_EQ(gui->GetProtocolHandle(0), 0u);
  EXPECT_EQ(gui->GetCommandListHandle(33), 0u);
}

TEST_F(GuiHandler, LanguageSetsCaptionsWithTheGivenNumber) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  // The captions carry the number passed here, 7, and not the slot, which is 1.
  gui->UpdateLanguage(slot, 7);
  EXPECT_EQ(gui->ProtWindowForTest(slot)->Caption(), "Zelvo Protokoll - 7");
  EXPECT_EQ(gui->ProtWindowForTest(slot)->dlg_SaveProt.title, "Zelvo Protokolldatei speichern");
  TCmdListForm* cmd = gui->CmdListWindowForTest(slot);
  EXPECT_EQ(cmd->Caption(), "Zelvo API Befehlsliste - 7");
  EXPECT_EQ(cmd->btn_Clear.Caption(), "Alles löschen");
  EXPECT_EQ(cmd->btn_InDateiSpeichern.Caption(), "In Datei speichern...");
  EXPECT_EQ(cmd->dlg_SaveProt.title, "Zelvo API Befehlsliste speichern");
}

TEST_F(GuiHandler, LanguageFileTextsReplaceTheDefaults) {
  root.Write("lang/Zelvo4TST.txt",
             "[Zelvo]\r\n20=Protocol\r\n23=Save protocol\r\n30=Command list\r\n31=Clear all\r\n"
             "32=Save to file...\r\n33=Save command list\r\n");
  LoadLanguageFileIn((root / "lang").string(), "TST");
  FakeController a(*gui, 1);
  gui->UpdateLanguage(a.slot, 3);
  // The texts are process-wide, so they are put back for the tests that follow. The captions were
  // set during UpdateLanguage and keep the texts of the file.
  LoadLanguageFileIn((root / "lang").string(), "NONE");  // back to the defaults
  EXPECT_EQ(gui->ProtWindowForTest(a.slot)->Caption(), "Protocol - 3");
  EXPECT_EQ(gui->ProtWindowForTest(a.slot)->dlg_SaveProt.title, "Save protocol");
  TCmdListForm* cmd = gui->CmdListWindowForTest(a.slot);
  EXPECT_EQ(cmd->Caption(), "Command list - 3");
  EXPECT_EQ(cmd->btn_Clear.Caption(), "Clear all");
  EXPECT_EQ(cmd->btn_InDateiSpeichern.Caption(), "Save to file...");
  EXPECT_EQ(cmd->dlg_SaveProt.title, "Save command list");
}

TEST_F(GuiHandler, CommandListShowsAndComesToTheFront) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  gui->ShowCommandList(slot, true);
  EXPECT_TRUE(gui->CmdListWindowForTest(slot)->Visible());
  EXPECT_EQ(platform::ui::DefaultHeadless().WindowOrder().front(), gui->CmdListWindowForTest(slot));
  gui->ShowCommandList(slot, false);
  EXPECT_FALSE(gui->CmdListWindowForTest(slot)->Visible());
}

TEST_F(GuiHandler, ActiveProtocolWindowReturnsToTheFrontByItsTimer) {
  FakeController a(*gui, 1);
  gui->ShowProtocol(a.slot, true);
  TProt* prot = gui->ProtWindowForTest(a.slot);
  ASSERT_TRUE(prot->Active());
  platform::ui::Form other("other", {});
  other.Show();
  other.PlaceTopOfNormal();  // in front, without taking the activation
  // Confirms the starting point; otherwise the loop below could succeed without the timer having
  // done anything.
  ASSERT_EQ(platform::ui::DefaultHeadless().WindowOrder().front(), &other);
  // The window's 100 ms timer runs in the GUI thread's message processing.
  bool front = false;
  // The timer may need several passes to fire, so the order is checked after each one and the loop
  // ends at the first success.
  for (int pass = 0; pass < 40 && !front; ++pass) {
    ASSERT_TRUE(gui->WaitForPassesForTest(1, kBound));
    front = platform::ui::DefaultHeadless().WindowOrder().front() == prot;
  }
  EXPECT_TRUE(front);
}

TEST_F(GuiHandler, FailedSettingsSaveReachesTheControllersErrorList) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  // Loading comes first because it selects the folder and must succeed before the obstacle is put
  // there.
  gui->LoadParameter(slot, (root / "work").string());
  fs::create_directories(root / "work/Zelvo4Prot.ini");  // no file can go there
  gui->SaveParameter(slot);
  EXPECT_EQ(a.log->GetErrorStr(), "Unable to save settings. Please check your permissions.");
}

TEST_F(GuiHandler, RequestFromTheGuiThreadItselfRunsDirectly) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  // The hook asks for slot 1 by number, so the test makes sense only if this controller got it.
  ASSERT_EQ(slot, 1);
  // Handler and flag are set before the procedure is installed, as the GUI thread may call it at
  // once.
  Hook::handler = gui.get();
  Hook::postFromHook = true;
  ProcessMessagesProc = &Hook::Procedure;
  AwaitCopy();
  // A cleared flag proves that the hook ran and that its request returned within the passes waited
  // for.
  ASSERT_FALSE(Hook::postFromHook.load());
  EXPECT_EQ(Hook::postedOnThread.load(), gui->GuiThreadIdForTest());
  EXPECT_TRUE(gui->CmdListWindowForTest(slot)->Visible());
}

TEST_F(GuiHandler, StopWithWindowsOpenFreesThem) {
  const size_t before = platform::ui::DefaultHeadless().WindowOrder().size();
  // Controllers still registered when the handler goes (the library unloads).
  auto a = std::make_unique<FakeController>(*gui, 1);
  auto b = std::make_unique<FakeController>(*gui, 2);
  gui->ShowProtocol(a->slot, true);
  gui->ShowCommandList(b->slot, true);
  // Each controller has two windows, and hidden ones count too: 2 controllers times 2 windows
  // makes 4.
  EXPECT_EQ(platform::ui::DefaultHeadless().WindowOrder().size(), before + 4);
  gui.reset();
  EXPECT_EQ(platform::ui::DefaultHeadless().WindowOrder().size(), before);
  // The handler is gone, so the destructors must not try to remove their slots from it.
  a->slot = b->slot = -1;
}

TEST_F(GuiHandler, RequestToAHungGuiThreadGivesUpAfterItsBound) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  HangGuiThread();
  // The first limit is for requests and the second for stopping the thread. They are shortened
  // only now, because the registration above needed the normal time.
  gui->SetTimeoutsForTest(50, 50);
  // A request to a hung GUI thread gives up after its bound and is not
  // carried out later.
  EXPECT_EQ(gui->Add(&a.logVar), -1);
  EXPECT_EQ(gui->GetProtocolHandle(slot), 0u);
  Hook::hang = false;
  Hook::release.Set();
  // These passes give the abandoned registration its chance to run; slot 2 staying without a
  // window shows that it was withdrawn.
  AwaitCopy();
  // The controller's destructor still sends a removal, which should get the full time again.
  gui->SetTimeoutsForTest(kBound, kBound);
  EXPECT_EQ(gui->ProtWindowForTest(2), nullptr);
}

TEST_F(GuiHandler, RemoveThatTimesOutNeverLetsTheGuiThreadReadTheFreedLog) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  HangGuiThread();
  gui->SetTimeoutsForTest(50, kBound);
  // Returns after the 50 limit with the GUI thread still held. From here on the log belongs to the
  // caller alone, who may free it at once.
  a.Remove();
  a.log.reset();  // the controller frees its log; the sanitizer sees any later read
  a.logVar = nullptr;
  Hook::hang = false;
  Hook::release.Set();
  AwaitCopy();
  // The removal still ran, so the slot is free again.
  gui->SetTimeoutsForTest(kBound, kBound);
  FakeController b(*gui, 2);
  // Unlike an abandoned registration, an abandoned removal is still carried out, or the slot would
  // stay occupied.
  EXPECT_EQ(b.slot, slot);
}

TEST_F(GuiHandler, StopIsBoundedWhileTheHostProcedureHangs) {
  FakeController a(*gui, 1);
  a.slot = -1;  // the handler goes first here
  HangGuiThread();
  gui->SetTimeoutsForTest(kBound, 50);
  gui.reset();  // returns after the bound; the thread ends when released
  Hook::release.Set();
  // Waiting for the thread to get through the hook keeps it from setting events after the next
  // test has reset them.
  EXPECT_TRUE(Hook::left.Wait(kBound));
}

TEST_F(GuiHandler, FreeingTheHandlerReleasesAThreadWaitingOnARequest) {
  FakeController a(*gui, 1);
  const int slot = a.slot;
  a.slot = -1;  // the handler goes first here
  HangGuiThread();
  // The request limit is far longer than kBound, so a poster that returns within kBound was
  // released by the freeing and not by its own timeout.
  gui->SetTimeoutsForTest(60000, 50);
  platform::Event returned(platform::Event::Mode::ManualReset);
  // Ownership is given up so that another thread can delete the handler; TearDown then finds an
  // empty pointer.
  TGUIHandler* raw = gui.release();
  std::thread poster([&] {
    raw->ShowProtocol(slot, true);
    returned.Set();
  });
  // The poster is queued behind the hung pass; freeing the handler releases it.
  EXPECT_FALSE(returned.Wait(100));
  // Deletion runs on its own thread, leaving this one free to watch for the poster's return
  // meanwhile.
  std::thread destroyer([raw] { delete raw; });
  EXPECT_TRUE(returned.Wait(kBound));
  poster.join();
  // Joined before the hook is released, so the deletion has to finish while the GUI thread still
  // hangs.
  destroyer.join();
  Hook::release.Set();
  EXPECT_TRUE(Hook::left.Wait(kBound));
}

}  // namespace gui_handler_test
