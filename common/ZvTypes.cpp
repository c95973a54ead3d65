#include "common/ZvTypes.h"

std::string DimensionName(std::uint8_t code) {
  static constexpr const char* kNames[] = {"Ink", "\xC2\xB5m", "mm", "\xC2\xB0", "U", "nm"};
  return code < std::size(kNames) ? kNames[code] : "";
}

std::string DimensionUnitStr(std::uint8_t code) { return "[" + DimensionName(code) + "]"; }
