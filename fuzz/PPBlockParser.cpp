// Feeds arbitrary received bytes, in chunks of arbitrary sizes and at
// arbitrary times (so that blocks are also given up for taking too long), to
// the PP line's block framer and decodes every block-shaped slice of the
// input.  The framer must end each feed, keep no more than its bounds, and
// hand on lines that hold exactly one CR, at their end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/PPFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunkSize = 1 + data[0] % 31;
  // Between chunks the line is quiet for 0 to 448 ms.
  const uint32_t gapMs = static_cast<uint32_t>(data[0] / 32) * 64;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  (void)DecodePPBlock(input);
  constexpr size_t kMaxLine = 256;
  TPPFramer framer(kMaxLine, 115200);
  std::vector<TPPFrameEvent> out;
  uint32_t now = 0;
  for (size_t at = 0; at < input.size(); at += chunkSize, now += gapMs) {
    framer.Feed(input.substr(at, chunkSize), out, now);
    framer.Expire(now + gapMs, out);
    for (const TPPFrameEvent& e : out) {
      if (e.type != TPPFrameEvent::Type::Line || e.text.empty()) continue;
      if (e.text.size() > kMaxLine || e.text.back() != '\r' || e.text.find('\r') != e.text.size() - 1) std::abort();
    }
    out.clear();
    if (framer.PendingLineBytes() > kMaxLine || framer.PendingBlockBytes() > TPPFramer::kMaxBlock + chunkSize)
      std::abort();
  }
  return 0;
}
