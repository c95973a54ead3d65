/*
 * Checks the conversions between calendar dates and TDateTime, a number holding whole days plus
 * the time as a fraction of a day, and the text formatted from it. The first test proves the
 * encoders against fixed day numbers, and later tests build their input with them before calling
 * Format. The summer time test needs a known zone, so its fixture swaps the TZ variable of the
 * whole process and restores it afterwards.
 */
#include "common/DateTime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <optional>

#include "support/ScopedEnv.h"

namespace {

TEST(DateTime, DayNumbersCountFromTheEpoch) {
  struct Case {
    int y, m, d;
    double day;
  };
  const Case cases[] = {{1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2},     {1900, 3, 1, 61},
                        {2000, 2, 29, 36585}, {2026, 12, 15, 46371}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}};
  for (const Case& c : cases) {
    // Starts at -1, which is none of the expected days, so the case for day 0 cannot pass unless
    // the encoder stores its result.
    TDateTime dt = -1;
    ASSERT_TRUE(datetime::TryEncodeDate(c.y, c.m, c.d, dt)) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(dt, c.day);
    datetime::Parts p = datetime::Decode(dt);
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.m);
    EXPECT_EQ(p.day, c.d);
  }
  TDateTime dt = 0;
  // 1900 has no 29 February while 2000 above has one: a century is a leap year if 400 divides it.
  for (auto [y, m, d] : {std::tuple{2026, 2, 29}, {1900, 2, 29}, {2026, 13, 1}, {2026, 0, 1}, {0, 1, 1}, {10000, 1, 1},
                         {2026, 4, 31}, {2026, 1, 0}}) {
    EXPECT_FALSE(datetime::TryEncodeDate(y, m, d, dt)) << y << "-" << m << "-" << d;
  }
  EXPECT_FALSE(datetime::TryEncodeTime(24, 0, 0, 0, dt));
  EXPECT_FALSE(datetime::TryEncodeTime(0, 60, 0, 0, dt));
  EXPECT_FALSE(datetime::TryEncodeTime(0, 0, 60, 0, dt));
  EXPECT_FALSE(datetime::TryEncodeTime(0, 0, 0, 1000, dt));
}

TEST(DateTime, FormatsTheProtocolAndErrorPatterns) {
  TDateTime date = 0, time = 0;
  ASSERT_TRUE(datetime::TryEncodeDate(2026, 3, 7, date));
  ASSERT_TRUE(datetime::TryEncodeTime(9, 5, 3, 42, time));
  const TDateTime dt = date + time;
  struct Case {
    const char* pattern;
    const char* text;
  };
  const Case cases[] = {
      {"hh:mm:ss.zzz ", "09:05:03.042 "},
      {"yyyy-mm-dd\"  \"hh:nn:ss:zzz", "2026-03-07  09:05:03:042"},
      {"dd.mm.yyyy", "07.03.2026"},
      {"d.m.yy h:n:s.z", "7.3.26 9:5:3.42"},
      {"hh 'h' mm", "09 h 05"},  // "mm" after an hour is minutes, quoted text literal
  };
  for (const Case& c : cases) EXPECT_EQ(datetime::Format(c.pattern, dt), c.text) << c.pattern;
}

TEST(DateTime, MillisecondsRoundAndCarryIntoTheNextDay) {
  TDateTime date = 0;
  ASSERT_TRUE(datetime::TryEncodeDate(2026, 12, 31, date));
  // The fraction is about 9 microseconds short of midnight and rounds to 86400000 ms, a full day,
  // so the carry runs through day, month and year. Cutting off would give 23:59:59.999 of the old
  // year.
  EXPECT_EQ(datetime::Format("yyyy-mm-dd hh:nn:ss.zzz", date + 0.9999999999), "2027-01-01 00:00:00.000");
  EXPECT_EQ(datetime::Format("hh:nn:ss.zzz", 23.0 / 24 + 59.0 / 1440 + 59.999 / 86400), "23:59:59.999");
  // A negative number counts its day backwards and its time forwards.
  EXPECT_EQ(datetime::Format("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
}

TEST(DateTime, NowIsTheLocalClockToTheMillisecond) {
  const TDateTime before = datetime::Now();
  const TDateTime after = datetime::Now();
  EXPECT_GE(after, before);
  EXPECT_GT(before, 40000.0);  // after 2009
  EXPECT_EQ(datetime::Format("hh:mm:ss.zzz ", before).size(), 13u);
}

// A time zone with summer time, given by rule so that no zone files are
// needed; the zone is put back (and re-read) afterwards.
class CentralEuropeanTime : public testing::Test {
 protected:
  void SetUp() override {
    env_.emplace();
    env_->Set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
  }
  void TearDown() override {
    // The variable goes back first, because tzset reads TZ as it stands at the call.
    env_.reset();
    tzset();
  }

 private:
  std::optional<testsupport::ScopedEnv> env_;
};

TEST_F(CentralEuropeanTime, ProtocolStampsFollowTheSummerTimeSwitchToTheSecond) {
  constexpr time_t kSpring = 1616893200;  // 2021-03-28 01:00:00 UTC
  constexpr time_t kAutumn = 1635642000;  // 2021-10-31 01:00:00 UTC
  // The order counts, since the formatter may carry state from one stamp to the next. One second
  // after 01:59:59 comes 03:00:00 in spring, then the clock steps back over the switch; in autumn
  // 02:59:59 is followed by a second 02:00:00.
  struct Case {
    time_t sec;
    long ms;
    const char* stamp;
  } cases[] = {
      {kSpring - 1, 500, "01:59:59.500 "}, {kSpring - 1, 999, "01:59:59.999 "}, {kSpring, 0, "03:00:00.000 "},
      {kSpring - 1, 1, "01:59:59.001 "},  // the clock set back a second
      {kAutumn - 1, 999, "02:59:59.999 "}, {kAutumn, 0, "02:00:00.000 "},   {kAutumn, 7, "02:00:00.007 "},
      {kAutumn + 3599, 0, "02:59:59.000 "}, {kAutumn + 3600, 0, "03:00:00.000 "},
  };
  // One formatter for the whole sequence, as the log keeps one.
  datetime::TimeStampFormatter stamps;
  for (const Case& c : cases) {
    EXPECT_EQ(stamps.Format(timespec{c.sec, c.ms * 1000000}), c.stamp) << c.sec << " " << c.ms;
  }
}

}  // namespace
