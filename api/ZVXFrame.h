// The calling frame of the exported functions and one body per parameter
// family: index check, controller look-up, argument mapping, output writes,
// and no exception across the boundary.  Only ZVXExports.cpp expands it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "api/ZVXRecords.h"
#include "api/Zelvo4U.h"
#include "api/ZelvoControl.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"

// The library takes only the parameter lists from the public header.
#define ZELVO64_PARAMS_ONLY
#include "Zelvo64.h"

namespace zvx {

// In a child that fork() made, every export answers this at once: the
// library's threads, ports and locks there are copies of the parent's, which
// the child must not touch.
inline constexpr int32_t kForkedChildResult = kZvErrUnexpected;

// Index check, look-up (creating the object on first use) and the body; -1
// outside 1..32 with nothing called or written; 4003 for anything thrown.
// The object is held until the body has returned, also when another thread
// frees the index meanwhile.
template <class Body>
int32_t Frame(int32_t AnIndex, Body&& body) noexcept {
  if (platform::InForkedChild()) return kForkedChildResult;
  if (AnIndex < 1 || AnIndex > kZelvoControls) return kZvErrRefused;
  try {
    TZelvo4Library* library = Zelvo4Current();
    if (!library) return kZvErrUnexpected;
    const std::shared_ptr<TZelvoControl> control = library->Controls().GetZelvoControls(AnIndex);
    return body(*control);
  } catch (...) {
    // No exception crosses into the host's C code.
    return kZvErrUnexpected;
  }
}

// Output writes: a null pointer is skipped; host variables may sit at any
// address, so they are written bytewise.
template <class T, class V>
void Put(T* target, const V& value) {
  if (!target) return;
  const T v = static_cast<T>(value);
  std::memcpy(target, &v, sizeof(T));
}
inline void PutFlag(int32_t* target, bool value) { Put(target, value ? -1 : 0); }

// An output of the operation's own type is the host's variable itself: the
// operation starts from what the variable holds and only what it changed
// goes back.  An operation that leaves its output alone when it fails so
// leaves the host's variable untouched.
template <class T>
class HostVar {
 public:
  explicit HostVar(T* target) : target_(target) {
    if (target_) std::memcpy(&held_, target_, sizeof(T));
    value = held_;
  }
  void Store() const {
    if (target_ && std::memcmp(&value, &held_, sizeof(T)) != 0) std::memcpy(target_, &value, sizeof(T));
  }
  T value;

 private:
  T* target_;
  T held_{};
};

inline TDV4 Vec(double x, double y, double z, double a) { return MakeDV4(x, y, z, a); }
inline TDV4 ZeroVec() { return Vec(0, 0, 0, 0); }
inline void PutVec(const TDV4& v, double* x, double* y, double* z, double* a) {
  Put(x, v.x);
  Put(y, v.y);
  Put(z, v.z);
  Put(a, v.r);
}
inline TBOV4 Flags(int32_t a, int32_t b, int32_t c, int32_t d) { return {a != 0, b != 0, c != 0, d != 0}; }
inline void PutFlags(const TBOV4& f, int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  PutFlag(a, f[0]);
  PutFlag(b, f[1]);
  PutFlag(c, f[2]);
  PutFlag(d, f[3]);
}

// Input texts; null is the empty text.
inline std::string Text(const char* p) { return p ? std::string(p) : std::string(); }
inline std::u16string WText(const char16_t* p) { return p ? std::u16string(p) : std::u16string(); }
// A UTF-16 input handed to an operation that takes UTF-8 or UTF-16.
struct WArg {
  const char16_t* p;
  operator std::string() const { return platform::Utf16ToUtf8(WText(p)); }  // NOLINT: implicit by design
  operator std::u16string() const { return WText(p); }                     // NOLINT: implicit by design
};

// Text output buffer: at most MaxLen units and a zero, never more; nothing
// at all for a null buffer or a negative MaxLen.
void CopyText(char* buffer, int32_t maxLen, std::string_view text);
// The same in UTF-16 units; a surrogate pair is never cut in half.
void CopyText(char16_t* buffer, int32_t maxLen, std::u16string_view text);
// Blanks and control characters off both ends.
std::string Trim(std::string_view text);

// The speed texts of SetSpeed and GetSpeed: "$" and at least five
// upper-case hexadecimal digits (a negative value first gains 0x100000);
// read back as decimal or "$" hexadecimal, anything else as 0.
std::string SpeedText(int32_t value);
int32_t SpeedValue(const std::string& text);

// A text reference: the operation gets the variable's current text and its
// answer replaces it.
template <class Op>
int32_t TextRef(char** variable, Op&& op) {
  TZelvo4Library* library = Zelvo4Current();
  // None once the process's exit has ended the library since the frame
  // looked.
  if (!library) return kZvErrUnexpected;
  std::string text = variable ? library->TakeText(*variable) : std::string();
  const int32_t result = op(text);
  library->ReplaceText(variable, text);
  return result;
}

}  // namespace zvx

