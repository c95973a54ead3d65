// The one place where numbers become texts and texts become numbers: general
// and fixed float forms, integers, hexadecimal, and the strict parsers.
// Nothing here reads the C or C++ locale; the decimal separator is always an
// argument ("." unless a caller passes another).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace numtext {

// The general form: the value rounded to `precision` significant digits,
// trailing zeros dropped; fixed notation from 10^smallestFixedExponent up to
// below 10^precision, otherwise "d.dddE-x" with no sign for a positive
// exponent and the exponent padded to `exponentDigits`.  Zero is "0"; "INF",
// "NAN" with "-" in front when the sign bit is set.
struct GeneralStyle {
  int precision = 15;
  int exponentDigits = 0;
  int smallestFixedExponent = -4;  // 0.0001 is the smallest magnitude in fixed notation
  char decimalSeparator = '.';
};
std::string General(double v, const GeneralStyle& style = {});

// Fixed notation with exactly `decimals` decimals, rounded to at most
// `precision` significant digits; a value with more integer digits than
// `precision` falls back to the general form, with the decimals (at most 4)
// as its exponent digits.  precision 0 means no cap (the
// "%.*f" form).  A value that rounds to zero carries no minus sign.
std::string Fixed(double v, int decimals, int precision = 15, char decimalSeparator = '.');

std::string Int(std::int64_t v);
std::string UInt(std::uint64_t v);
// Upper-case hexadecimal digits, zero-padded on the left to minDigits.
std::string Hex(std::uint64_t v, int minDigits = 1);

// Halves go to the even neighbour, whatever the floating-point environment.
double RoundHalfToEven(double x);

// A complete number: blanks around it, a sign, digits with at most one
// decimal separator (at least one digit), an optional exponent "E" or "e"
// with a sign.  Overflow fails; a value too small for a double reads as 0.
// No thousands separators, no "INF"/"NAN", no hexadecimal floats.
bool TryParseFloat(std::string_view text, double& value, char decimalSeparator = '.');
// The same, raising EConvertError for a text that is no number.
double ParseFloat(std::string_view text, char decimalSeparator = '.');

// Integers: leading blanks, a sign, then decimal digits or "$" and
// hexadecimal digits, nothing after.  Decimal values outside the type's range
// fail; hexadecimal takes the type's bit width (so "$FFFFFFFF" is -1 for a
// 32-bit integer) and fails beyond it.
bool TryParseInt(std::string_view text, std::int32_t& value);
bool TryParseInt(std::string_view text, std::int64_t& value);
bool TryParseInt(std::string_view text, std::uint32_t& value);
bool TryParseInt(std::string_view text, std::uint64_t& value);
// The 32-bit form raising EConvertError for a text that is no integer.
std::int32_t ParseInt(std::string_view text);
std::int32_t ParseIntDef(std::string_view text, std::int32_t def);

// "0" false, any other number true, "true"/"false" in any case.
bool TryParseBool(std::string_view text, bool& value, char decimalSeparator = '.');

}  // namespace numtext

// Number texts of the controller command lines, "." as decimal separator.
// The general form (precision 15, four exponent digits, fixed from 0.00001)
// when it has at most 7 characters, else fixed with 4 decimals.
std::string ExtToStr44(double e);
// The same with 3 decimals in the fixed case (TVR output values).
std::string ExtToStr43(double e);
// A whole value as its integer text, otherwise fixed with nDigits decimals.
std::string ExtToStrF(double e, int nDigits);
