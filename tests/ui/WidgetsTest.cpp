/*
 * Exercises timers, forms and buttons of the window layer in memory, without a display. Timers
 * fire from ProcessEvents, so the tests pump events themselves, with a time limit where they wait
 * for a result.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/Clock.h"
#include "platform/ui/Headless.h"
#include "platform/ui/Widgets.h"

namespace {

using namespace platform::ui;

// Pumps the calling thread's window events until done() holds (10 s bound).
template <class Done>
bool PumpUntil(Done done) {
  const uint32_t start = platform::TickCount();
  while (!done()) {
    if (platform::TicksSince(start) > 10000) return false;
    ProcessEvents(100);
    platform::SleepMs(5);
  }
  return true;
}

TEST(HeadlessTimer, FiresOnlyInItsOwnThreadAndOnlyWhenEnabled) {
  int fired = 0;
  Timer timer(20, true);
  timer.OnTimer = [&] { ++fired; };
  // The timer belongs to the test's thread, so this pump must not run its handler; fired is a
  // plain int and relies on that.
  std::thread other([] { ProcessEvents(100); });  // another thread's pump
  other.join();
  EXPECT_TRUE(PumpUntil([&] { return fired >= 2; }));
  timer.SetEnabled(false);
  const int before = fired;
  // Twice the 20 ms interval, so a timer still enabled would be due.
  platform::SleepMs(40);
  ProcessEvents(100);
  EXPECT_EQ(fired, before);
}

TEST(HeadlessTimer, HandlerMayFreeAnotherTimer) {
  auto second = std::make_unique<Timer>(1, true);
  Timer first(1, true);
  first.OnTimer = [&] { second.reset(); };
  // Whichever timer fires first frees second, possibly from inside second's own handler.
  second->OnTimer = [&] { second.reset(); };
  EXPECT_TRUE(PumpUntil([&] { return second == nullptr; }));
}

TEST(HeadlessForms, HandlesAreNonZeroAndDistinct) {
  Form a("a", {}), b("b", {});
  // Has to come first, because calling Handle() allocates the handle.
  EXPECT_FALSE(a.HandleAllocated());
  EXPECT_NE(a.Handle(), 0u);
  EXPECT_NE(a.Handle(), b.Handle());
  EXPECT_EQ(a.Handle(), a.Handle());
}

TEST(HeadlessForms, HiddenWindowIsNotActive) {
  Form a("a", {});
  a.Show();
  a.BringToFront();
  EXPECT_TRUE(a.Active());
  a.Hide();
  EXPECT_FALSE(a.Active());
}

TEST(HeadlessForms, ErrorInAHandlerBecomesAMessage) {
  DefaultHeadless().ResetForTest();
  Form f("f", {});
  Button b(f, "b", {});
  b.OnClick = [] { throw std::runtime_error("no disk"); };
  b.Click();
  EXPECT_EQ(DefaultHeadless().TakeMessages(), std::vector<std::string>{"no disk"});
}

}  // namespace
