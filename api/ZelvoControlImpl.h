// The row kinds of the controller object's operation tables (ZC*.def): each
// row turns into the definition of one TZelvoControl operation.  Only the
// units that expand such a table include this header.
//
//   ZC_SET(Name, Shape, Cmd)   one line: CommandRoutineSet(ZVCmd::Cmd, argument)
//   ZC_GET(Name, Shape, Cmd)   one line: CommandRoutineGet(ZVCmd::Cmd, argument)
//   ZC_CMD(Name, Shape, Cmd)   a command without parameters
//   ZC_REC(Name, Shape, Cmd, (fields), Copy)
//       a record of its own: parameter i goes into, or (a reference) comes
//       out of, record field i (Vec.x or IntArray[1] name one part of a
//       field); Copy is Always or OnSuccess for the outputs
//   ZC_REC64(...)                 as ZC_REC, with fields only the 64-bit
//       record has: the 32-bit build sends the command without them
//   ZC_HAND(Name, Shape)          written out by hand in the group's unit
//   ZC_ABSTRACT(Name, Shape)      no behaviour: 4003, nothing sent or written
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "api/ZelvoControl.h"
#include "execution/ZVCmds.h"

namespace zcimpl {

enum class Copy { Always, OnSuccess };

template <class A>
inline constexpr bool kIsOut =
    std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

template <class T>
struct IsShortString : std::false_type {};
template <size_t N>
struct IsShortString<TZV_ShortString<N>> : std::true_type {};

// The record is packed, so its fields are reached through their offsets and
// copied bytewise, never bound to references.
inline unsigned char* FieldAt(TZV_CommandPar& r, size_t offset) {
  return reinterpret_cast<unsigned char*>(&r) + offset;
}

// Stores an input parameter into its record field (an output leaves the
// field as it is).
template <class F, class A, class V>
void In(const V& value, unsigned char* p) {
  if constexpr (!kIsOut<A>) {
    if constexpr (IsShortString<F>::value) {
      F s;
      std::memcpy(&s, p, sizeof(F));
      s.Set(std::string(value));
      std::memcpy(p, &s, sizeof(F));
    } else if constexpr (std::is_same_v<F, std::string*>) {
      F old;
      std::memcpy(&old, p, sizeof(F));
      delete old;
      F text = new std::string(value);
      std::memcpy(p, &text, sizeof(F));
    } else if constexpr (std::is_array_v<F>) {
      static_assert(sizeof(V) == sizeof(F) && std::is_trivially_copyable_v<V>, "array parameter fits its field");
      std::memcpy(p, &value, sizeof(F));
    } else {
      const F v = static_cast<F>(value);
      std::memcpy(p, &v, sizeof(F));
    }
  }
}

// Copies a record field into an output parameter; inputs stay as they are.
template <class F, class A, class V>
void Out(V& target, const unsigned char* p) {
  if constexpr (kIsOut<A>) {
    using T = std::remove_reference_t<A>;
    if constexpr (IsShortString<F>::value) {
      F s;
      std::memcpy(&s, p, sizeof(F));
      target = s.Get();
    } else if constexpr (std::is_same_v<F, std::string*>) {
      F text;
      std::memcpy(&text, p, sizeof(F));
      target = CommandParText(text);
    } else if constexpr (std::is_array_v<F>) {
      static_assert(sizeof(T) == sizeof(F) && std::is_trivially_copyable_v<T>, "array parameter fits its field");
      std::memcpy(&target, p, sizeof(F));
    } else {
      F v;
      std::memcpy(&v, p, sizeof(F));
      if constexpr (std::is_same_v<T, bool>) {
        target = v != 0;
      } else {
        target = static_cast<T>(v);
      }
    }
  }
}

template <class... T>
void Ignore(const T&...) {}

template <class R>
R NotBuilt() {
  if constexpr (!std::is_void_v<R>) return R(kZvErrUnexpected);
}

// The mode number of a manual control (joystick, hand wheel) switched on: 1,
// 2 with position counting, 4 with position counting and encoder; the
// encoder needs position counting.
inline int32_t ManualControlMode(bool PositionCount, bool Encoder) { return !PositionCount ? 1 : Encoder ? 4 : 2; }

// Frees the texts a record owns when the operation leaves, also by exception.
struct RecordTexts {
  TZV_CommandPar& r;
  ~RecordTexts() { ReleaseCommandParTexts(r); }
};

}  // namespace zcimpl

