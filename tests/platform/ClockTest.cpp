#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include "support/ScopedEnv.h"

namespace {

// The wall clock's local breakdown under zones given by rule, so that no zone
// files are needed; the zone is put back (and re-read) afterwards.
TEST(Clock, LocalTimeBreaksTheInstantDownInTheZoneOfTZ) {
  constexpr time_t kSpring = 1616893200;  // 2021-03-28 01:00:00 UTC, summer time starts in CET
  struct Case {
    const char* tz;
    timespec ts;
    platform::LocalTime want;
  } cases[] = {
      {"UTC0", {kSpring, 999'999'999}, {2021, 3, 28, 1, 0, 0, 999}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {kSpring - 1, 1'000'000}, {2021, 3, 28, 1, 59, 59, 1}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {kSpring, 0}, {2021, 3, 28, 3, 0, 0, 0}},
      {"EST5", {0, 0}, {1969, 12, 31, 19, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    {
      testsupport::ScopedEnv env;
      env.Set("TZ", c.tz);
      tzset();
      const platform::LocalTime t = platform::LocalTimeAt(c.ts);
      EXPECT_EQ(t.year, c.want.year);
      EXPECT_EQ(t.month, c.want.month);
      EXPECT_EQ(t.day, c.want.day);
      EXPECT_EQ(t.hour, c.want.hour);
      EXPECT_EQ(t.minute, c.want.minute);
      EXPECT_EQ(t.second, c.want.second);
      EXPECT_EQ(t.msec, c.want.msec);
    }
    tzset();
  }
}

}  // namespace
