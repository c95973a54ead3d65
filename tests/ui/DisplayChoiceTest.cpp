// Without a display the window layer stays headless: whatever $DISPLAY says
// in a program that does not want one, and when no display answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "execution/Protu.h"
#include "platform/Clock.h"
#include "platform/ui/Display.h"
#include "platform/ui/Headless.h"
#include "support/ScopedEnv.h"
#include "support/WindowSandbox.h"

namespace {

using namespace platform::ui;

// Compares addresses, so another HeadlessBackend object in use would not count as the default one.
bool Headless() { return &CurrentBackend() == &DefaultHeadless() && !DisplayOpenHere(); }

TEST(DisplayChoice, NoDisplayKeepsTheLayerHeadless) {
  testsupport::ScopedEnv env;
  env.Set("DISPLAY", nullptr);
  std::string why;
  EXPECT_FALSE(OpenDisplay(nullptr, &why));
  // The reason depends on the build: without a drawing back end the missing toolkit is reported,
  // whatever the display setting.
  EXPECT_NE(why.find(DrawingBackendBuilt() ? "no display" : "no window toolkit"), std::string::npos) << why;
  EXPECT_TRUE(Headless());
}

TEST(DisplayChoice, ADisplayThatDoesNotAnswerKeepsTheLayerHeadless) {
  std::string why;
  EXPECT_FALSE(OpenDisplay(":4711", &why));
  if (DrawingBackendBuilt()) {
    EXPECT_NE(why.find("cannot open display :4711"), std::string::npos) << why;
  }
  EXPECT_TRUE(Headless());
  // The windows work as before.
  testsupport::WindowSandbox sandbox;
  TProt prot;
  prot.Add("a line");
  prot.Show();
  prot.BringToFront();
  EXPECT_EQ(DefaultHeadless().WindowOrder().front(), &prot);
  EXPECT_TRUE(prot.Active());
}

TEST(DisplayChoice, AGuiThreadLooksForADisplayOnlyWhenTheProgramWantsOne) {
  testsupport::ScopedEnv env;
  env.Set("DISPLAY", ":4711");
  // The wish is a program-wide flag that starts as false, so this holds only while no earlier test
  // leaves it set.
  EXPECT_FALSE(DisplayWanted());  // programs that link the static core
  // With false the thread has no reason to look at :4711; with true it looks and gets no answer.
  // Both rounds must end headless.
  for (bool wanted : {false, true}) {
    SetDisplayWanted(wanted);
    std::thread gui([] {
      GuiThreadDisplay display;
      EXPECT_FALSE(DisplayOpenHere());
    });
    gui.join();
    EXPECT_TRUE(Headless());
  }
  // The last round left the flag at true; later tests in this process expect the default.
  SetDisplayWanted(false);
}

TEST(HeadlessQuestions, GiveTheSafeAnswerUnlessATestSetsAnother) {
  DefaultHeadless().ResetForTest();
  EXPECT_FALSE(AskConfirmation({"Shutdown ZVLogView?", ConfirmButtons::OkCancel}));
  // The answer depends on the buttons asked for, which shows that the request itself reaches the
  // callback.
  DefaultHeadless().SetConfirmAnswer([](const ConfirmRequest& r) { return r.buttons == ConfirmButtons::YesNo; });
  EXPECT_TRUE(AskConfirmation({"Overwrite?", ConfirmButtons::YesNo}));
  const auto asked = DefaultHeadless().ConfirmRequests();
  // Questions are recorded whether or not a callback was set, so the first one counts too.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "Shutdown ZVLogView?");
  EXPECT_EQ(asked[1].buttons, ConfirmButtons::YesNo);
  DefaultHeadless().ResetForTest();
  // The same question as above now gets false, because the reset also dropped the callback.
  EXPECT_FALSE(AskConfirmation({"Overwrite?", ConfirmButtons::YesNo}));
}

TEST(HeadlessHandOver, WindowsAndTimersCarryOnInTheOtherBackEnd) {
  testsupport::WindowSandbox sandbox;
  TProt prot;
  Timer timer(1, true);
  int fired = 0;
  timer.OnTimer = [&] { ++fired; };
  // Both were made while a drawing back end served.
  HeadlessBackend drawn;
  // Form and timer registered themselves with the default back end when they were made. They are
  // signed off there and entered in the second one by hand, so that the hand-over starts with a
  // single owner for each.
  DefaultHeadless().FormDestroyed(prot);
  DefaultHeadless().TimerDestroyed(timer);
  drawn.FormCreated(prot);
  drawn.PlaceTopMost(prot);
  drawn.TimerChanged(timer);

  drawn.HandOverTo(DefaultHeadless());
  EXPECT_TRUE(drawn.WindowOrder().empty());
  EXPECT_EQ(DefaultHeadless().WindowOrder(), std::vector<const Form*>{&prot});
  // Outlasts the timer's interval of 1, so it is due by the time events are processed. The old
  // back end must then find nothing to do, and the new one must fire it.
  platform::SleepMs(5);
  EXPECT_EQ(drawn.ProcessEvents(10), 0);
  EXPECT_GE(DefaultHeadless().ProcessEvents(10), 1);
  EXPECT_GE(fired, 1);
}

}  // namespace
