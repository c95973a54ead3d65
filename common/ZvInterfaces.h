// The interface types of the connection record by name (kZvIfaceSerial, ...)
// and their rows, from the one table that the public header expands as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

enum TZV_InterfaceType : int32_t {
#define ZVX_INTERFACE(Number, Name, Field, Class, Build, Description) kZvIface##Name = Number,
#include "Zelvo64Interfaces.def"
#undef ZVX_INTERFACE
};

// What a type reads of the connection record besides the type: BaudRate
// stands for the port name and the baud rate.
enum class TZVIfaceField : uint8_t { BaudRate, IOAddress, CardIndex };
// What this build does with a type.
enum class TZVIfaceBuild : uint8_t { Served, Refused, NotBuilt };

struct TZVInterfaceRow {
  int32_t Number;
  std::string_view Name;
  TZVIfaceField Field;
  std::string_view ClassName;
  TZVIfaceBuild Build;
  std::string_view RefusedLine;  // the error line's text after "Fehler:" (Refused only)
};

#define ZV_IFACE_BUILD_Served TZVIfaceBuild::Served, {}
#define ZV_IFACE_BUILD_Refused(line) TZVIfaceBuild::Refused, line
#define ZV_IFACE_BUILD_NotBuilt TZVIfaceBuild::NotBuilt, {}
inline constexpr TZVInterfaceRow kZVInterfaceRows[] = {
#define ZVX_INTERFACE(Number, Name, Field, Class, Build, Description) \
  {Number, #Name, TZVIfaceField::Field, #Class, ZV_IFACE_BUILD_##Build},
#include "Zelvo64Interfaces.def"
#undef ZVX_INTERFACE
};
#undef ZV_IFACE_BUILD_Served
#undef ZV_IFACE_BUILD_Refused
#undef ZV_IFACE_BUILD_NotBuilt

namespace zvifaces {
constexpr bool Ascending() {
  for (size_t i = 1; i < std::size(kZVInterfaceRows); ++i)
    if (kZVInterfaceRows[i - 1].Number >= kZVInterfaceRows[i].Number) return false;
  return true;
}
static_assert(Ascending(), "interface types in ascending order, each once");
}  // namespace zvifaces

// The row of an interface type; null for a type without one (not served).
constexpr const TZVInterfaceRow* ZVInterfaceRow(int32_t type) {
  for (const TZVInterfaceRow& r : kZVInterfaceRows)
    if (r.Number == type) return &r;
  return nullptr;
}
