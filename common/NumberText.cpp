/*
 * Converts floating-point and integer values to text and back, working on plain characters with no
 * locale involved. On the way out, a finite non-zero double is first expanded into its exact
 * decimal digits, then rounded once on those digits, and only then laid out as fixed or exponent
 * text, so no binary rounding step disturbs the result. On the way in, the Try functions report
 * bad text by returning false and leave the output argument untouched, while ParseFloat and
 * ParseInt turn the same failure into EConvertError. The ExtToStr functions at the end build on
 * this with their own choice of layout. Nothing is kept between calls.
 */
#include "common/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "common/Exceptions.h"

namespace numtext {
namespace {

// The exact decimal expansion of a positive finite double:
// value = 0.d[0]d[1]...d[n-1] x 10^point, no trailing zeros.  Every rounding
// below works on these exact digits, so a digit of 5 or more at the cut means
// "away from zero" both for true ties and for values beyond them.
struct Digits {
  // The longest expansion is that of the smallest subnormal, 2^-1074, for which ExactDigits asks
  // for 17 + 1074 = 1091 digits.
  char d[1200];
  // Zero means the value was rounded away entirely; point is then stale and must not be used
  // without checking n first.
  int n = 0;
  // 12.5 is held as "125" with point 2, and 0.0625 as "625" with point -1.
  int point = 0;
};

void StripTrailingZeros(Digits& D) {
  while (D.n > 0 && D.d[D.n - 1] == '0') --D.n;
}

// The argument must be above zero and finite: for zero the loop that strips even factors from m
// would never end. Callers deal with zero, NAN and INF beforehand and pass the absolute value.
void ExactDigits(double a, Digits& D) {
  int e2 = 0;
  double f = std::frexp(a, &e2);
  auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  int e = e2 - 53;
  while ((m & 1) == 0) {
    m >>= 1;
    ++e;
  }
  // With m odd, e >= 0 means the value is a whole number; below 2^64 it fits an unsigned 64-bit
  // integer and needs no scientific text.
  if (e >= 0 && a < 18446744073709551616.0) {
    auto r = std::to_chars(D.d, D.d + sizeof D.d, static_cast<std::uint64_t>(a));
    D.n = static_cast<int>(r.ptr - D.d);
    // Set before the zeros are stripped, since they still count for the magnitude: 1200 becomes
    // "12" with point 4.
    D.point = D.n;
    StripTrailingZeros(D);
    return;
  }
  // A value m * 2^e with odd m and e < 0 has exactly -e decimals and at most
  // 16 integer digits; a larger integer has at most 309 digits.  Asking for
  // that many significant digits makes the text exact.
  int significant = e >= 0 ? 330 : 17 - e;
  char buf[1300];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, significant - 1);
  const char* p = buf;
  D.n = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') D.d[D.n++] = *p;
  }
  int exp10 = 0;
  // from_chars takes a minus sign but no plus, so a "+" after the "e" is skipped here.
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp10);
  // Scientific text has one digit before its point, Digits has none: 6.25e-2 becomes 0.625 x
  // 10^-1.
  D.point = exp10 + 1;
  StripTrailingZeros(D);
}

// Keeps `keep` significant digits (none or fewer when keep <= 0), rounding
// half away from zero on the exact expansion.
void RoundAt(Digits& D, int keep) {
  if (keep >= D.n) return;
  // The first digit lies at least one place below the rounding position, so the value is under
  // half a unit and becomes zero: 0.06 to no decimals has keep = -1.
  if (keep < 0) {
    D.n = 0;
    return;
  }
  bool up = D.d[keep] >= '5';
  D.n = keep;
  if (up) {
    int i = D.n - 1;
    while (i >= 0 && D.d[i] == '9') --i;
    // All kept digits were nines, or none were kept, so the carry makes a new leading digit: 9.99
    // to two digits becomes "1" with point 2, which is 10. With keep 0, 0.6 becomes 1 in the same
    // way.
    if (i < 0) {
      D.d[0] = '1';
      D.n = 1;
      ++D.point;
    } else {
      ++D.d[i];
      D.n = i + 1;
    }
  }
  StripTrailingZeros(D);
}

bool NonFinite(double v, std::string& out) {
  if (std::isnan(v)) {
    out = std::signbit(v) ? "-NAN" : "NAN";
    return true;
  }
  if (std::isinf(v)) {
    out = v < 0 ? "-INF" : "INF";
    return true;
  }
  return false;
}

void AppendExponent(std::string& out, int exp10, int minDigits) {
  out += 'E';
  if (exp10 < 0) out += '-';
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, std::abs(exp10));
  for (int pad = minDigits - static_cast<int>(r.ptr - buf); pad > 0; --pad) out += '0';
  out.append(buf, r.ptr);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

