// Conversions between texts and numbers or dates as controllers and files
// need them, and the library-wide decimal separator ("." from load on).
// Controller texts always use "."; the separator here serves the
// configuration files' standard conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/DateTime.h"

// The current decimal separator of the library's standard conversions.
char DecimalSeparator();
// "," or "." become the current separator; any other character sets ".".
void SetDecimalSeparator(char separator);

// Fixed notation with `decimals` decimals and ".", padded on the left with
// blanks to at least `width` characters ("%*.*f").
std::string FloatToStrWidth(double value, std::uint16_t width, std::uint16_t decimals);

// A number written with "." or "," as decimal separator: the first
// occurrence of the other separator is taken as the current one.  Raises
// EConvertError for a text that is still no number.
double StrToFloatAnySep(std::string_view text);

// The low 16 bits of the text read as a 32-bit integer; 0 when it is none.
std::uint16_t StrToWordDef0(std::string_view text);

// A date-time from a value text and a format text split alike at blank, ",",
// "." and ":": the format part's first letter d, m, y, h, n, s or z names the
// field that the value part at the same index fills.  0 when the part counts
// differ; the date only when it is valid, the time only when it is valid.
TDateTime StrToDateTimeByFormat(std::string_view value, std::string_view format);
