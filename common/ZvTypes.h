// Small types of the controller definitions that the command, connection and
// configuration records embed: axis units, byte pairs, port-access results.
// Kept apart from the records themselves so every layer can use them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "common/BuildProfile.h"
#include "common/VStdDef.h"

using TByteArray2 = std::array<std::uint8_t, 2>;

// Result of the port-access operations of the ISA card.
enum TFCTRET : std::uint8_t { FCT_Okay = 0, FCT_Retry = 1, FCT_Abort = 2 };

// The unit of an axis's values.  One byte; a record from outside may hold any
// byte value, which the fixed underlying type keeps well defined.
enum TZV_Dimension : std::uint8_t {
#define ZVX_UNIT(Code, Name, Text) su##Name = Code,
#include "Zelvo64Units.def"
#undef ZVX_UNIT
};

// The highest unit code either build knows (5: nm, in the 32-bit build inch).
inline constexpr std::uint8_t suLastUnit = [] {
  std::uint8_t last = 0;
#define ZVX_UNIT(Code, Name, Text) last = Code > last ? Code : last;
#include "Zelvo64Units.def"
#undef ZVX_UNIT
  return last;
}();
static_assert(suLastUnit == 5);

using TZV_Dimensions = std::array<TZV_Dimension, 4>;

// The trigger output's setting: a number in the 64-bit build, on or off in
// the 32-bit build.
using TZVTrigger = std::conditional_t<kBuild.triggerOnOff, bool, int32_t>;

static_assert(sizeof(TByteArray2) == 2);
static_assert(sizeof(TFCTRET) == 1);
static_assert(sizeof(TZV_Dimension) == 1);
static_assert(sizeof(TZV_Dimensions) == 4);

// Short name of a unit code ("Ink", "µm", "mm", "°", "U", "nm"; "in." in
// the 32-bit build; UTF-8),
// empty for an unknown code.
std::string DimensionName(std::uint8_t code);

// "[" + DimensionName + "]", "[]" for an unknown code.
std::string DimensionUnitStr(std::uint8_t code);
