/*
 * Looks up and edits key=value lines in ini text while leaving the other lines as they stand. File
 * bytes are decoded and split into line spans, and an edit splices one line, with a header if
 * needed, into a copy of the text at those offsets. The free write functions hold one mutex while
 * they read, edit and replace the file. ProfileFile adds typed reads over a text it loads once and
 * updates after its own writes, so its reads do not see later changes made to the file by others.
 */
#include "platform/ProfileFile.h"

#include "platform/IniText.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Serialises read-modify-write cycles of this process.
std::mutex g_writeMutex;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into s and lives no longer than the text behind it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Where a key stands in the content.
struct Found {
  // keyLine counts only when key is set and insertAfter only when section is; their 0 is also a
  // real line index.
  bool section = false;
  bool key = false;
  size_t keyLine = 0;      // index of the key's line
  size_t insertAfter = 0;  // index of the section's last non-blank line
};

// Stops at the first match, so a key repeated later in the section is never reached. Any header
// after the matching one ends the search.
Found Find(std::string_view text, const std::vector<IniLineSpan>& lines, std::string_view section,
           std::string_view key) {
  Found f;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i].In(text);
    std::string_view name;
    const IniLineKind kind = ClassifyIniLine(line, kProfileSyntax, name);
    if (kind == IniLineKind::Header) {
      // Only the first section of a name counts, as the system did.
      if (f.section) break;
      inSection = EqualsIgnoreAsciiCase(name, section);
      if (inSection) {
        f.section = true;
        f.insertAfter = i;
      }
      continue;
    }
    if (!inSection) continue;
    // Comment lines move the mark too, blank lines do not. In "[a]", "x=1", "", "[b]" it stays at
    // index 1, so a new key of section a goes above the blank line.
    if (!Trim(line).empty()) f.insertAfter = i;
    if (kind == IniLineKind::Key && EqualsIgnoreAsciiCase(name, key)) {
      f.key = true;
      f.keyLine = i;
      return f;
    }
  }
  return f;
}

// The reasons Set refuses a text: it would make lines of its own or change
// where a name ends.
bool Refused(std::string_view section, std::string_view key, std::string_view value) {
  for (std::string_view s : {section, key, value}) {
    if (s.find_first_of("\r\n") != std::string_view::npos) return true;
  }
  if (Trim(key).empty()) return true;
  // The lines written must read back as this section and this key (not as a
  // comment, a header or a shorter key).
  std::string_view name;
  const std::string header = "[" + std::string(section) + "]";
  const std::string line = std::string(key) + "=" + std::string(value);
  // The order matters: each call fills name just before it is compared, and the second call reuses
  // it.
  return ClassifyIniLine(header, kProfileSyntax, name) != IniLineKind::Header || name != TrimIniBlanks(section) ||
         ClassifyIniLine(line, kProfileSyntax, name) != IniLineKind::Key || name != TrimIniBlanks(key);
}

}  // namespace

ProfileText ProfileText::FromBytes(std::string_view bytes) {
  ProfileText t;
  t.text_ = DecodeIniText(bytes);
  // A big-endian UTF-16 file is written back as the little-endian UTF-16
  // the library writes, which holds the same characters.
  t.kind_ = bytes.starts_with("\xFE\xFF") ? FileTextKind::Utf16Le : SniffFileTextKind(bytes);
  return t;
}

bool ProfileText::Find(std::string_view section, std::string_view key, std::string& value) const {
  const std::string_view view = text_;
  const auto lines = SplitIniLines(view);
  // The qualified name reaches the free function, which the member Find would otherwise hide.
  const Found f = ::platform::Find(view, lines, section, key);
  if (!f.key) return false;
  std::string_view v = Trim(IniLineValue(lines[f.keyLine].In(view)));
  // Trimming came before this test, so blanks inside the quotes are kept. The length test spares a
  // value that is one lone quote mark, whose front and back are the same character.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  value.assign(v);
  return true;
}

std::string ProfileText::Value(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
  std::string v;
  return Find(section, key, v) ? v : std::string(defaultValue);
}

bool ProfileText::SectionLines(std::string_view section, std::vector<std::string>& lines) const {
  // Cleared first, so a missing section gives an empty list and not the caller's old lines.
  lines.clear();
  const std::string_view view = text_;
  bool found = false;
  for (const IniLineSpan& l : SplitIniLines(view)) {
    std::string_view line = l.In(view);
    std::string_view name;
    if (ClassifyIniLine(line, kProfileSyntax, name) == IniLineKind::Header) {
      // Only the first section of a name counts, as for Find.
      if (found) break;
      found = EqualsIgnoreAsciiCase(name, section);
      continue;
    }
    if (!found) continue;
    line = Trim(line);
    // No key is asked for here: a line without "=" is returned as well, and quotes stay on.
    if (!line.empty() && line.front() != ';') lines.emplace_back(line);
  }
  return found;
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (Refused(section, key, value)) {
    errno = EINVAL;
    return false;
  }
  // body and the line spans point into text_, so the new text is built in out and text_ must not
  // change before the last copy.
  const std::string_view body = text_;
  const auto lines = SplitIniLines(body);
  const Found f = ::platform::Find(body, lines, section, key);
  const std::string newLine = std::string(key) + "=" + std::string(value);

  std::string out;
  out.reserve(text_.size() + newLine.size() + section.size() + 8);
  if (f.key) {
    const IniLineSpan& l = lines[f.keyLine];
    // A key that already holds the value keeps its line as written.
    std::string current;
    // The comparison uses the value as read, so a line k = "5" set to 5 stays, quotes and spacing
    // included. A different value replaces the whole line.
    if (Find(section, key, current) && current == value) return true;
    out.append(body.substr(0, l.begin));
    out.append(newLine);
    // Resuming at l.end and not at l.next keeps the line's own line break.
    out.append(body.substr(l.end));
  } else if (f.section) {
    // After the section's last non-blank line, before its trailing blanks.
    const IniLineSpan& l = lines[f.insertAfter];
    // With "x=1" as the last line and no line end after it, setting y to 2 first completes that
    // line and then adds "y=2"; without this the two would join.
    out.append(body.substr(0, l.next));
    if (l.next == l.end) out.append("\r\n");  // the last line had no line end
    const size_t at = l.next;
    out.append(newLine).append("\r\n");
    out.append(body.substr(at));
  } else {
    out.append(body);
    // The header must start a line of its own; an empty text needs no break before it.
    if (!body.empty() && body.back() != '\n' && body.back() != '\r') out.append("\r\n");
    out.append("[").append(section).append("]\r\n");
    out.append(newLine).append("\r\n");
  }
  text_ = std::move(out);
  return true;
}

