/*
 * Converts between text and numbers or dates with the help of numtext and datetime. The one piece
 * of shared state is the atomic decimal separator, which the any-separator float parser reads,
 * while the fixed-notation writer passes "." outright. The date parser runs each part through the
 * word parser, so an unreadable part becomes a zero field.
 */
#include "common/ConvRoutines.h"

#include <array>
#include <atomic>

#include "common/NumberText.h"
#include "common/StrRoutines.h"

namespace {
std::atomic<char> g_decimalSeparator{'.'};
}  // namespace

char DecimalSeparator() { return g_decimalSeparator.load(std::memory_order_relaxed); }

void SetDecimalSeparator(char separator) {
  g_decimalSeparator.store(separator == ',' ? ',' : '.', std::memory_order_relaxed);
}

std::string FloatToStrWidth(double value, std::uint16_t width, std::uint16_t decimals) {
  std::string text = numtext::Fixed(value, decimals, 0, '.');
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

double StrToFloatAnySep(std::string_view text) {
  // Read once, so the replacement and the parse agree even when another thread changes the
  // separator in between.
  const char current = DecimalSeparator();
  const char other = current == '.' ? ',' : '.';
  std::string s(text);
  if (auto pos = s.find(other); pos != std::string::npos) s[pos] = current;
  return numtext::ParseFloat(s, current);
}

std::uint16_t StrToWordDef0(std::string_view text) {
  std::int32_t v = 0;
  // The cast wraps instead of refusing: "65537" gives 1 and "-1" gives 65535.
  return numtext::TryParseInt(text, v) ? static_cast<std::uint16_t>(v) : 0;
}

TDateTime StrToDateTimeByFormat(std::string_view value, std::string_view format) {
  static const TCharSet kSeparators = MakeCharSet(" ,.:");
  std::array<std::string, 101> valueParts, formatParts;
  int valueCount = 0, formatCount = 0;
  SplitStringBySet(valueParts, value, valueCount, kSeparators);
  SplitStringBySet(formatParts, format, formatCount, kSeparators);
  if (valueCount != formatCount) return 0;

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  for (int i = 0; i < formatCount; ++i) {
    if (formatParts[i].empty()) continue;
    int* field = nullptr;
    switch (formatParts[i][0]) {
      case 'd': field = &day; break;
      case 'm': field = &month; break;
      case 'y': field = &year; break;
      case 'h': field = &hour; break;
      case 'n': field = &minute; break;
      case 's': field = &second; break;
      case 'z': field = &msec; break;
      default: break;
    }
    if (field) *field = StrToWordDef0(valueParts[i]);
  }
  TDateTime date = 0, time = 0;
  // Fields the format does not name are still 0, so with "hh:nn" the date is refused and the bare
  // time of day remains.
  if (!datetime::TryEncodeDate(year, month, day, date)) date = 0;
  if (!datetime::TryEncodeTime(hour, minute, second, msec, time)) time = 0;
  return datetime::Compose(date, time);
}