template <typename T>
bool ParseInteger(std::string_view s, T& value) {
  // The digits member leaves out the sign bit, so it is added back for signed types.
  constexpr int kBits = std::numeric_limits<T>::digits + std::numeric_limits<T>::is_signed;
  constexpr std::uint64_t kAllBits = kBits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << kBits) - 1;
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size()) return false;
  std::uint64_t u = 0;
  if (s[i] == '$') {
    if (++i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      int h = HexValue(s[i]);
      // Checked before the shift, so that the four top bits it pushes out are known to be zero.
      if (h < 0 || u > (kAllBits >> 4)) return false;
      u = (u << 4) | static_cast<unsigned>(h);
    }
    // Hexadecimal fills the type's bits: "$FFFFFFFF" is -1 for 32 bits.
    std::uint64_t bits = (neg ? ~u + 1 : u) & kAllBits;
    if constexpr (std::is_signed_v<T>) {
      // For a type narrower than 64 bits, a set top bit is copied into all higher bits, which
      // makes the cast yield the negative number.
      value = static_cast<T>(static_cast<std::make_signed_t<std::uint64_t>>(
          kBits == 64 || !(bits >> (kBits - 1)) ? bits : bits | ~kAllBits));
    } else {
      value = static_cast<T>(bits);
    }
    return true;
  }
  std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  // The negative range reaches one further than the positive one. For unsigned types the limit of
  // 0 lets "-0" through and refuses "-1".
  if (neg) limit = std::is_signed_v<T> ? limit + 1 : 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    unsigned d = static_cast<unsigned>(s[i] - '0');
    // Tests u * 10 + d <= limit without overflowing. For 32 bits and u = 214748364, a next digit 7
    // passes, while 8 passes only after a minus sign.
    if (d > limit || u > (limit - d) / 10) return false;
    u = u * 10 + d;
  }
  if constexpr (std::is_signed_v<T>) {
    value = neg ? static_cast<T>(0 - u) : static_cast<T>(u);
  } else {
    value = static_cast<T>(u);
  }
  return true;
}

}  // namespace

std::string General(double v, const GeneralStyle& style) {
  std::string out;
  if (NonFinite(v, out)) return out;
  if (v == 0) return "0";
  const int precision = std::clamp(style.precision, 1, 800);
  Digits D;
  ExactDigits(std::fabs(v), D);
  // Rounding comes before the choice of layout because it can raise the exponent: 9.99 with
  // precision 1 becomes 10, whose exponent 1 then calls for the exponent form.
  RoundAt(D, precision);
  if (v < 0) out += '-';
  int exp10 = D.point - 1;
  if (exp10 < style.smallestFixedExponent || exp10 >= precision) {
    out += D.d[0];
    if (D.n > 1) {
      out += style.decimalSeparator;
      out.append(D.d + 1, D.n - 1);
    }
    AppendExponent(out, exp10, style.exponentDigits);
    return out;
  }
  if (D.point <= 0) {
    out += '0';
    out += style.decimalSeparator;
    out.append(-D.point, '0');
    out.append(D.d, D.n);
    return out;
  }
  for (int i = 0; i < D.point; ++i) out += i < D.n ? D.d[i] : '0';
  if (D.n > D.point) {
    out += style.decimalSeparator;
    out.append(D.d + D.point, D.n - D.point);
  }
  return out;
}

std::string Fixed(double v, int decimals, int precision, char decimalSeparator) {
  std::string out;
  if (NonFinite(v, out)) return out;
  decimals = std::max(decimals, 0);
  Digits D;
  if (v != 0) {
    ExactDigits(std::fabs(v), D);
    // The digits before the point plus the wanted decimals: 0.125 with two decimals has point 0,
    // keeps two digits and gives 0.13.
    int keep = D.point + decimals;
    if (precision > 0) keep = std::min(keep, precision);
    RoundAt(D, keep);
  }
  // The integer part has more digits than precision allows, so General writes the value in
  // exponent form instead of filling up with zeros.
  if (D.n > 0 && precision > 0 && D.point > precision)
    return General(v, GeneralStyle{precision, std::min(decimals, 4), -4, decimalSeparator});
  // A negative value that rounded to nothing gets no sign: -0.001 with two decimals is "0.00".
  if (D.n > 0 && v < 0) out += '-';
  if (D.n == 0 || D.point <= 0) {
    out += '0';
  } else {
    for (int i = 0; i < D.point; ++i) out += i < D.n ? D.d[i] : '0';
  }
  if (decimals > 0) {
    out += decimalSeparator;
    for (int j = 0; j < decimals; ++j) {
      // Negative while still in the zeros between the point and the first digit, and past n in the
      // padding behind the last one.
      int idx = D.point + j;
      out += D.n > 0 && idx >= 0 && idx < D.n ? D.d[idx] : '0';
    }
  }
  return out;
}

std::string Int(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string UInt(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Hex(std::uint64_t v, int minDigits) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = "0123456789ABCDEF"[v & 15];
    v >>= 4;
  } while (v != 0);
  std::string out;
  if (minDigits > n) out.append(minDigits - n, '0');
  while (n > 0) out += buf[--n];
  return out;
}

double RoundHalfToEven(double x) {
  double t = std::trunc(x);
  // Ties go to the even neighbour, 2.5 to 2 and 3.5 to 4; fmod tells whether the truncated value
  // is even.
  if (std::fabs(x - t) == 0.5) return std::fmod(t, 2.0) == 0.0 ? t : t + (x > 0 ? 1.0 : -1.0);
  return std::round(x);
}

