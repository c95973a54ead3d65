// The error codes of the library by name (kZvErrRead, ...), from the one
// table of codes that the public header expands as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>

enum TZV_ErrorCode : int32_t {
#define ZVX_ERROR(Number, Name, Text, Meaning) kZvErr##Name = Number,
#include "Zelvo64Errors.def"
#undef ZVX_ERROR
  kZvOk = kZvErrOk,
};

namespace zverrors {
inline constexpr int32_t kNumbers[] = {
#define ZVX_ERROR(Number, Name, Text, Meaning) Number,
#include "Zelvo64Errors.def"
#undef ZVX_ERROR
};
constexpr bool Ascending() {
  for (size_t i = 1; i < std::size(kNumbers); ++i)
    if (kNumbers[i - 1] >= kNumbers[i]) return false;
  return true;
}
static_assert(Ascending(), "error codes in ascending order, each once");
}  // namespace zverrors
