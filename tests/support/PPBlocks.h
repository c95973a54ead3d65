// Data blocks as the PP controllers send them, for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/NumberText.h"
#include "interfaces/PPFrame.h"

namespace testsupport {

// The bytes of one field: seven bits of the value per byte, in bits 1..7,
// least significant first.
inline std::string Field(uint64_t v, int size) {
  std::string s;
  for (int k = 0; k < size; ++k) s += static_cast<char>((7 * k < 64 ? (v >> (7 * k)) & 0x7F : 0) << 1);
  return s;
}

inline std::string Hex(int64_t v, int digits) { return numtext::Hex(static_cast<uint64_t>(v), digits); }

// A block with the given channel words and data; lengthFix is added to the
// block length the header states.
inline std::string Block(int kind, int channels, const std::vector<int>& words, const std::string& data,
                  int lengthFix = 0) {
  std::string b(1, kPPBlockStart);
  b += Hex(kind, 4) + Hex(channels, 4);
  for (int w : words) b += Hex(w, 4);
  b += Hex(static_cast<int64_t>(data.size()), 8);
  b += Hex(static_cast<int64_t>(data.size()) + 26 + 4 * static_cast<int64_t>(words.size()) + lengthFix, 8);
  b += data;
  b += kPPBlockEnd;
  return b;
}

}  // namespace testsupport
