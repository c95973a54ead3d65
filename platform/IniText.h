// The one reader of ini-form text in the library: file bytes to UTF-8 text by
// their byte-order mark, the text to lines, and each line told apart as a
// section header, a key line or a free line.  The settings files of
// ProfileFile, the configuration-file class and the language texts read
// their files through it; they differ only in the syntax flags below.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Ini files the library reads are small; a larger file is not one of ours
// and is refused rather than held in memory line by line.
inline constexpr size_t kMaxIniFileBytes = 4u << 20;

// File bytes -> UTF-8 by the byte-order mark: FF FE UTF-16 little-endian,
// FE FF UTF-16 big-endian, EF BB BF UTF-8, anything else the 8-bit code
// page.  The mark is dropped; what does not decode (an odd last byte, a lone
// surrogate, ill-formed UTF-8) becomes U+FFFD.  Never fails.
std::string DecodeIniText(std::string_view bytes);

// One line of a text, as offsets into it.
struct IniLineSpan {
  size_t begin;  // first character
  size_t end;    // the line end (or the end of the text)
  size_t next;   // first character of the following line
  std::string_view In(std::string_view text) const { return text.substr(begin, end - begin); }
};

// Splits at CR LF, CR or LF; each is one line end.  Text after the last line
// end is one more line when it is not empty, so an empty text has no lines.
std::vector<IniLineSpan> SplitIniLines(std::string_view text);
// The same, as line texts.
std::vector<std::string> IniTextLines(std::string_view text);

// How lines are read.  The configuration-file class takes a header only in
// the first column and names exactly as written; the profile functions and
// the language files also take an indented header and trim blanks and TABs
// around names.
struct IniSyntax {
  bool indentedHeaders;
  bool trimNames;
};
inline constexpr IniSyntax kConfigFileSyntax{false, false};
inline constexpr IniSyntax kProfileSyntax{true, true};

enum class IniLineKind { Header, Key, Free };

// What a line is, and its section or key name (a view into line):
// - Header: "[" (in the first column, or after blanks with indentedHeaders)
//   and a "]" later on; the name lies between the "[" and the first "]".
// - Key: a line with "=" that is no header and no comment; the name is the
//   text before the first "=".
// - Free: everything else: empty lines, comments (";" as the first
//   character that is not a blank or TAB), lines without "=".  No name.
IniLineKind ClassifyIniLine(std::string_view line, const IniSyntax& syntax, std::string_view& name);

// The value of a key line: the text after its first "=".
std::string_view IniLineValue(std::string_view line);

// Blanks and TABs off both ends.
std::string_view TrimIniBlanks(std::string_view s);

}  // namespace platform