// One exported function of a family: the frame around the family's body,
// in which c is the controller object.
#define ZVX_DEFINE(Name, Family, ...)                                               \
  extern "C" ZVX_API int32_t ZVX_CALL ZVX_##Name ZVXP_##Family {                   \
    return zvx::Frame(AnIndex, [&](TZelvoControl& c) -> int32_t { __VA_ARGS__ }); \
  }
// The head of a hand-written export.
#define ZVX_OWN(Name, Family) extern "C" ZVX_API int32_t ZVX_CALL ZVX_##Name ZVXP_##Family

// The family bodies.
#define ZVX_RET(expr) return expr;
#define ZVX_GET(T, init, call, ...) \
  T v = init;                        \
  const int32_t r = call;            \
  __VA_ARGS__;                       \
  return r;
// One output that the operation writes as the host's own variable.
#define ZVX_VAR(T, P, call)  \
  zvx::HostVar<T> v(P);      \
  const int32_t r = call;    \
  v.Store();                 \
  return r;

#define ZVXD_N(Name, Op) ZVX_DEFINE(Name, N, ZVX_RET(c.Op()))
#define ZVXD_I(Name, Op) ZVX_DEFINE(Name, I, ZVX_RET(c.Op(Value)))
#define ZVXD_C(Name, Op) ZVX_DEFINE(Name, C, ZVX_RET(c.Op(Value)))
#define ZVXD_D(Name, Op) ZVX_DEFINE(Name, D, ZVX_RET(c.Op(Value)))
#define ZVXD_L(Name, Op) ZVX_DEFINE(Name, L, ZVX_RET(c.Op(Value != 0)))
#define ZVXD_DV4(Name, Op) ZVX_DEFINE(Name, DV4, ZVX_RET(c.Op(zvx::Vec(X, Y, Z, A))))
#define ZVXD_IA4(Name, Op) ZVX_DEFINE(Name, IA4, ZVX_RET(c.Op(TIntArray4{V1, V2, V3, V4})))
#define ZVXD_BOV4(Name, Op) ZVX_DEFINE(Name, BOV4, ZVX_RET(c.Op(zvx::Flags(B1, B2, B3, B4))))
#define ZVXD_DV5(Name, Op) ZVX_DEFINE(Name, DV5, ZVX_RET(c.Op(TDV5{V1, V2, V3, V4, V5})))
#define ZVXD_rI(Name, Op) ZVX_DEFINE(Name, rI, ZVX_VAR(int32_t, Value, c.Op(v.value)))
#define ZVXD_rC(Name, Op) ZVX_DEFINE(Name, rC, ZVX_VAR(uint32_t, Value, c.Op(v.value)))
#define ZVXD_rD(Name, Op) ZVX_DEFINE(Name, rD, ZVX_VAR(double, Value, c.Op(v.value)))
#define ZVXD_rB(Name, Op) ZVX_DEFINE(Name, rB, ZVX_GET(bool, false, c.Op(v), zvx::PutFlag(Value, v)))
#define ZVXD_rDV4z(Name, Op) \
  ZVX_DEFINE(Name, rDV4z, ZVX_GET(TDV4, zvx::ZeroVec(), c.Op(v), zvx::PutVec(r ? zvx::ZeroVec() : v, X, Y, Z, A)))
