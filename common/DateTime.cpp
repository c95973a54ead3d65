/*
 * Converts between calendar fields, the day-number TDateTime and text. Encoding counts days from 1
 * January of year 1 and shifts them by kEpochDays; decoding shifts back and peels off calendar
 * cycles. Format works on the decoded parts, so it shares Decode's rounding and its fallback for
 * unusable numbers. The time stamp formatter goes round TDateTime altogether and keeps the last
 * second's text between calls.
 */
#include "common/DateTime.h"

#include <cmath>

#include "common/NumberText.h"
#include "platform/Clock.h"

namespace datetime {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1 January of year 1 (day 0) to the date, proleptic Gregorian.
std::int64_t DaysFromCivil(int y, int m, int d) {
  std::int64_t n = d - 1;
  for (int k = 1; k < m; ++k) n += DaysInMonth(y, k);
  std::int64_t py = y - 1;
  // The full years before y give 365 days each plus their leap days; y's own leap day comes in
  // through DaysInMonth.
  return n + py * 365 + py / 4 - py / 100 + py / 400;
}

constexpr std::int64_t kEpochDays = 693593;  // 30 December 1899 counted from 1 January 1

void CivilFromDays(std::int64_t n, int& y, int& m, int& d) {
  // 400-year cycles of 146097 days, then centuries, four-year blocks, years.
  y = 1;
  std::int64_t c400 = n / 146097;
  n %= 146097;
  // Division truncates toward zero, so days before year 1 need a floor: n = -1 becomes day 146096
  // of cycle -1, which is 31 December of year 0.
  if (n < 0) {
    n += 146097;
    --c400;
  }
  // The cap keeps a cycle's extra last day in its last century, and the cap on c1 does the same
  // for years. 31 December 2000 leaves n = 146096, and 146096 / 36524 would be 4; capped at 3, the
  // steps end at year 2000, day 365 counted from 0.
  std::int64_t c100 = std::min<std::int64_t>(n / 36524, 3);
  n -= c100 * 36524;
  std::int64_t c4 = n / 1461;
  n -= c4 * 1461;
  std::int64_t c1 = std::min<std::int64_t>(n / 365, 3);
  n -= c1 * 365;
  y = static_cast<int>(1 + c400 * 400 + c100 * 100 + c4 * 4 + c1);
  m = 1;
  while (n >= DaysInMonth(y, m)) n -= DaysInMonth(y, m++);
  d = static_cast<int>(n) + 1;
}

void Append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  // The month must be checked before DaysInMonth, which uses it as an array index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  date = static_cast<double>(DaysFromCivil(year, month, day) - kEpochDays);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 ||
      msec >= 1000)
    return false;
  time = ((hour * 3600 + minute * 60 + second) * 1000.0 + msec) / kMsPerDay;
  return true;
}

TDateTime Compose(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

Parts Decode(TDateTime dt) {
  Parts p;
  // Keeps NaN, infinities and huge values away from the integer casts below; they come out as the
  // default Parts, 30 December 1899 at midnight.
  if (!std::isfinite(dt) || std::fabs(dt) > 3.0e6) return p;
  double day = std::trunc(dt);
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(dt - day) * kMsPerDay));
  auto days = static_cast<std::int64_t>(day);
  if (ms >= kMsPerDay) {
    // Rounded up to midnight: the next calendar day, whose number is one
    // more also where the numbers count backwards.
    ms -= kMsPerDay;
    days += 1;
  }
  CivilFromDays(days + kEpochDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3'600'000);
  p.minute = static_cast<int>(ms / 60'000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

TDateTime Now() {
  const platform::LocalTime t = platform::LocalTimeNow();
  TDateTime date = 0, time = 0;
  TryEncodeDate(t.year, t.month, t.day, date);
  // A leap second shows as second 59.
  TryEncodeTime(t.hour, t.minute, t.second > 59 ? 59 : t.second, t.msec, time);
  return Compose(date, time);
}

std::string Format(std::string_view pattern, TDateTime dt) {
  const Parts p = Decode(dt);
  std::string out;
  out.reserve(pattern.size() + 8);
  // Set by an hour field and cleared by the next other field. Literals and quoted text leave it
  // alone, so "mm" in "hh:mm" is minutes, but a second "mm" after it is the month.
  bool afterHour = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    char lower = static_cast<char>(c | 0x20);
    std::size_t run = 1;
    while (i + run < pattern.size() && (pattern[i + run] | 0x20) == lower && lower >= 'a' && lower <= 'z') ++run;
    if (c == '"' || c == '\'') {
      std::size_t close = pattern.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      if (close == std::string_view::npos) close = pattern.size();
      out.append(pattern.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    switch (lower) {
      case 'y':
        if (run >= 3) {
          std::string y = numtext::Int(p.year);
          out.append(y.size() < 4 ? 4 - y.size() : 0, '0');
          out += y;
        } else {
          Append2(out, p.year % 100);
        }
        break;
      case 'm':
      case 'n': {
        int v = lower == 'n' || afterHour ? p.minute : p.month;
        if (run >= 2) Append2(out, v); else out += numtext::Int(v);
        break;
      }
      case 'd':
        if (run >= 2) Append2(out, p.day); else out += numtext::Int(p.day);
        break;
      case 'h':
        if (run >= 2) Append2(out, p.hour); else out += numtext::Int(p.hour);
        afterHour = true;
        i += run;
        continue;
      case 's':
        if (run >= 2) Append2(out, p.second); else out += numtext::Int(p.second);
        break;
      case 'z':
        if (run >= 3) {
          out += static_cast<char>('0' + p.msec / 100);
          Append2(out, p.msec % 100);
        } else {
          out += numtext::Int(p.msec);
        }
        break;
      default:
        out.append(pattern.substr(i, run));
        i += run;
        continue;
    }
    afterHour = false;
    i += run;
  }
  return out;
}

timespec RealTimeNow() { return platform::RealTimeNow(); }

std::string TimeStampFormatter::Format(const timespec& ts) {
  // valid_ is needed because second_ starts at 0, which is itself a real instant.
  if (!valid_ || ts.tv_sec != second_) {
    const platform::LocalTime t = platform::LocalTimeAt(ts);
    const int parts[3] = {t.hour, t.minute, t.second > 59 ? 59 : t.second};
    for (int i = 0; i < 3; ++i) {
      hms_[i * 3] = static_cast<char>('0' + parts[i] / 10 % 10);
      hms_[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
      if (i < 2) hms_[i * 3 + 2] = ':';
    }
    second_ = ts.tv_sec;
    valid_ = true;
  }
  // Truncated, not rounded, so 999.9 ms stays 999 and never needs a carry into the kept seconds.
  long ms = ts.tv_nsec / 1'000'000;
  if (ms < 0) ms = 0;
  if (ms > 999) ms = 999;
  std::string out;
  out.reserve(13);
  // hms_ has no terminating zero, so its length is passed explicitly.
  out.append(hms_, sizeof hms_);
  out += '.';
  out += static_cast<char>('0' + ms / 100);
  out += static_cast<char>('0' + ms / 10 % 10);
  out += static_cast<char>('0' + ms % 10);
  out += ' ';
  return out;
}

}  // namespace datetime
