/*
 * Turns the bytes of an ini file into UTF-8 text, cuts that into lines and tells what each line
 * is. Decoding comes first, because the later steps search for single ASCII bytes, which in UTF-8
 * never occur inside a longer character. Names and values come back as views into the caller's
 * line, so that text must outlive them.
 */
#include "platform/IniText.h"

#include "platform/TextCodec.h"

namespace platform {

namespace {

constexpr std::string_view kUtf16BeBom{"\xFE\xFF", 2};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string DecodeIniText(std::string_view bytes) {
  if (bytes.starts_with(kUtf16BeBom)) {
    // Swapped into little-endian order, an odd last byte stays last and
    // decodes as the little-endian decoder decodes it.
    std::string swapped(bytes.substr(kUtf16BeBom.size()));
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return Utf16LeBytesToUtf8(swapped);
  }
  return DecodeFileText(bytes);
}

std::vector<IniLineSpan> SplitIniLines(std::string_view text) {
  std::vector<IniLineSpan> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t stop = text.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) {
      lines.push_back({pos, text.size(), text.size()});
      break;
    }
    size_t next = stop + 1;
    // CR LF counts as one line end, so "a\r\nb" gives the spans {0, 1, 3} and {3, 4, 4}, with no
    // empty line between.
    if (text[stop] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({pos, stop, next});
    pos = next;
  }
  return lines;
}

std::vector<std::string> IniTextLines(std::string_view text) {
  const std::vector<IniLineSpan> spans = SplitIniLines(text);
  std::vector<std::string> lines;
  lines.reserve(spans.size());
  for (const IniLineSpan& s : spans) lines.emplace_back(s.In(text));
  return lines;
}

std::string_view TrimIniBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

IniLineKind ClassifyIniLine(std::string_view line, const IniSyntax& syntax, std::string_view& name) {
  name = {};
  size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first < line.size() && line[first] == '[' && (first == 0 || syntax.indentedHeaders)) {
    // Without a "]" the line falls through to the tests below, so "[a=b" is a key line named "[a".
    const size_t close = line.find(']', first + 1);
    if (close != std::string_view::npos) {
      name = line.substr(first + 1, close - first - 1);
      if (syntax.trimNames) name = TrimIniBlanks(name);
      return IniLineKind::Header;
    }
  }
  // Must come before the search for "=", or ";a=b" would be read as a key.
  if (first < line.size() && line[first] == ';') return IniLineKind::Free;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return IniLineKind::Free;
  name = line.substr(0, eq);
  if (syntax.trimNames) name = TrimIniBlanks(name);
  return IniLineKind::Key;
}

std::string_view IniLineValue(std::string_view line) {
  // Nothing is trimmed here: "a = b=c" gives " b=c".
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
}

}  // namespace platform
