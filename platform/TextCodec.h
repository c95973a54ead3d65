// Text conversions between the library's inner UTF-8 and the encodings its
// files, exports and controllers use: UTF-16 little-endian (with or without
// byte-order mark) and the 8-bit code page Windows-1252.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// Every decoder replaces what it cannot decode with U+FFFD (one replacement
// per maximal ill-formed subsequence) and never fails; every encoder to the
// code page writes '?' for a character the code page lacks.

// UTF-8 -> UTF-16 code units (no byte-order mark).
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 code units -> UTF-8.  A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Windows-1252 bytes -> UTF-8.  The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters U+0081,
// U+008D, U+008F, U+0090, U+009D, so every byte string survives a round trip.
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 -> Windows-1252 bytes; the inverse of Cp1252ToUtf8.  Characters
// outside the code page (and ill-formed UTF-8) become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// The byte-order marks as bytes.
inline constexpr std::string_view kUtf16LeBom{"\xFF\xFE", 2};
inline constexpr std::string_view kUtf8Bom{"\xEF\xBB\xBF", 3};

// UTF-8 text -> the bytes of a UTF-16LE file, with the byte-order mark first
// unless withBom is false.
std::string Utf8ToUtf16LeBytes(std::string_view utf8, bool withBom = true);
// UTF-16LE bytes (no byte-order mark expected; one that is there is kept as
// U+FEFF) -> UTF-8.  An odd last byte becomes U+FFFD.
std::string Utf16LeBytesToUtf8(std::string_view bytes);

// How the bytes of a text file are encoded, told by their byte-order mark.
enum class FileTextKind { Utf16Le, Utf8, CodePage };
FileTextKind SniffFileTextKind(std::string_view bytes);

// The bytes of a text file -> UTF-8, choosing the decoder by the byte-order
// mark: FF FE gives UTF-16LE, EF BB BF gives UTF-8, anything else is read as
// Windows-1252.  The mark itself is dropped.
std::string DecodeFileText(std::string_view bytes);

// Equality that folds only the ASCII letters, as section, key and file names
// of settings files are compared.
inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace platform