#define ZC_STRIP(...) __VA_ARGS__
#define ZC_CAT(a, b) ZC_CAT_I(a, b)
#define ZC_CAT_I(a, b) a##b
#define ZC_PREPEND(n, args) ZC_PREPEND_I(n, ZC_STRIP args)
#define ZC_PREPEND_I(n, ...) (n, __VA_ARGS__)
#define ZC_NARG(...) ZC_NARG_I(__VA_ARGS__, 4, 3, 2, 1, 0)
#define ZC_NARG_I(_1, _2, _3, _4, N, ...) N
#define ZC_AT1(a, ...) a
#define ZC_AT2(a, b, ...) b
#define ZC_AT3(a, b, c, ...) c
#define ZC_AT4(a, b, c, d, ...) d
#define ZC_ZIP(M, F, A) ZC_CAT(ZC_ZIP_, ZC_NARG F)(M, F, A)
#define ZC_ZIP_1(M, F, A) M(ZC_AT1 F, ZC_AT1 A)
#define ZC_ZIP_2(M, F, A) ZC_ZIP_1(M, F, A) M(ZC_AT2 F, ZC_AT2 A)
#define ZC_ZIP_3(M, F, A) ZC_ZIP_2(M, F, A) M(ZC_AT3 F, ZC_AT3 A)
#define ZC_ZIP_4(M, F, A) ZC_ZIP_3(M, F, A) M(ZC_AT4 F, ZC_AT4 A)
#define ZC_IN1(f, a) zcimpl::In<std::remove_reference_t<decltype(r.f)>, decltype(a)>(a, zcimpl::FieldAt(r, offsetof(TZV_CommandPar, f)));
#define ZC_OUT1(f, a) zcimpl::Out<std::remove_reference_t<decltype(r.f)>, decltype(a)>(a, zcimpl::FieldAt(r, offsetof(TZV_CommandPar, f)));

#define ZC_SET(Name, Shape, Cmd) \
  ZG_RET(Shape) TZelvoControl::Name ZG_PARAMS(Shape) { return CommandRoutineSet ZC_PREPEND(ZVCmd::Cmd, ZG_ARGS(Shape)); }
#define ZC_GET(Name, Shape, Cmd) \
  ZG_RET(Shape) TZelvoControl::Name ZG_PARAMS(Shape) { return CommandRoutineGet ZC_PREPEND(ZVCmd::Cmd, ZG_ARGS(Shape)); }
#define ZC_CMD(Name, Shape, Cmd)               \
  ZG_RET(Shape) TZelvoControl::Name ZG_PARAMS(Shape) { \
    TZV_CommandPar r;                          \
    InitCommandPar(r, ZVCmd::Cmd);             \
    zcimpl::RecordTexts texts{r};              \
    return ExecCmd(r);                         \
  }
#define ZC_REC(Name, Shape, Cmd, Fields, CopyWhen)                                         \
  ZG_RET(Shape) TZelvoControl::Name ZG_PARAMS(Shape) {                                     \
    TZV_CommandPar r;                                                                      \
    InitCommandPar(r, ZVCmd::Cmd);                                                         \
    zcimpl::RecordTexts texts{r};                                                          \
    ZC_ZIP(ZC_IN1, Fields, ZG_ARGS(Shape))                                                 \
    const int32_t result = ExecCmd(r);                                                     \
    if (zcimpl::Copy::CopyWhen == zcimpl::Copy::Always || result == 0) {                   \
      ZC_ZIP(ZC_OUT1, Fields, ZG_ARGS(Shape))                                              \
    }                                                                                      \
    return result;                                                                         \
  }
// A row whose fields only the 64-bit record has: in the 32-bit build its
// command does not exist, so the record goes out without them.
#if defined(ZELVO_BUILD32)
#define ZC_REC64(Name, Shape, Cmd, Fields, CopyWhen)  \
  ZG_RET(Shape) TZelvoControl::Name ZG_PARAMS(Shape) { \
    zcimpl::Ignore ZG_ARGS(Shape);                     \
    TZV_CommandPar r;                                  \
    InitCommandPar(r, ZVCmd::Cmd);                     \
    return ExecCmd(r);                                 \
  }
#else
#define ZC_REC64(Name, Shape, Cmd, Fields, CopyWhen) ZC_REC(Name, Shape, Cmd, Fields, CopyWhen)
#endif
#define ZC_HAND(Name, Shape)
#define ZC_ABSTRACT(Name, Shape)                                                  \
  ZG_RET(Shape) TZelvoControl::Name ZG_PARAMS(Shape) {                            \
    zcimpl::Ignore ZG_ARGS(Shape);                                                \
    return zcimpl::NotBuilt<ZG_RET(Shape)>();                                     \
  }