bool TryParseFloat(std::string_view s, double& value, char decimalSeparator) {
  std::size_t i = 0, end = s.size();
  while (i < end && s[i] == ' ') ++i;
  while (end > i && s[end - 1] == ' ') --end;
  bool neg = false;
  if (i < end && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // The digits go into a plain "d.dE-x" text for from_chars; `lead` is the
  // decimal exponent of the first non-zero digit, to tell underflow from
  // overflow.
  std::string norm;
  norm.reserve(end - i + 2);
  int digits = 0;
  long long lead = 0;
  bool seenNonZero = false, seenPoint = false;
  for (; i < end; ++i) {
    char c = s[i];
    if (IsDigit(c)) {
      ++digits;
      if (c != '0' && !seenNonZero) seenNonZero = true;
      if (seenNonZero && !seenPoint) ++lead;
      if (!seenNonZero && seenPoint) --lead;
      norm += c;
    } else if (c == decimalSeparator && !seenPoint) {
      seenPoint = true;
      norm += '.';
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < end && (s[i] == 'e' || s[i] == 'E')) {
    norm += 'e';
    ++i;
    if (i < end && (s[i] == '-' || s[i] == '+')) norm += s[i++];
    long long exp10 = 0;
    int expDigits = 0;
    for (; i < end && IsDigit(s[i]); ++i, ++expDigits) {
      norm += s[i];
      // Capped so that a very long exponent cannot overflow; only the sign of lead matters later.
      exp10 = std::min<long long>(exp10 * 10 + (s[i] - '0'), 1'000'000'000);
    }
    if (expDigits == 0) return false;
    // The character before the exponent digits is the sign, or the "e" itself when there was none.
    lead += norm[norm.size() - expDigits - 1] == '-' ? -exp10 : exp10;
  }
  if (i != end) return false;
  double v = 0;
  auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v, std::chars_format::general);
  if (r.ptr != norm.data() + norm.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large a number is an error, too small a one counts as zero: "1e400" fails and "1e-400"
    // gives 0.
    if (lead > 0) return false;
    v = 0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  value = neg ? -v : v;
  return true;
}

double ParseFloat(std::string_view text, char decimalSeparator) {
  double v = 0;
  if (!TryParseFloat(text, v, decimalSeparator))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return v;
}

bool TryParseInt(std::string_view text, std::int32_t& value) { return ParseInteger(text, value); }
bool TryParseInt(std::string_view text, std::int64_t& value) { return ParseInteger(text, value); }
bool TryParseInt(std::string_view text, std::uint32_t& value) { return ParseInteger(text, value); }
bool TryParseInt(std::string_view text, std::uint64_t& value) { return ParseInteger(text, value); }

std::int32_t ParseInt(std::string_view text) {
  std::int32_t v = 0;
  if (!ParseInteger(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

std::int32_t ParseIntDef(std::string_view text, std::int32_t def) {
  std::int32_t v = 0;
  return ParseInteger(text, v) ? v : def;
}

bool TryParseBool(std::string_view text, bool& value, char decimalSeparator) {
  double f = 0;
  // Numbers are tried first, so "0" is false and "2.5" is true. Blanks around a number are
  // accepted, around the words they are not.
  if (TryParseFloat(text, f, decimalSeparator)) {
    value = f != 0;
    return true;
  }
  auto equalsNoCase = [&](std::string_view word) {
    return std::equal(text.begin(), text.end(), word.begin(), word.end(),
                      [](char a, char b) { return (a | 0x20) == (b | 0x20); });
  };
  if (equalsNoCase("true")) {
    value = true;
    return true;
  }
  if (equalsNoCase("false")) {
    value = false;
    return true;
  }
  return false;
}

}  // namespace numtext

namespace {

// Keeps the short general form when it has at most 7 characters, sign and point included, else
// uses fixed decimals: 0.125 stays "0.125", while 3.14159265 with 4 decimals becomes "3.1416".
std::string ExtToStr4x(double e, int decimals) {
  std::string s = numtext::General(e, numtext::GeneralStyle{15, 4, -5, '.'});
  return s.size() <= 7 ? s : numtext::Fixed(e, decimals, 15);
}

}  // namespace

std::string ExtToStr44(double e) { return ExtToStr4x(e, 4); }
std::string ExtToStr43(double e) { return ExtToStr4x(e, 3); }

// Whole numbers are written without decimals whatever nDigits says: 2.0 gives "2", but 2.5 with 3
// digits gives "2.500".
std::string ExtToStrF(double e, int nDigits) {
  if (std::isfinite(e) && numtext::RoundHalfToEven(e) == e) {
    // The bound lies just under 2^63, which keeps the cast in range. Larger whole numbers go to
    // Fixed with precision 0, meaning no digit limit and so no exponent form.
    if (std::fabs(e) < 9.2e18) return numtext::Int(static_cast<std::int64_t>(e));
    return numtext::Fixed(e, 0, 0);
  }
  return numtext::Fixed(e, nDigits, 15);
}
