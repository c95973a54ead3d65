// Feeds arbitrary file bytes to the language files: written as the file of
// a language code and selected, then every number the bytes could name is
// looked up in both sections.  A look-up must give the file's text or the
// default, never fail; the selection must leave the file's name in force.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "commandsets/LanguageTexts.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/zelvo-fuzz-lang-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Selecting the name already selected reads nothing: alternate two codes.
  static bool second = false;
  second = !second;
  const std::string code = second ? "FB" : "FA";
  const std::string path = Folder() + "/Zelvo4" + code + ".txt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  LoadLanguageFileIn(Folder(), code);
  if (LanguageFileName() != path) std::abort();
  for (int32_t n = -2; n < 40; ++n) {
    (void)GetLanguageText(n, "default");
    (void)GetLanguageErrorText(n, ControllerErrorDefault(n));
  }
  for (int32_t err = -1; err < 4140; err += err < 10 ? 1 : 7) (void)ZvErrorText(err);
  return 0;
}