#define ZVXD_rDV4(Name, Op) ZVX_DEFINE(Name, rDV4, ZVX_GET(TDV4, zvx::ZeroVec(), c.Op(v), zvx::PutVec(v, X, Y, Z, A)))
#define ZVXD_rIA4(Name, Op)                                                                               \
  ZVX_DEFINE(Name, rIA4, ZVX_GET(TIntArray4, {}, c.Op(v), zvx::Put(V1, v[0]); zvx::Put(V2, v[1]); \
                                 zvx::Put(V3, v[2]); zvx::Put(V4, v[3])))
#define ZVXD_rBOV4(Name, Op) \
  ZVX_DEFINE(Name, rBOV4, ZVX_GET(TBOV4, {}, c.Op(v), zvx::PutFlags(v, B1, B2, B3, B4)))
#define ZVXD_rIA2(Name, Op) \
  ZVX_DEFINE(Name, rIA2, ZVX_GET(TIntArray2, {}, c.Op(v), zvx::Put(V1, v[0]); zvx::Put(V2, v[1])))
#define ZVXD_rDV5(Name, Op)                                                                                      \
  ZVX_DEFINE(Name, rDV5, ZVX_GET(TDV5, {}, c.Op(v), zvx::Put(V1, v[0]); zvx::Put(V2, v[1]); zvx::Put(V3, v[2]); \
                                 zvx::Put(V4, v[3]); zvx::Put(V5, v[4])))
#define ZVXD_rDV8(Name, Op)                                                                                   \
  ZVX_DEFINE(Name, rDV8, ZVX_GET(TDV8, (TDV8{zvx::ZeroVec(), zvx::ZeroVec()}), c.Op(v),                     \
                                 zvx::PutVec(v[0], V1, V2, V3, V4); zvx::PutVec(v[1], V5, V6, V7, V8)))
// The controller keeps window handles in 64 bits whatever the build.
#define ZVXD_rWnd(Name, Op)                                    \
  ZVX_DEFINE(Name, rWnd, zvx::HostVar<ZVX_WND> v(Value);      \
             uint64_t wnd = static_cast<uint64_t>(v.value); \
             const int32_t r = c.Op(wnd); v.value = static_cast<ZVX_WND>(wnd); v.Store(); return r;)
#define ZVXD_rCh(Name, Op) ZVX_DEFINE(Name, rCh, ZVX_GET(char, 0, c.Op(v), zvx::Put(Value, v)))
#define ZVXD_Buf(Name, Op) \
  ZVX_DEFINE(Name, Buf, ZVX_GET(std::string, {}, c.Op(v), zvx::CopyText(Buffer, MaxLen, r ? std::string() : v)))
#define ZVXD_Str(Name, Op) ZVX_DEFINE(Name, Str, ZVX_RET(c.Op(zvx::Text(Text))))
#define ZVXD_L_L(Name, Op) ZVX_DEFINE(Name, L_L, ZVX_RET(c.Op(Flag1 != 0, Flag2 != 0)))
#define ZVXD_rB_rB(Name, Op)                                                      \
  ZVX_DEFINE(Name, rB_rB, bool f1 = false; bool f2 = false; const int32_t r = c.Op(f1, f2); \
             zvx::PutFlag(Flag1, f1); zvx::PutFlag(Flag2, f2); return r;)
