// Feeds arbitrary received bytes, in chunks of arbitrary sizes, to the serial
// interface's line cutter and to its status-line test.  The first byte picks
// the longest line kept; the second the chunk size and whether the cutter
// forgets its unfinished line now and then (as a new exchange makes it).
// Every line handed on must hold exactly one CR, at its end, and fit the
// limit; without refused or forgotten lines, the lines and the pending rest
// must give back the input byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "interfaces/if_RS232t.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t maxLine = 1 + data[0] % 64;
  const size_t chunkSize = 1 + (data[1] & 0x7F) % 17;
  const bool resets = (data[1] & 0x80) != 0;
  std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

  TRS232LineCutter cutter(maxLine);
  std::string joined;
  bool lossy = false;  // a line was refused or forgotten
  for (size_t at = 0; at < input.size(); at += chunkSize) {
    if (resets && (at / chunkSize) % 3 == 2) {
      lossy = lossy || cutter.Pending() > 0 || cutter.Refusing();
      cutter.Reset();
      if (cutter.Pending() != 0 || cutter.Refusing()) std::abort();
    }
    cutter.Feed(input.substr(at, chunkSize), [&](std::string line) {
      if (line.empty()) {
        lossy = true;
        return;
      }
      if (line.size() > maxLine || line.back() != '\r' || line.find('\r') != line.size() - 1) std::abort();
      (void)IsRS232StatusLine(line);
      joined += line;
    });
    if (cutter.Pending() > maxLine) std::abort();
  }
  lossy = lossy || cutter.Refusing();
  if (!lossy && joined.size() + cutter.Pending() != input.size()) std::abort();
  if (!lossy && input.substr(0, joined.size()) != joined) std::abort();
  return 0;
}
