// The command numbers by name (ZVCmd::GetLimit, ...) and their classes, from
// the command table (execution/ZVCmdTable.def).  Code names a command by
// its row, never by its number.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/BuildProfile.h"
#include "execution/ZelvoDef.h"

// The classes of a command number (the Classes column).
namespace zvcmdclass {
inline constexpr uint8_t Plain = 0;
inline constexpr uint8_t Move = 1;
inline constexpr uint8_t NotNested = 2;
inline constexpr uint8_t Retried = 4;
}  // namespace zvcmdclass

// Unscoped inside its namespace, so a name passes where a command number goes.
namespace ZVCmd {
enum Number : int32_t {
#define ZV_CMD(Number, Name, ProtName, Shape, Classes, ...) Name = Number,
#define ZV_CMD_HAND(Number, Name, ProtName, Shape, Classes) Name = Number,
#define ZV_CMD_NONE(Number, Name, Classes) Name = Number,
#include "execution/ZVCmdTable.def"
};
}  // namespace ZVCmd

namespace zvcmds {

struct Row {
  int32_t Number;
  uint8_t Classes;
};

using namespace zvcmdclass;

inline constexpr Row kRows[] = {
#define ZV_CMD(Number, Name, ProtName, Shape, Classes, ...) {Number, Classes},
#define ZV_CMD_HAND(Number, Name, ProtName, Shape, Classes) {Number, Classes},
#define ZV_CMD_NONE(Number, Name, Classes) {Number, Classes},
#include "execution/ZVCmdTable.def"
};

constexpr bool InRange(int32_t n) {
  return (n >= 1 && n <= kLastSetCommand) || (n >= kFirstGetCommand && n <= kLastCommandNumber);
}

// Each number has exactly one row: ascending, inside the two ranges.
constexpr bool EachNumberOnce() {
  for (size_t i = 0; i < std::size(kRows); ++i) {
    if (!InRange(kRows[i].Number)) return false;
    if (i > 0 && kRows[i - 1].Number >= kRows[i].Number) return false;
  }
  return true;
}
static_assert(EachNumberOnce(), "command rows in ascending order, each number once, 1..331 or 401..741");

constexpr size_t CountOf(uint8_t c) {
  size_t n = 0;
  for (const Row& r : kRows) n += (r.Classes & c) != 0;
  return n;
}
static_assert(CountOf(zvcmdclass::Move) == 13,
              "execution/ZVCmdTable.def has 13 Move rows: a Move row added or taken away changes this count "
              "(execution/ZVCmds.h)");
static_assert(CountOf(zvcmdclass::NotNested) == kBuild.notNestedCommands,
              "the NotNested rows of execution/ZVCmdTable.def (15; 14 in the 32-bit build, which has no 186): "
              "one added or taken away changes notNestedCommands in both profiles of common/BuildProfile.h");
// The query range is retried, and only it.
constexpr bool RetriedIsTheQueryRange() {
  for (const Row& r : kRows)
    if (((r.Classes & zvcmdclass::Retried) != 0) != (r.Number >= kFirstGetCommand)) return false;
  return true;
}
static_assert(RetriedIsTheQueryRange(), "the rows of 401..741 and only they are retried");

// Classes by number, 0..kLastCommandNumber.
inline constexpr auto kClasses = [] {
  std::array<uint8_t, kLastCommandNumber + 1> c{};
  for (const Row& r : kRows) c[static_cast<size_t>(r.Number)] = r.Classes;
  return c;
}();

}  // namespace zvcmds

// The classes of a command number; Plain for a number without a row.
constexpr uint8_t ZVCommandClasses(int32_t number) {
  return number >= 0 && number <= kLastCommandNumber ? zvcmds::kClasses[static_cast<size_t>(number)]
                                                     : zvcmdclass::Plain;
}