#define ZVXD_rB_rB_rB(Name, Op)                                                               \
  ZVX_DEFINE(Name, rB_rB_rB, bool f1 = false; bool f2 = false; bool f3 = false;              \
             const int32_t r = c.Op(f1, f2, f3); zvx::PutFlag(Flag1, f1); zvx::PutFlag(Flag2, f2); \
             zvx::PutFlag(Flag3, f3); return r;)
#define ZVXD_rB_rB_rB_rB(Name, Op)                                                                  \
  ZVX_DEFINE(Name, rB_rB_rB_rB, bool f1 = false; bool f2 = false; bool f3 = false; bool f4 = false; \
             const int32_t r = c.Op(f1, f2, f3, f4); zvx::PutFlag(Flag1, f1); zvx::PutFlag(Flag2, f2);   \
             zvx::PutFlag(Flag3, f3); zvx::PutFlag(Flag4, f4); return r;)
#define ZVXD_I_I(Name, Op) ZVX_DEFINE(Name, I_I, ZVX_RET(c.Op(A, B)))
#define ZVXD_I_I_I(Name, Op) ZVX_DEFINE(Name, I_I_I, ZVX_RET(c.Op(A, B, C)))
#define ZVXD_I_L(Name, Op) ZVX_DEFINE(Name, I_L, ZVX_RET(c.Op(Index, Flag != 0)))
#define ZVXD_I_D(Name, Op) ZVX_DEFINE(Name, I_D, ZVX_RET(c.Op(Axis, Value)))
#define ZVXD_I_D_D(Name, Op) ZVX_DEFINE(Name, I_D_D, ZVX_RET(c.Op(Index, V1, V2)))
#define ZVXD_I_D_L(Name, Op) ZVX_DEFINE(Name, I_D_L, ZVX_RET(c.Op(Axis, Value, Wait != 0)))
#define ZVXD_I_L_D_I(Name, Op) ZVX_DEFINE(Name, I_L_D_I, ZVX_RET(c.Op(Index, Flag != 0, Value, Axis)))
#define ZVXD_I_I_I_D(Name, Op) ZVX_DEFINE(Name, I_I_I_D, ZVX_RET(c.Op(Axis, Mode, Signal, Distance)))
#define ZVXD_I_DV4(Name, Op) ZVX_DEFINE(Name, I_DV4, ZVX_RET(c.Op(Index, zvx::Vec(X, Y, Z, A))))
#define ZVXD_I_rI(Name, Op) ZVX_DEFINE(Name, I_rI, ZVX_VAR(int32_t, Value, c.Op(Index, v.value)))
#define ZVXD_I_rI_rI(Name, Op)                                                                \
  ZVX_DEFINE(Name, I_rI_rI, int32_t v1 = 0; int32_t v2 = 0; const int32_t r = c.Op(Index, v1, v2); \
             zvx::Put(V1, v1); zvx::Put(V2, v2); return r;)
#define ZVXD_I_rD(Name, Op) ZVX_DEFINE(Name, I_rD, ZVX_VAR(double, Value, c.Op(Index, v.value)))
#define ZVXD_I_rD_rD(Name, Op)                                                             \
  ZVX_DEFINE(Name, I_rD_rD, double v1 = 0; double v2 = 0; const int32_t r = c.Op(Index, v1, v2); \
             zvx::Put(V1, v1); zvx::Put(V2, v2); return r;)
#define ZVXD_I_rB(Name, Op) ZVX_DEFINE(Name, I_rB, ZVX_GET(bool, false, c.Op(Index, v), zvx::PutFlag(Flag, v)))
#define ZVXD_I_rCh(Name, Op) ZVX_DEFINE(Name, I_rCh, ZVX_GET(char, 0, c.Op(Axis, v), zvx::Put(Value, v)))
#define ZVXD_I_rDV4(Name, Op) \
  ZVX_DEFINE(Name, I_rDV4, ZVX_GET(TDV4, zvx::ZeroVec(), c.Op(Index, v), zvx::PutVec(v, X, Y, Z, A)))
