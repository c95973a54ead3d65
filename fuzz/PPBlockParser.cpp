// Feeds arbitrary received bytes, in chunks of arbitrary sizes and at
// arbitrary times (so that blocks are also given up for taking too long), to
// the PP line's block framer and decodes every block-shaped slice of the
// input.  The framer must end each feed, keep no more than its bounds, and
// hand on lines that hold exactly one CR, at their end.  Then a block cut
// inside its header, followed after a pause by an answer of the input's
// text without hex digits: the framer must give up the block and hand on the
// answer whole and alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/PPFrame.h"

namespace {

void CutHeaderThenAnswer(std::string_view input, size_t chunkSize, uint32_t pauseMs) {
  const std::string header = std::string(1, kPPBlockStart) + "0002000200058005" + "00000014" + "00000036";
  const size_t cutAt = 1 + (input.empty() ? 0 : static_cast<uint8_t>(input[0]) % (header.size() - 1));
  // No hex digit in it either, so that no header can go on in it.
  auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  std::string answer = "@";
  for (char c : input.substr(input.empty() ? 0 : 1))
    if (c >= 0x20 && c < 0x7F && !hexDigit(c) && answer.size() < 200) answer += c;
  answer += '\r';

  TPPFramer framer(256, 115200);
  std::vector<TPPFrameEvent> out;
  framer.Feed(header.substr(0, cutAt), out, 0);
  uint32_t now = 0;
  // The receive side gives up what falls due before more comes.
  if (framer.MsUntilDue(now) <= pauseMs) framer.Expire(framer.MsUntilDue(now), out);
  now = pauseMs;
  for (size_t at = 0; at < answer.size(); at += chunkSize) {
    framer.Feed(std::string_view(answer).substr(at, chunkSize), out, now);
    framer.Expire(now, out);
  }
  for (uint32_t due = framer.MsUntilDue(now); due != TPPFramer::kNotDue; due = framer.MsUntilDue(now)) {
    now += due;
    framer.Expire(now, out);
  }
  if (out.size() != 2 || out[0].type != TPPFrameEvent::Type::BadBlock || out[1].type != TPPFrameEvent::Type::Line ||
      out[1].text != answer)
    std::abort();
}

}  // namespace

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
  CutHeaderThenAnswer(input, chunkSize, gapMs);
  return 0;
}
