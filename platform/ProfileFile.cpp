#include "platform/ProfileFile.h"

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

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One line of the file as found, without its line end.
struct Line {
  size_t begin;  // offset of the line in the content
  size_t end;    // offset of its line end (or the end of the content)
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t stop = nl == std::string_view::npos ? text.size() : nl;
    size_t end = stop;
    if (end > pos && text[end - 1] == '\r') --end;
    lines.push_back({pos, end});
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  return lines;
}

// The section name of a header line, or false for any other line.
bool SectionName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// The key of a key line, or false for a line without "=".
bool KeyName(std::string_view line, std::string_view& key) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  return true;
}

// Where a key stands in the content.
struct Found {
  bool section = false;
  bool key = false;
  size_t keyLine = 0;      // index of the key's line
  size_t insertAfter = 0;  // index of the section's last non-blank line
};

Found Find(std::string_view text, const std::vector<Line>& lines, std::string_view section,
           std::string_view key) {
  Found f;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    std::string_view name;
    if (SectionName(line, name)) {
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
    if (!Trim(line).empty()) f.insertAfter = i;
    std::string_view k;
    if (KeyName(line, k) && EqualsIgnoreAsciiCase(k, key)) {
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
  return Trim(key).empty() || key.find('=') != std::string_view::npos ||
         section.find(']') != std::string_view::npos;
}

}  // namespace

ProfileText ProfileText::FromBytes(std::string_view bytes) {
  ProfileText t;
  t.kind_ = SniffFileTextKind(bytes);
  t.text_ = DecodeFileText(bytes);
  return t;
}

bool ProfileText::Find(std::string_view section, std::string_view key, std::string& value) const {
  const std::string_view view = text_;
  const auto lines = SplitLines(view);
  const Found f = ::platform::Find(view, lines, section, key);
  if (!f.key) return false;
  std::string_view line = view.substr(lines[f.keyLine].begin, lines[f.keyLine].end - lines[f.keyLine].begin);
  std::string_view v = Trim(line.substr(line.find('=') + 1));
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
  lines.clear();
  const std::string_view view = text_;
  bool found = false;
  for (const Line& l : SplitLines(view)) {
    std::string_view line = view.substr(l.begin, l.end - l.begin);
    std::string_view name;
    if (SectionName(line, name)) {
      if (found) break;
      found = EqualsIgnoreAsciiCase(name, section);
      continue;
    }
    if (!found) continue;
    line = Trim(line);
    if (!line.empty() && line.front() != ';') lines.emplace_back(line);
  }
  return found;
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (Refused(section, key, value)) {
    errno = EINVAL;
    return false;
  }
  const std::string_view body = text_;
  const auto lines = SplitLines(body);
  const Found f = ::platform::Find(body, lines, section, key);
  const std::string newLine = std::string(key) + "=" + std::string(value);

  std::string out;
  out.reserve(text_.size() + newLine.size() + section.size() + 8);
  if (f.key) {
    const Line& l = lines[f.keyLine];
    // A key that already holds the value keeps its line as written.
    std::string current;
    if (Find(section, key, current) && current == value) return true;
    out.append(body.substr(0, l.begin));
    out.append(newLine);
    out.append(body.substr(l.end));
  } else if (f.section) {
    // After the section's last non-blank line, before its trailing blanks.
    const Line& l = lines[f.insertAfter];
    const size_t next = l.end < body.size() && body[l.end] == '\r' ? l.end + 2 : l.end + 1;
    const size_t at = std::min(next, body.size());
    out.append(body.substr(0, at));
    if (at == body.size() && !body.empty() && body.back() != '\n') out.append("\r\n");
    out.append(newLine).append("\r\n");
    out.append(body.substr(at));
  } else {
    out.append(body);
    if (!body.empty() && body.back() != '\n') out.append("\r\n");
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
    text = ProfileText();
    return errno == ENOENT;
  }
  text = ProfileText::FromBytes(bytes);
  return true;
}

bool WriteProfileText(const std::string& file, const ProfileText& text) {
  return ReplaceFileAtomically(file, text.ToBytes());
}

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
  for (const ProfileValue& v : values) {
    if (Refused(section, v.key, v.value)) {
      errno = EINVAL;
      return false;
    }
  }
  std::lock_guard lock(g_writeMutex);
  ProfileText text;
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
  if (ec != std::errc() || ptr != text.data() + text.size() || magnitude < 0) return false;
  const int64_t v = negative ? -magnitude : magnitude;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

const ProfileText& ProfileFile::Loaded() const {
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
  if (!ParseProfileInteger(ReadString(section, key, ""), v)) return defaultValue;
  return v;
}

bool ProfileFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool ProfileFile::WriteValues(std::string_view section, std::initializer_list<ProfileValue> values) {
  if (!WriteProfileStrings(fileName_, section, values)) return false;
  // The text read keeps up with what was written.
  if (text_) {
    for (const ProfileValue& v : values) text_->Set(section, v.key, v.value);
  }
  return true;
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  return WriteValues(section, {ProfileValue{key, std::string(value)}});
}

std::string ProfileFile::IntegerText(int32_t value) {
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
