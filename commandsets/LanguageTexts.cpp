#include "commandsets/LanguageTexts.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "common/Exceptions.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"

namespace {

// Language files are a few kilobytes; anything near this is not one.
constexpr size_t kMaxLanguageFileBytes = 16u << 20;

// One language file as read: immutable once built, so any number of threads
// may look texts up in it without a lock.
class TLanguageFile {
 public:
  TLanguageFile(std::string fileName, std::string_view text) : fileName_(std::move(fileName)) {
    Parse(text);
  }

  const std::string& FileName() const { return fileName_; }

  const std::string* Find(TLanguageSection section, int32_t n) const {
    const auto& texts = section == TLanguageSection::Zelvo ? zelvo_ : errors_;
    auto it = texts.find(n);
    return it == texts.end() ? nullptr : &it->second;
  }

 private:
  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
    return s;
  }

  static bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    return true;
  }

  // A key counts only in the form the look-up writes the number: decimal,
  // a minus sign for negatives, no leading zeros or plus sign.
  static bool ParseKey(std::string_view key, int32_t& n) {
    auto res = std::from_chars(key.data(), key.data() + key.size(), n);
    if (res.ec != std::errc() || res.ptr != key.data() + key.size()) return false;
    char buf[16];
    auto out = std::to_chars(buf, buf + sizeof buf, n);
    return std::string_view(buf, static_cast<size_t>(out.ptr - buf)) == key;
  }

  // Ini form: "[Section]" lines, "key=value" lines below them, both trimmed;
  // empty lines and lines starting with ";" are skipped.  Lines end at CR,
  // LF or CR LF.  Where a number occurs twice in a section the first counts.
  void Parse(std::string_view text) {
    std::unordered_map<int32_t, std::string>* section = nullptr;
    while (!text.empty()) {
      size_t end = text.find_first_of("\r\n");
      std::string_view line = Trim(text.substr(0, end));
      if (end == std::string_view::npos) {
        text = {};
      } else {
        size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        text.remove_prefix(next);
      }
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
        std::string_view name = Trim(line.substr(1, line.size() - 2));
        section = EqualsIgnoringCase(name, "Zelvo")    ? &zelvo_
                  : EqualsIgnoringCase(name, "Errors") ? &errors_
                                                        : nullptr;
        continue;
      }
      size_t eq = line.find('=');
      int32_t n = 0;
      if (section == nullptr || eq == std::string_view::npos || !ParseKey(Trim(line.substr(0, eq)), n))
        continue;
      section->emplace(n, std::string(Trim(line.substr(eq + 1))));
    }
  }

  std::string fileName_;
  std::unordered_map<int32_t, std::string> zelvo_;
  std::unordered_map<int32_t, std::string> errors_;
};

using LanguageFilePtr = std::shared_ptr<const TLanguageFile>;

// How a switch stays safe for readers that take no lock: the selected file is
// an immutable object behind an atomic shared pointer.  A look-up loads the
// pointer (taking a share of the object) and returns a copy of the text, so
// a switch that replaces the pointer meanwhile never frees what a reader
// still holds; the last share frees the old object.  The previous file is
// also kept as the spare until the next switch, as the original did.
struct LanguageState {
  std::mutex lock;                            // serialises switches
  std::atomic<LanguageFilePtr> current;       // read by every look-up
  LanguageFilePtr spare;                      // under lock
  std::string fileName;                       // under lock
};

// Never destroyed: a look-up from a thread still running at process exit
// must not meet a destroyed object.
LanguageState& State() {
  static LanguageState* state = new LanguageState;
  return *state;
}

std::string ByteSwapped16(std::string_view bytes) {
  std::string out(bytes);
  for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

// The text of a file by its byte-order mark: UTF-16 little or big endian,
// UTF-8, else the 8-bit code page.
std::string DecodeLanguageFile(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    return platform::Utf16LeBytesToUtf8(ByteSwapped16(bytes.substr(2)));
  return platform::DecodeFileText(bytes);
}

bool IsSafeCode(std::string_view code) {
  return code.find('/') == std::string_view::npos && code.find('\0') == std::string_view::npos;
}

// Reads the file for a name built from folder and code.  Missing gives an
// empty file; unreadable throws.
LanguageFilePtr ReadLanguageFile(std::string fileName, std::string_view folder,
                                 std::string_view code) {
  std::string path;
  if (!folder.empty() && IsSafeCode(code)) {
    std::string_view dir = folder;
    if (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    path = platform::FindFileInFolder(dir, "Zelvo4" + std::string(code) + ".txt");
  }
  std::string bytes;
  if (!path.empty() && !platform::ReadFileNoFollow(path, bytes, kMaxLanguageFileBytes)) {
    int err = errno;
    if (err != ENOENT)
      throw Exception("Cannot open file \"" + path + "\". " +
                      std::generic_category().message(err));
    bytes.clear();
  }
  return std::make_shared<const TLanguageFile>(std::move(fileName), DecodeLanguageFile(bytes));
}

std::string Lookup(TLanguageSection section, int32_t n, std::string_view Default) {
  LanguageFilePtr file = State().current.load(std::memory_order_acquire);
  if (file) {
    if (const std::string* text = file->Find(section, n)) return *text;
  }
  return std::string(Default);
}

}  // namespace

std::string GetLanguageText(int32_t n, std::string_view Default) {
  return Lookup(TLanguageSection::Zelvo, n, Default);
}

std::string GetLanguageErrorText(int32_t n, std::string_view Default) {
  return Lookup(TLanguageSection::Errors, n, Default);
}

std::string GetLanguageText(const TLanguageText& text) {
  return Lookup(text.Section, text.Number, text.Default);
}

void LoadLanguageFileIn(std::string_view folder, std::string_view Language) {
  std::string dir(folder);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string name = dir + "Zelvo4" + std::string(Language) + ".txt";

  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.fileName = name;
  LanguageFilePtr current = state.current.load(std::memory_order_acquire);
  if (!current) {
    state.current.store(ReadLanguageFile(name, dir, Language), std::memory_order_release);
  } else if (current->FileName() != name) {
    // The spare goes first, as in the original: a failed read leaves the
    // current file selected and no spare.
    state.spare.reset();
    LanguageFilePtr fresh = ReadLanguageFile(name, dir, Language);
    state.spare = std::move(current);
    state.current.store(std::move(fresh), std::memory_order_release);
  }
}

void LoadLanguageFile(std::string_view Language) {
  LoadLanguageFileIn(platform::ExeFolder(), Language);
}

std::string LanguageFileName() {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.fileName;
}

void FreeLanguageFiles() {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.current.store(nullptr, std::memory_order_release);
  state.spare.reset();
  state.fileName.clear();
}
