// The library's date-time number and its texts: whole days since 30 December
// 1899 plus the fraction of the day, local time, and the few format patterns
// the protocol, the log and the error translation write.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

namespace datetime {

struct Parts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

// Years 1 to 9999 with the Gregorian calendar.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// Hours below 24, minutes and seconds below 60, milliseconds below 1000.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time);
// A date and a time of day as one date-time.  Before 30 December 1899 the
// day number counts backwards while the time of day still counts forwards,
// so there the time is subtracted (28 December 1899, 06:00 is -2.25).
TDateTime Compose(TDateTime date, TDateTime time);
// Rounded to the millisecond.  A negative number counts its day backwards and
// its fraction forwards (-1.25 is 29 December 1899, 06:00).
Parts Decode(TDateTime dt);

// The current local date and time, to the millisecond.
TDateTime Now();

// Writes dt by a pattern: "yyyy" "yy" year, "m" "mm" month, "d" "dd" day,
// "h" "hh" hour, "n" "nn" minute ("m" "mm" right after an hour too), "s" "ss"
// second, "z" "zzz" millisecond, ":" the time separator (always ":"), text in
// double or single quotes literally, any other character as itself.
std::string Format(std::string_view pattern, TDateTime dt);

// The system's real-time clock (platform::RealTimeNow), as a function the
// log and the viewer can hold as their clock.
timespec RealTimeNow();

// Writes the protocol's time stamp "hh:mm:ss.zzz " (local time, hours 00 to
// 23, a leap second as 59) of real-time instants.  The local breakdown of the
// last second stamped is kept, so the system's time-zone rules are asked once
// per second rather than once per line; a new second is always broken down
// afresh, so the switch to or from summer time shows at the exact second.
// One formatter serves one caller at a time.
class TimeStampFormatter {
 public:
  std::string Format(const timespec& ts);

 private:
  time_t second_ = 0;
  bool valid_ = false;
  char hms_[8] = {};  // "hh:mm:ss" of second_
};

}  // namespace datetime