#define ZVXD_I_rDV4z(Name, Op)                                      \
  ZVX_DEFINE(Name, I_rDV4z, ZVX_GET(TDV4, zvx::ZeroVec(), c.Op(Index, v), \
                                    zvx::PutVec(r ? zvx::ZeroVec() : v, X, Y, Z, A)))
#define ZVXD_I_I_rB(Name, Op) ZVX_DEFINE(Name, I_I_rB, ZVX_GET(bool, false, c.Op(A, B, v), zvx::PutFlag(Flag, v)))
#define ZVXD_rI_rI(Name, Op)                                                                          \
  ZVX_DEFINE(Name, rI_rI, int32_t v1 = 0; int32_t v2 = 0; const int32_t r = c.Op(v1, v2); zvx::Put(V1, v1); \
             zvx::Put(V2, v2); return r;)
#define ZVXD_rI_rI_rI(Name, Op)                                                                  \
  ZVX_DEFINE(Name, rI_rI_rI, int32_t v1 = 0; int32_t v2 = 0; int32_t v3 = 0;                     \
             const int32_t r = c.Op(v1, v2, v3); zvx::Put(V1, v1); zvx::Put(V2, v2); zvx::Put(V3, v3); \
             return r;)
#define ZVXD_rI_rI_rI_rD(Name, Op)                                                              \
  ZVX_DEFINE(Name, rI_rI_rI_rD, int32_t a = 0; int32_t m = 0; int32_t s = 0; double d = 0;      \
             const int32_t r = c.Op(a, m, s, d); zvx::Put(Axis, a); zvx::Put(Mode, m); zvx::Put(Signal, s); \
             zvx::Put(Distance, d); return r;)
#define ZVXD_DV4_L(Name, Op) ZVX_DEFINE(Name, DV4_L, ZVX_RET(c.Op(zvx::Vec(X, Y, Z, A), Wait != 0)))
#define ZVXD_DV4_L_BOV4(Name, Op) \
  ZVX_DEFINE(Name, DV4_L_BOV4, ZVX_RET(c.Op(zvx::Vec(X, Y, Z, A), Wait != 0, zvx::Flags(UseX, UseY, UseZ, UseA))))
#define ZVXD_DV4_L_L_I(Name, Op) \
  ZVX_DEFINE(Name, DV4_L_L_I, ZVX_RET(c.Op(zvx::Vec(X, Y, Z, A), Relative != 0, Wait != 0, AxisCount)))
#define ZVXD_L_DV4(Name, Op) ZVX_DEFINE(Name, L_DV4, ZVX_RET(c.Op(Mode != 0, zvx::Vec(X, Y, Z, A))))
#define ZVXD_rDV4z_L(Name, Op)                                                 \
  ZVX_DEFINE(Name, rDV4z_L, ZVX_GET(TDV4, zvx::ZeroVec(), c.Op(v, Encoder != 0), \
                                    zvx::PutVec(r ? zvx::ZeroVec() : v, X, Y, Z, A)))
#define ZVXD_Y_Y(Name, Op) \
  ZVX_DEFINE(Name, Y_Y, ZVX_RET(c.Op(static_cast<uint8_t>(Offset), static_cast<uint8_t>(Value))))
#define ZVXD_Y_rY(Name, Op) \
  ZVX_DEFINE(Name, Y_rY, ZVX_GET(uint8_t, 0, c.Op(static_cast<uint8_t>(Offset), v), zvx::Put(Value, v)))
#define ZVXD_S_I(Name, Op) ZVX_DEFINE(Name, S_I, ZVX_RET(c.Op(static_cast<int16_t>(Output), StartValue)))
#define ZVXD_CA2(Name, Op) \
  ZVX_DEFINE(Name, CA2, ZVX_RET(c.Op(TCharArray2{static_cast<char16_t>(C1), static_cast<char16_t>(C2)})))
