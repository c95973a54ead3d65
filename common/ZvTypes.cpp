/*
 * Turns an axis-unit code into display text through a table expanded from Zelvo64Units.def. A
 * compile-time check ties each code to its row index, so a lookup needs just one bounds test and
 * an array access.
 */
#include "common/ZvTypes.h"

#include <cstddef>
#include <iterator>

namespace {

struct UnitRow {
  std::uint8_t code;
  const char* name;
};
constexpr UnitRow kUnits[] = {
#define ZVX_UNIT(Code, Name, Text) {Code, Text},
#include "Zelvo64Units.def"
#undef ZVX_UNIT
};

// A code indexes its row.
constexpr bool CodesRunFromZero() {
  for (std::size_t i = 0; i < std::size(kUnits); ++i)
    if (kUnits[i].code != i) return false;
  return true;
}
static_assert(CodesRunFromZero(), "unit codes 0, 1, 2, ... in order");

}  // namespace

// The bound matters because a record from outside can carry a byte beyond the last row.
std::string DimensionName(std::uint8_t code) { return code < std::size(kUnits) ? kUnits[code].name : ""; }

std::string DimensionUnitStr(std::uint8_t code) { return "[" + DimensionName(code) + "]"; }
