/*
 * Converts text between UTF-8, UTF-16 and Windows-1252 by way of single code points. DecodeUtf8
 * and AppendUtf8 are the two ends most conversions share, and AppendUtf16AsUtf8 serves both UTF-16
 * code units and raw little-endian bytes. File text is sniffed for a byte-order mark first, then
 * handed to the matching decoder. The functions keep no state between calls.
 */
#include "platform/TextCodec.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points of the bytes 0x80-0x9F; the rest of the code page equals
// Latin-1.  The undefined bytes stand for the C1 control of the same number.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  //
};

// Reads one code point at pos and advances pos past it.  An ill-formed
// sequence yields U+FFFD and consumes its maximal valid prefix (at least one
// byte), the way the Unicode standard recommends.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  // The caller guarantees pos < s.size(). The cast to unsigned matters because char may be signed,
  // which would break the range tests.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int more;
  char32_t cp;
  // Only the second byte's range depends on the lead byte. Narrowing it here rejects overlong
  // forms, surrogates and values above U+10FFFF without a check on the finished code point.
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    ++pos;
    return kReplacement;
  }
  // The lead byte is consumed before anything can fail, so every call advances pos and the
  // callers' loops end.
  ++pos;
  for (int k = 0; k < more; ++k) {
    if (pos >= s.size()) return kReplacement;
    const uint8_t b = byte(pos);
    // The offending byte is not consumed, since it may start the next character: E2 41 gives
    // U+FFFD and then "A".
    if (k == 0 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return kReplacement;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
  }
  return cp;
}

// Writes one to four bytes by the size of cp. It does not check for surrogates; the callers pass
// none, having replaced them beforehand.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Walks UTF-16 code units given by unit(i), i < count, and appends UTF-8.
template <class UnitAt>
void AppendUtf16AsUtf8(std::string& out, size_t count, UnitAt unit) {
  for (size_t i = 0; i < count; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char16_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
        ++i;
        continue;
      }
    }
    // An unpaired surrogate uses up only itself, so the unit after it is still read in its own
    // right: D800 0041 gives U+FFFD and "A".
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
  }
}

char CodePointToCp1252(char32_t cp) {
  // U+0080 to U+009F must go through the table, because those bytes mostly mean other characters:
  // U+20AC is found at index 0 and gives 0x80, while U+0080 is not in the table and gives '?'.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a UTF-16 unit never comes from less than one byte, and a four-byte
  // sequence gives just two units.
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = DecodeUtf8(utf8, pos);
    if (cp >= 0x10000) {
      // The offset above 0x10000 is split into its upper and lower ten bits: U+1F600 leaves
      // 0xF600, giving D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Only a starting size; one unit can need three bytes, and the string then grows.
  out.reserve(utf16.size());
  AppendUtf16AsUtf8(out, utf16.size(), [&](size_t i) { return utf16[i]; });
  return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, b < 0xA0 ? char32_t(kCp1252High[b - 0x80]) : char32_t(b));
    }
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    // Ill-formed input decodes to U+FFFD, which the code page lacks: '?'.
    out += CodePointToCp1252(DecodeUtf8(utf8, pos));
  }
  return out;
}

std::string Utf8ToUtf16LeBytes(std::string_view utf8, bool withBom) {
  const std::u16string units = Utf8ToUtf16(utf8);
  std::string out;
  out.reserve((withBom ? 2 : 0) + 2 * units.size());
  if (withBom) out += kUtf16LeBom;
  for (const char16_t u : units) {
    // Low byte first by shifting, so the result does not depend on the machine's byte order.
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](size_t i) {
    // Without the casts to uint8_t, a low byte of 0x80 or more could be sign-extended and
    // overwrite the high byte.
    return static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                 (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  };
  // The halved count leaves out an odd last byte, so unit never reads past the end: 41 00 42 gives
  // "A", and the 42 becomes U+FFFD below.
  AppendUtf16AsUtf8(out, bytes.size() / 2, unit);
  if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacement);
  return out;
}

FileTextKind SniffFileTextKind(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeBom)) return FileTextKind::Utf16Le;
  if (bytes.starts_with(kUtf8Bom)) return FileTextKind::Utf8;
  // Empty input, or input shorter than a mark, also ends here.
  return FileTextKind::CodePage;
}

std::string DecodeFileText(std::string_view bytes) {
  switch (SniffFileTextKind(bytes)) {
    case FileTextKind::Utf16Le:
      return Utf16LeBytesToUtf8(bytes.substr(kUtf16LeBom.size()));
    case FileTextKind::Utf8: {
      // Re-encoding repairs ill-formed sequences, so the text is valid UTF-8.
      const std::string_view body = bytes.substr(kUtf8Bom.size());
      std::string out;
      out.reserve(body.size());
      for (size_t pos = 0; pos < body.size();) AppendUtf8(out, DecodeUtf8(body, pos));
      return out;
    }
    case FileTextKind::CodePage:
      break;
  }
  return Cp1252ToUtf8(bytes);
}

}  // namespace platform