// A null buffer or a negative size reaches the operation as size 0.
#define ZVXD_P_I_rI(Name, Op)                                                                 \
  ZVX_DEFINE(Name, P_I_rI, ZVX_GET(int32_t, 0, c.Op(Buffer, Buffer ? std::max(BSize, 0) : 0, v), \
                                   zvx::Put(BRead, v)))
#define ZVXD_Trig(Name, Op) ZVX_DEFINE(Name, Trig, ZVX_RET(c.Op(ATrigger != 0 ? 1 : 0)))
#define ZVXD_rTrig(Name, Op) ZVX_DEFINE(Name, rTrig, ZVX_GET(int32_t, 0, c.Op(v), zvx::PutFlag(ATrigger, v != 0)))
#define ZVXD_Poscon(Name, Op) ZVX_DEFINE(Name, Poscon, ZVX_RET(c.Op(static_cast<uint8_t>(Enable) != 0)))
#define ZVXD_rB1(Name, Op) \
  ZVX_DEFINE(Name, rB1, ZVX_GET(bool, false, c.Op(v), zvx::Put(static_cast<uint8_t*>(Value), v ? 1 : 0)))
#define ZVXD_rI0(Name, Op) ZVX_DEFINE(Name, rI0, ZVX_GET(int32_t, 0, c.Op(v), zvx::Put(Value, r ? 0 : v)))
#define ZVXD_Nv(Name, Op) ZVX_DEFINE(Name, Nv, c.Op(); return 0;)
#define ZVXD_Lv(Name, Op) ZVX_DEFINE(Name, Lv, c.Op(Value != 0); return 0;)
#define ZVXD_Lpv(Name, Op) ZVX_DEFINE(Name, Lpv, c.Op(Value); return 0;)
#define ZVXD_Wndv(Name, Op) ZVX_DEFINE(Name, Wndv, c.Op(static_cast<uint64_t>(Value)); return 0;)
#define ZVXD_Pv(Name, Op) ZVX_DEFINE(Name, Pv, c.Op(Proc); return 0;)
#define ZVXD_P_Pv(Name, Op) ZVX_DEFINE(Name, P_Pv, c.Op(Fct, PrivateData); return 0;)
#define ZVXD_I_I_Iv(Name, Op) ZVX_DEFINE(Name, I_I_Iv, c.Op(AtoRead, AtoMove, AtoCalibrate); return 0;)

// Families with a little more around the call.  A configuration file that
// cannot be read or written is refused, whatever its reason.
#define ZVXD_Cfg(Name, Op) ZVX_DEFINE(Name, Cfg, try { c.Op(zvx::Text(FileName)); } catch (...) { return kZvErrRefused; } return 0;)
#define ZVXD_CfgW(Name, Op) ZVX_DEFINE(Name, CfgW, try { c.Op(zvx::WArg{FileName}); } catch (...) { return kZvErrRefused; } return 0;)
#define ZVXD_WBuf(Name, Op)                                                              \
  ZVX_DEFINE(Name, WBuf, ZVX_GET(std::string, {}, c.Op(v),                                  \
                                 zvx::CopyText(Buffer, MaxLen, r ? std::u16string() : platform::Utf8ToUtf16(v))))
#define ZVXD_TR_I(Name, Op) \
  ZVX_DEFINE(Name, TR_I, return zvx::TextRef(Feedback, [&](std::string& t) { return c.Op(Status, t); });)
#define ZVXD_TR_DV4(Name, Op) \
  ZVX_DEFINE(Name, TR_DV4, return zvx::TextRef(Feedback, [&](std::string& t) { return c.Op(zvx::Vec(X, Y, Z, A), t); });)
#define ZVXD_TR_IA4(Name, Op)                                                                   \
  ZVX_DEFINE(Name, TR_IA4,                                                                      \
             return zvx::TextRef(Feedback, [&](std::string& t) { return c.Op(TIntArray4{V1, V2, V3, V4}, t); });)