std::string ProfileText::ToBytes() const {
  // The file keeps the encoding it was found in; a new one is 8-bit.
  switch (kind_) {
    case FileTextKind::Utf16Le: return Utf8ToUtf16LeBytes(text_);
    case FileTextKind::Utf8: return std::string(kUtf8Bom) + text_;
    case FileTextKind::CodePage: break;
  }
  return Utf8ToCp1252(text_);
}

bool ReadProfileText(const std::string& file, ProfileText& text) {
  std::string bytes;
  if (!ReadFileNoFollow(file, bytes, kMaxProfileBytes)) {
    // The text is emptied on failure too, so Loaded can ignore the result and its reads fall back
    // to their defaults.
    text = ProfileText();
    return errno == ENOENT;
  }
  text = ProfileText::FromBytes(bytes);
  return true;
}

bool WriteProfileText(const std::string& file, const ProfileText& text) {
  return ReplaceFileAtomically(file, text.ToBytes());
}

// Reads and decodes the file on each call; ProfileFile suits repeated reads better.
std::string ReadProfileString(const std::string& file, std::string_view section,
                              std::string_view key, std::string_view defaultValue) {
  ProfileText text;
  if (!ReadProfileText(file, text)) return std::string(defaultValue);
  return text.Value(section, key, defaultValue);
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  return WriteProfileStrings(file, section, {ProfileValue{key, std::string(value)}});
}

bool WriteProfileStrings(const std::string& file, std::string_view section,
                         std::initializer_list<ProfileValue> values) {
  // Every value is checked before the file is touched, so one refused value stops the whole set.
  for (const ProfileValue& v : values) {
    if (Refused(section, v.key, v.value)) {
      errno = EINVAL;
      return false;
    }
  }
  // Held from the read to the replacement: two threads starting from the same old text would
  // otherwise lose one another's keys.
  std::lock_guard lock(g_writeMutex);
  ProfileText text;
  // Going on with the empty text after a failed read would replace the file by these keys alone. A
  // missing file is no failure here.
  if (!ReadProfileText(file, text)) return false;
  const std::string before = text.Text();
  for (const ProfileValue& v : values) {
    if (!text.Set(section, v.key, v.value)) return false;
  }
  // A file that exists and already holds every value is left alone.
  if (text.Text() == before) return true;
  return WriteProfileText(file, text);
}

bool ParseProfileInteger(std::string_view text, int32_t& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The sign stands before the base mark: "-$10" is -16.
  int base = 10;
  if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  int64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // from_chars accepts a minus sign itself, so "$-10" arrives as -16 and is refused here. "12abc"
  // is refused because parsing stops before the end.
  if (ec != std::errc() || ptr != text.data() + text.size() || magnitude < 0) return false;
  // 64 bits hold the magnitude of -2147483648, which int32_t could not. "$FFFFFFFF" is 4294967295
  // and is refused, not read as -1.
  const int64_t v = negative ? -magnitude : magnitude;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

const ProfileText& ProfileFile::Loaded() const {
  // A failed read also fills text_, so this object does not try the file again.
  if (!text_) {
    text_.emplace();
    ReadProfileText(fileName_, *text_);
  }
  return *text_;
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
  return Loaded().Value(section, key, defaultValue);
}

int32_t ProfileFile::ReadInteger(std::string_view section, std::string_view key,
                                 int32_t defaultValue) const {
  int32_t v = defaultValue;
  // The empty default makes a missing key fail the parse just as an empty value does.
  if (!ParseProfileInteger(ReadString(section, key, ""), v)) return defaultValue;
  return v;
}

bool ProfileFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  // A word such as "yes" is no integer and gives the default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool ProfileFile::WriteValues(std::string_view section, std::initializer_list<ProfileValue> values) {
  if (!WriteProfileStrings(fileName_, section, values)) return false;
  // The text read keeps up with what was written.
  if (text_) {
    // These values have already passed the check in WriteProfileStrings. With nothing loaded yet,
    // the first read will fetch them from the file.
    for (const ProfileValue& v : values) text_->Set(section, v.key, v.value);
  }
  return true;
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  return WriteValues(section, {ProfileValue{key, std::string(value)}});
}

std::string ProfileFile::IntegerText(int32_t value) {
  // The longest text, "-2147483648", has 11 characters, so it fits. to_chars adds no ending zero,
  // hence the length taken from ptr.
  char buf[16];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, static_cast<size_t>(ptr - buf));
}

bool ProfileFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  return WriteString(section, key, IntegerText(value));
}

bool ProfileFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, BoolText(value));
}

}  // namespace platform
