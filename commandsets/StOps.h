// Helpers that expand the operations table StOps.def: the operation ids in
// slot order, their names, and the macros that turn a row's (type, name)
// parameter pairs into declarations, argument lists and type lists.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

// ---- preprocessor map over (type, name) pairs ------------------------------
// ZV_PP_MAP(m, (T1, n1), (T2, n2)) gives m(T1, n1), m(T2, n2);
// ZV_PP_EACH does the same without the commas.  Up to 64 pairs.
#define ZV_PP_PARENS ()
#define ZV_PP_EXPAND(...) ZV_PP_EXPAND3(ZV_PP_EXPAND3(ZV_PP_EXPAND3(ZV_PP_EXPAND3(__VA_ARGS__))))
#define ZV_PP_EXPAND3(...) ZV_PP_EXPAND2(ZV_PP_EXPAND2(ZV_PP_EXPAND2(ZV_PP_EXPAND2(__VA_ARGS__))))
#define ZV_PP_EXPAND2(...) ZV_PP_EXPAND1(ZV_PP_EXPAND1(ZV_PP_EXPAND1(ZV_PP_EXPAND1(__VA_ARGS__))))
#define ZV_PP_EXPAND1(...) __VA_ARGS__

#define ZV_PP_MAP(m, ...) __VA_OPT__(ZV_PP_EXPAND(ZV_PP_MAP_STEP(m, __VA_ARGS__)))
#define ZV_PP_MAP_STEP(m, pair, ...) m pair __VA_OPT__(, ZV_PP_MAP_AGAIN ZV_PP_PARENS(m, __VA_ARGS__))
#define ZV_PP_MAP_AGAIN() ZV_PP_MAP_STEP

#define ZV_PP_EACH(m, ...) __VA_OPT__(ZV_PP_EXPAND(ZV_PP_EACH_STEP(m, __VA_ARGS__)))
#define ZV_PP_EACH_STEP(m, pair, ...) m pair __VA_OPT__(ZV_PP_EACH_AGAIN ZV_PP_PARENS(m, __VA_ARGS__))
#define ZV_PP_EACH_AGAIN() ZV_PP_EACH_STEP

// ---- parameter lists of a row ----------------------------------------------
#define ZV_ST_PARAM_DECL(T, n) T n
#define ZV_ST_PARAM_TYPE(T, n) T
#define ZV_ST_PARAM_NAME(T, n) n
// "T1 n1, T2 n2"
#define ZV_ST_PARAMS(...) ZV_PP_MAP(ZV_ST_PARAM_DECL, __VA_ARGS__)
// "T1, T2" (unnamed parameters of a definition that ignores them)
#define ZV_ST_TYPES(...) ZV_PP_MAP(ZV_ST_PARAM_TYPE, __VA_ARGS__)
// "n1, n2"
#define ZV_ST_NAMES(...) ZV_PP_MAP(ZV_ST_PARAM_NAME, __VA_ARGS__)
// ", T1, T2" and ", n1, n2": for appending to a list that is never empty
#define ZV_ST_COMMA_TYPES(...) __VA_OPT__(, ZV_ST_TYPES(__VA_ARGS__))
#define ZV_ST_COMMA_NAMES(...) __VA_OPT__(, ZV_ST_NAMES(__VA_ARGS__))

// A parameter the operation writes into: a reference to something not const.
template <class T>
inline constexpr bool kStIsOutput =
    std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>;

// ---- operation ids ----------------------------------------------------------
// One id per slot, equal to the slot number.  The id of an overload is its
// own (SetJoyRedCurAxis for the per-axis SetJoyRedCur); StOpName gives the
// operation's name.
enum class StOp : int {
#define ZV_ST_CTOR(Slot, Name, ...) Name,
#define ZV_ST_OP(Slot, Name, ...) Name,
#define ZV_ST_OP_OVERLOAD(Slot, Id, ...) Id,
#include "commandsets/StOps.def"
};

inline constexpr std::array kStOpSlots = {
#define ZV_ST_CTOR(Slot, ...) Slot,
#define ZV_ST_OP(Slot, ...) Slot,
#include "commandsets/StOps.def"
};

inline constexpr std::array<std::string_view, kStOpSlots.size()> kStOpNames = {
#define ZV_ST_CTOR(Slot, Name, ...) #Name,
#define ZV_ST_OP(Slot, Name, ...) #Name,
#include "commandsets/StOps.def"
};

inline constexpr int kStOpCount = static_cast<int>(kStOpSlots.size());
static_assert(kStOpCount == 624,
              "commandsets/StOps.def has 624 rows (the constructor and the operations of Tst_ger): a row "
              "added or taken away changes this count (commandsets/StOps.h) and no other");

namespace stops_detail {
constexpr bool SlotsInOrder() {
  for (int i = 0; i < kStOpCount; ++i)
    if (kStOpSlots[i] != i) return false;
  return true;
}
}  // namespace stops_detail
static_assert(stops_detail::SlotsInOrder(), "rows of StOps.def are in slot order, from 0 without a gap");
static_assert(static_cast<int>(StOp::ConfigMaxAxes) == 623 &&
                  static_cast<int>(StOp::SetJoyRedCurAxis) == 506,
              "operation ids are slot numbers");

// The operation's name ("SetJoyRedCur" for both overloads); empty for an id
// outside the table.
constexpr std::string_view StOpName(StOp op) {
  int i = static_cast<int>(op);
  return i >= 0 && i < kStOpCount ? kStOpNames[i] : std::string_view();
}