#define ZVXD_TR(Name, Op) ZVX_DEFINE(Name, TR, return zvx::TextRef(Feedback, [&](std::string& t) { return c.Op(t); });)
#define ZVXD_T4D(Name, Op) ZVX_DEFINE(Name, T4D, ZVX_RET(c.Op(T4D{V1, V2, V3, V4})))
// The outputs stay as they were unless the operation succeeds.
#define ZVXD_rT4D(Name, Op)                                                                       \
  ZVX_DEFINE(Name, rT4D, ZVX_GET(T4D, {}, c.Op(v), if (r == 0) {                                  \
    zvx::Put(V1, v[0]);                                                                           \
    zvx::Put(V2, v[1]);                                                                           \
    zvx::Put(V3, v[2]);                                                                           \
    zvx::Put(V4, v[3]);                                                                           \
  }))
#define ZVXD_rProp_I(Name, Op) ZVX_DEFINE(Name, rProp_I, zvx::Put(Axes, c.Op()); return 0;)
#define ZVXD_Prop_I(Name, Op) ZVX_DEFINE(Name, Prop_I, c.Op(Axes); return 0;)
#define ZVXD_rProp_B(Name, Op) ZVX_DEFINE(Name, rProp_B, zvx::PutFlag(Connected, c.Op()); return 0;)
// Whole records, copied bytewise; a null pointer reads and writes nothing.
#define ZVX_REC_GET(Name, Family, P, Op) ZVX_DEFINE(Name, Family, zvx::Put(P, c.Op()); return 0;)
#define ZVX_REC_SET(Name, Family, P, Op)                       \
  ZVX_DEFINE(Name, Family, if (P) {                            \
    std::remove_const_t<std::remove_pointer_t<decltype(P)>> v; \
    std::memcpy(static_cast<void*>(&v), P, sizeof(v));         \
    c.Op(v);                                                   \
  } return 0;)
#define ZVXD_rCIP(Name, Op) ZVX_REC_GET(Name, rCIP, Par, Op)
#define ZVXD_CIP(Name, Op) ZVX_REC_SET(Name, CIP, Par, Op)
#define ZVXD_rCPS(Name, Op) ZVX_REC_GET(Name, rCPS, Pars, Op)
#define ZVXD_CPS(Name, Op) ZVX_REC_SET(Name, CPS, Pars, Op)
#define ZVXD_rCAL(Name, Op) ZVX_REC_GET(Name, rCAL, Par, Op)
#define ZVXD_CAL(Name, Op) ZVX_REC_SET(Name, CAL, Par, Op)
#define ZVXD_Valid(Name, Op) ZVX_DEFINE(Name, Valid, if (AxisInt > 4) return 5; c.Op(AxisInt); return 0;)
#define ZVXD_WStr(Name, Op) ZVX_DEFINE(Name, WStr, ZVX_RET(c.Op(zvx::WArg{Text})))

// Written out by hand in ZVXExports.cpp.
#define ZVXD_Own_rIdx(Name, Op)
#define ZVXD_Own_N(Name, Op)
#define ZVXD_Own_ConnectSimple(Name, Op)
#define ZVXD_Own_ConnectSimpleW(Name, Op)
#define ZVXD_Own_ConnectEx(Name, Op)
#define ZVXD_Own_ConnectExW(Name, Op)
#define ZVXD_Own_Send(Name, Op)
#define ZVXD_Own_SendW(Name, Op)
#define ZVXD_Own_SysStatus(Name, Op)
#define ZVXD_Own_SysStatusW(Name, Op)
#define ZVXD_Own_LogFN(Name, Op)
#define ZVXD_Own_LogFNW(Name, Op)
#define ZVXD_Own_TranslateErrMsg(Name, Op)
#define ZVXD_Own_SetSpeed(Name, Op)
#define ZVXD_Own_GetSpeed(Name, Op)
