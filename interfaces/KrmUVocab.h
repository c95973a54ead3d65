// The "U" protocol's commands as values (KrmUVocab.def) and the builders of
// its command texts.  Controller texts are 8-bit byte strings: a command byte
// may be NUL or CR.  They sit with the interfaces: the ISA card's interface
// asks the controller's version in them, below the legacy command sets.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace krmu {

enum class Arg { None, Int, Char, Digits };
enum class Reply { None, Line, OnP };

// The sets name axes 1..3 only.
inline constexpr int kMaxAxes = 3;

struct Set {
  char byte;
  Arg arg;
};
struct AxisSet {
  char first;
  int axes;
  Arg arg;
  // The command byte of axis 1..axes.
  constexpr char Byte(int axis) const { return static_cast<char>(first + axis - 1); }
};
struct Query {
  char byte;
  Arg arg;
};
struct AxisQuery {
  char first;
  constexpr char Byte(int axis) const { return static_cast<char>(first + axis - 1); }
};
struct Action {
  std::string_view letters;
  Reply reply;
};

#define ZV_U_SET(Id, Byte, A) inline constexpr Set Id{static_cast<char>(Byte), Arg::A};
#define ZV_U_AXIS_SET(Id, First, Axes, A) inline constexpr AxisSet Id{static_cast<char>(First), Axes, Arg::A};
#define ZV_U_QUERY(Id, Byte, A) inline constexpr Query Id{static_cast<char>(Byte), Arg::A};
#define ZV_U_AXIS_QUERY(Id, First) inline constexpr AxisQuery Id{static_cast<char>(First)};
#define ZV_U_ACTION(Id, Letters, R) inline constexpr Action Id{Letters, Reply::R};
#define ZV_U_TEXT(Id, Text) inline constexpr std::string_view Id{Text};
#include "interfaces/KrmUVocab.def"

// Every command byte of the table, the per-axis ones for each of their axes.
inline constexpr auto kAllBytes = [] {
  std::array<unsigned char, 64> bytes{};
  size_t n = 0;
#define ZV_U_SET(Id, Byte, A) bytes[n++] = static_cast<unsigned char>(Byte);
#define ZV_U_AXIS_SET(Id, First, Axes, A) \
  for (int i = 0; i < (Axes); ++i) bytes[n++] = static_cast<unsigned char>((First) + i);
#define ZV_U_QUERY(Id, Byte, A) bytes[n++] = static_cast<unsigned char>(Byte);
#define ZV_U_AXIS_QUERY(Id, First) \
  for (int i = 0; i < kMaxAxes; ++i) bytes[n++] = static_cast<unsigned char>((First) + i);
#include "interfaces/KrmUVocab.def"
  return std::pair{bytes, n};
}();

constexpr bool BytesDistinct() {
  const auto& bytes = kAllBytes.first;
  const size_t n = kAllBytes.second;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (bytes[i] == bytes[j]) return false;
  return true;
}
static_assert(BytesDistinct(), "two commands of the U protocol share a command byte");

// "U", the command byte, the argument, CR.
inline std::string Line(char byte, std::string_view arg = {}) {
  std::string s;
  s.reserve(arg.size() + 3);
  s += 'U';
  s += byte;
  s += arg;
  s += '\r';
  return s;
}
inline std::string Line(const Set& c, std::string_view arg = {}) { return Line(c.byte, arg); }
inline std::string Line(const Query& c, std::string_view arg = {}) { return Line(c.byte, arg); }
inline std::string Line(const AxisSet& c, int axis, std::string_view arg) { return Line(c.Byte(axis), arg); }
inline std::string Line(const AxisQuery& c, int axis) { return Line(c.Byte(axis)); }
// "U", 0x07, the letters, the argument, CR.
inline std::string ActionLine(const Action& a, std::string_view arg = {}) {
  return Line(ActionCmd, std::string(a.letters) + std::string(arg));
}
// "UP\r": the reply of the last action.
inline std::string ReplyLine() { return Line(ReplyRequest); }

}  // namespace krmu
