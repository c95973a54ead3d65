// Per-axis value types of the library and the small helpers every layer
// shares: one value per axis X, Y, Z, A, answer words, velocity scaling.
// The types sit inside the packed command and configuration records, so their
// sizes and layouts are fixed here and pinned at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// One-byte flag of the packed records: any non-zero byte reads as true, true
// is stored as 1.  A plain bool would make a stray byte from outside (2, 0xFF)
// undefined behaviour when read.
struct ByteBool {
  std::uint8_t value;
  ByteBool() = default;
  constexpr ByteBool(bool b) : value(b ? 1 : 0) {}  // NOLINT: implicit by design
  constexpr operator bool() const { return value != 0; }
};

using T4D = std::array<double, 4>;
using TDVA4 = std::array<double, 4>;

// Four doubles, one per axis; r is the fourth axis, called A in every text.
// a0 and a1 view the same four values in the order X, Y, Z, A, index 0 for X.
union TDV4 {
  struct {
    double x, y, z, r;
  };
  T4D a0;
  TDVA4 a1;
};

// A point of the XY plane or of a correction table.
union TDV2 {
  struct {
    double x, y;
  };
  std::array<double, 2> a;
};

using TDV5 = std::array<double, 5>;        // the move-sequence variables a to e
using TDV8 = std::array<TDV4, 2>;          // eight values as two four-axis vectors
using TBOV4 = std::array<ByteBool, 4>;     // one flag per axis
using TIntArray4 = std::array<std::int32_t, 4>;
using TIntArray2 = std::array<std::int32_t, 2>;
using TStrV4 = std::array<std::string, 4>;  // one 8-bit text per axis
using TCharArray2 = std::array<char16_t, 2>;
using TAnsiChar4 = std::array<char, 4>;
using TCharBuffer500 = std::array<char16_t, 501>;

// The records that embed these types are byte-exact; no gaps anywhere.
static_assert(sizeof(ByteBool) == 1 && alignof(ByteBool) == 1);
static_assert(sizeof(TDV4) == 32 && offsetof(TDV4, x) == 0 && offsetof(TDV4, y) == 8 &&
              offsetof(TDV4, z) == 16 && offsetof(TDV4, r) == 24);
static_assert(sizeof(TDV2) == 16 && offsetof(TDV2, y) == 8);
static_assert(sizeof(TDV5) == 40);
static_assert(sizeof(TDV8) == 64);
static_assert(sizeof(TBOV4) == 4);
static_assert(sizeof(TIntArray4) == 16);
static_assert(sizeof(TIntArray2) == 8);
static_assert(sizeof(TCharArray2) == 4);
static_assert(sizeof(TAnsiChar4) == 4);
static_assert(sizeof(TCharBuffer500) == 1002);
static_assert(std::is_trivially_copyable_v<TDV4> && std::is_standard_layout_v<TDV4> &&
              std::is_trivially_copyable_v<TDV2> && std::is_trivially_copyable_v<TDV8> &&
              std::is_trivially_copyable_v<TBOV4> && std::is_trivial_v<ByteBool>);

inline bool operator==(const TDV4& a, const TDV4& b) { return a.a0 == b.a0; }
inline bool operator==(const TDV2& a, const TDV2& b) { return a.a == b.a; }

// The axis letters in axis order; the key names of four-axis values in
// configuration files and the section suffix of the spline tables.
inline constexpr std::array<char16_t, 4> AxisKeyLetters = {u'X', u'Y', u'Z', u'A'};

TDV4 MakeDV4(double x, double y, double z, double r);

// Word k (0 for the first) of a blank-separated controller answer after runs
// of blanks are collapsed; empty when the answer has fewer words.
std::string GetAnswerWord(std::string_view answer, int k);

// 3 decimals below 0.4, 2 below 4, else 1; halves go to the even neighbour.
double RoundByMagnitude(double v);

// Length minus 2 of the value's shortest text when it holds a decimal point.
int DecimalsOfFloat(double v);

// Rounds Vel by magnitude and splits it into a value with at most one decimal
// and a factor 1, 0.1 or 0.01.
void ScaleVelocity(double& Vel, double& Factor);
