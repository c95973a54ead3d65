#include "commandsets/LanguageTexts.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/Exceptions.h"
#include "platform/IniText.h"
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
  // A key counts only in the form the look-up writes the number: decimal,
  // a minus sign for negatives, no leading zeros or plus sign.
  static bool ParseKey(std::string_view key, int32_t& n) {
    auto res = std::from_chars(key.data(), key.data() + key.size(), n);
    if (res.ec != std::errc() || res.ptr != key.data() + key.size()) return false;
    char buf[16];
    auto out = std::to_chars(buf, buf + sizeof buf, n);
    return std::string_view(buf, static_cast<size_t>(out.ptr - buf)) == key;
  }

  // Ini form, read as the profile functions read theirs: "[Section]" lines
  // and "number=text" lines below them, names and texts without the blanks
  // around them, comment lines starting with ";".  Where a number occurs
  // twice in a section the first counts.
  void Parse(std::string_view text) {
    std::unordered_map<int32_t, std::string>* section = nullptr;
    for (const platform::IniLineSpan& span : platform::SplitIniLines(text)) {
      const std::string_view line = span.In(text);
      std::string_view name;
      switch (platform::ClassifyIniLine(line, platform::kProfileSyntax, name)) {
        case platform::IniLineKind::Header:
          section = platform::EqualsIgnoreAsciiCase(name, "Zelvo")    ? &zelvo_
                    : platform::EqualsIgnoreAsciiCase(name, "Errors") ? &errors_
                                                                      : nullptr;
          break;
        case platform::IniLineKind::Key:
          if (int32_t n = 0; section != nullptr && ParseKey(name, n))
            section->emplace(n, std::string(platform::TrimIniBlanks(platform::IniLineValue(line))));
          break;
        case platform::IniLineKind::Free:
          break;
      }
    }
  }

  std::string fileName_;
  std::unordered_map<int32_t, std::string> zelvo_;
  std::unordered_map<int32_t, std::string> errors_;
};

using LanguageFilePtr = std::unique_ptr<const TLanguageFile>;

// How a switch stays safe for readers that take no lock.  The selected file
// is an immutable object behind an atomic pointer.  A look-up announces
// itself in one of two reader counters (chosen by the parity of an epoch),
// loads the pointer, copies the text out and leaves the counter.  A switch
// publishes the new object, then waits out a grace period before it frees
// the old one: it advances the epoch and waits until the counter of the
// previous parity drains, twice, so that every look-up that could still
// hold the old object has left.  Look-ups arriving meanwhile load the new
// object, and they use the other counter, so a stream of them never holds a
// switch up; a look-up only copies a text, so the wait is short.
struct LanguageState {
  std::mutex lock;                                  // serialises switches
  std::atomic<const TLanguageFile*> current{nullptr};  // read by every look-up
  std::atomic<unsigned> epoch{0};
  std::atomic<int> readers[2] = {0, 0};
  std::string fileName;  // under lock
};

// Never destroyed while the code runs: a look-up from a thread still running
// at process exit must not meet a destroyed object.  A shared library
// releases it at its unload.
LanguageState*& StateSlot() {
  static LanguageState* state = new LanguageState;
  return state;
}
LanguageState& State() { return *StateSlot(); }

// Waits until no look-up that started before the call can still hold the
// object that was current before it.  Called under the lock.
void WaitForReaders(LanguageState& state) {
  for (int phase = 0; phase < 2; ++phase) {
    unsigned e = state.epoch.fetch_add(1);
    while (state.readers[e & 1].load() != 0) std::this_thread::yield();
  }
}

// Makes next the selected file and frees the one it replaces once no
// look-up holds it any more.  Called under the lock.
void Publish(LanguageState& state, LanguageFilePtr next) {
  LanguageFilePtr previous(state.current.exchange(next.release()));
  if (previous) WaitForReaders(state);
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
  // A language file may be a symbolic link (only the files the library
  // writes refuse them); anything but a regular file is refused.
  if (!path.empty() && !platform::ReadRegularFile(path, bytes, kMaxLanguageFileBytes)) {
    int err = errno;
    if (err != ENOENT)
      throw Exception("Cannot open file \"" + path + "\". " +
                      std::generic_category().message(err));
    bytes.clear();
  }
  return std::make_unique<const TLanguageFile>(std::move(fileName), platform::DecodeIniText(bytes));
}

std::string Lookup(TLanguageSection section, int32_t n, std::string_view Default) {
  LanguageState& state = State();
  std::atomic<int>& readers = state.readers[state.epoch.load() & 1];
  readers.fetch_add(1);
  std::string result;
  const std::string* text = nullptr;
  if (const TLanguageFile* file = state.current.load()) text = file->Find(section, n);
  result = text ? *text : std::string(Default);
  readers.fetch_sub(1);
  return result;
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

// The forms of the text column of the error table.
#define ZV_ERROR_TEXT_NoText std::string()
#define ZV_ERROR_TEXT_Lang(id) GetLanguageText(id)
#define ZV_ERROR_TEXT_CtlText(n) GetLanguageErrorText(n, ControllerErrorDefault(n))
#define ZV_ERROR_TEXT_Fixed(text) std::string(text)

std::string ZvErrorText(int32_t code) {
  switch (code) {
#define ZVX_ERROR(Number, Name, Text, Meaning) \
  case Number:                        \
    return ZV_ERROR_TEXT_##Text;
#include "Zelvo64Errors.def"
#undef ZVX_ERROR
    default:
      return {};
  }
}

#undef ZV_ERROR_TEXT_NoText
#undef ZV_ERROR_TEXT_Lang
#undef ZV_ERROR_TEXT_CtlText
#undef ZV_ERROR_TEXT_Fixed

void LoadLanguageFileIn(std::string_view folder, std::string_view Language) {
  std::string dir(folder);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string name = dir + "Zelvo4" + std::string(Language) + ".txt";

  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.fileName = name;
  // Only switches change the pointer, and they hold the lock.
  const TLanguageFile* current = state.current.load();
  if (current && current->FileName() == name) return;
  // A read that throws leaves the current file selected.
  Publish(state, ReadLanguageFile(name, dir, Language));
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
  Publish(state, nullptr);
  state.fileName.clear();
}

void ReleaseLanguageTexts() {
  FreeLanguageFiles();
  delete StateSlot();
  StateSlot() = nullptr;
}
