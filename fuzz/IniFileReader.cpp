// Feeds arbitrary file bytes to the ini reader: the configuration-file class
// and the profile-file text read them, the first byte choosing whether they
// are taken as a UTF-16LE file (a byte-order mark in front) or as they are.
// Every typed read must answer; a save and a second read must give back the
// same sections and lines, and a second save the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/IniFile.h"
#include "platform/ProfileFile.h"
#include "platform/Stream.h"
#include "platform/TextCodec.h"

namespace {

// The saved bytes, taken from the stream the save writes to.
class Sink : public platform::MemoryStream {
 public:
  explicit Sink(std::string* out) : out_(out) {}
  ~Sink() override { *out_ = Bytes(); }

 private:
  std::string* out_;
};

class FuzzIni : public TMyIniFile {
 public:
  FuzzIni(platform::Stream& s) : TMyIniFile(s, "") {
    SetMakeBackup(false);
    SetOnInputStream([this](TMyIniFile&) { return std::unique_ptr<platform::Stream>(std::make_unique<Sink>(&saved)); });
  }
  ~FuzzIni() override { m_bChanged = false; }
  std::string SaveAll() {
    m_bChanged = true;
    Save();
    return saved;
  }
  std::string saved;
};

using Content = std::vector<std::pair<std::string, std::vector<std::string>>>;

Content ContentOf(TMyIniFile& ini) {
  Content c;
  std::lock_guard g(ini.Lock());
  TMyStringList& list = ini.SecList();
  for (int i = 0; i < list.Count(); ++i) {
    const TSection* s = list.Objects(i);
    std::vector<std::string> lines;
    for (int j = 0; j < s->Strings.Count(); ++j) lines.push_back(s->Strings[j]);
    c.emplace_back(s->Name, std::move(lines));
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) bytes.insert(0, platform::kUtf16LeBom);

  platform::MemoryStream in(bytes);
  FuzzIni ini(in);
  std::vector<std::string> sections, names, values;
  ini.ReadSections(sections);
  for (const std::string& section : sections) {
    ini.ReadSection(section, names);
    ini.ReadSectionWerte(section, values);
    for (const std::string& key : names) {
      (void)ini.ReadString(section, key);
      (void)ini.ReadText(section, key);
      (void)ini.ReadIniI(section, key, int32_t{0}, false);
      (void)ini.ReadIniI(section, key, int64_t{0}, false);
      (void)ini.ReadIniX(section, key, 0.0, false);
      (void)ini.ReadIni(section, key, false, false);
      double d = 0;
      (void)ini.ReadFloat(section, key, d);
      uint8_t b = 0;
      (void)ini.ReadByte(section, key, b);
    }
  }
  (void)ini.CalcCheckSum();

  const std::string saved = ini.SaveAll();
  if (!saved.starts_with(platform::kUtf16LeBom)) std::abort();
  platform::MemoryStream again(saved);
  FuzzIni reread(again);
  if (ContentOf(reread) != ContentOf(ini)) std::abort();
  if (reread.SaveAll() != saved) std::abort();

  // The profile functions read the same bytes through the same reader.
  const platform::ProfileText text = platform::ProfileText::FromBytes(bytes);
  for (const std::string& section : sections) {
    (void)text.Value(section, "k", "");
  }
  return 0;
}
