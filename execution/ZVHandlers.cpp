#include "execution/ZVHandlers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commandsets/st_ZlvIpr.h"
#include "commandsets/zv_St_ger.h"
#include "interfaces/if_Ger.h"
#include "interfaces/if_PCI64t.h"
#include "interfaces/if_PCIt.h"
#include "interfaces/if_RS232t.h"

namespace {

// ---------------------------------------------------------------------------
// Record fields.  The record is packed, so a field is copied out into a value
// of its type and copied back; nothing binds a reference to it.

template <class T, size_t Off>
struct RawField {
  using type = T;
  static_assert(std::is_trivially_copyable_v<T> && Off + sizeof(T) <= sizeof(TZV_CommandPar));
  static T Get(const TZV_CommandPar& r) {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(&r) + Off, sizeof(T));
    return v;
  }
  static void Put(TZV_CommandPar& r, const T& v) { std::memcpy(reinterpret_cast<char*>(&r) + Off, &v, sizeof(T)); }
};

// A field that the record of this build lacks: a row that names one has no
// handler in this build (its command does not exist there).
template <class F>
inline constexpr bool kFieldAbsent = false;
template <class F>
  requires requires { F::kAbsent; }
inline constexpr bool kFieldAbsent<F> = F::kAbsent;

#define ZV_OFF(Field) offsetof(TZV_CommandPar, Field)
struct Vec : RawField<TDV4, ZV_OFF(Vec)> {};
struct VecX : RawField<double, ZV_OFF(Vec)> {};
struct VecY : RawField<double, ZV_OFF(Vec) + sizeof(double)> {};
struct SingleAxis : RawField<int32_t, ZV_OFF(SingleAxis)> {};
struct IntValue : RawField<int32_t, ZV_OFF(IntValue)> {};
struct IntArray : RawField<TIntArray4, ZV_OFF(IntArray)> {};
template <size_t I>
struct IntArrayAt : RawField<int32_t, ZV_OFF(IntArray) + I * sizeof(int32_t)> {
  static_assert(I < 4);
};
template <size_t I>
struct ByteArrayAt : RawField<uint8_t, ZV_OFF(ByteArray) + I> {
  static_assert(I < 2);
};
#if defined(ZELVO_BUILD32)
template <class T>
struct Absent {
  using type = T;
  static constexpr bool kAbsent = true;
  static T Get(const TZV_CommandPar&) { return T{}; }
  static void Put(TZV_CommandPar&, const T&) {}
};
struct Vec2 : Absent<TDV8> {};
struct Vec5 : Absent<TDV5> {};
struct SingleDouble : Absent<double> {};
struct UsedAxis : Absent<TBOV4> {};
struct Smallint : Absent<int8_t> {};
struct UInt : Absent<int64_t> {};
struct AnsiCharacter : Absent<char> {};
struct IntArray2 : Absent<TIntArray2> {};
template <size_t I>
struct IntArray2At : Absent<int32_t> {};
struct StrV4 : Absent<TStrV4> {};
struct AString : Absent<std::string> {};
#else
struct Vec2 : RawField<TDV8, ZV_OFF(Vec2)> {};
struct Vec5 : RawField<TDV5, ZV_OFF(Vec5)> {};
struct SingleDouble : RawField<double, ZV_OFF(SingleDouble)> {};
struct UsedAxis : RawField<TBOV4, ZV_OFF(UsedAxis)> {};
struct Smallint : RawField<int8_t, ZV_OFF(Smallint)> {};
struct UInt : RawField<int64_t, ZV_OFF(UInt)> {};
struct AnsiCharacter : RawField<char, ZV_OFF(AnsiCharacter)> {};
struct IntArray2 : RawField<TIntArray2, ZV_OFF(IntArray2)> {};
template <size_t I>
struct IntArray2At : RawField<int32_t, ZV_OFF(IntArray2) + I * sizeof(int32_t)> {
  static_assert(I < 2);
};
#endif
#undef ZV_OFF

// One byte: any non-zero value reads true; true is stored as 1.
struct BoolValue {
  using type = bool;
  static bool Get(const TZV_CommandPar& r) { return r.BoolValue != 0; }
  static void Put(TZV_CommandPar& r, bool v) { r.BoolValue = v ? 1 : 0; }
};

// Length byte and at most 255 characters; a longer text is cut.
struct StrValue {
  using type = std::string;
  static std::string Get(const TZV_CommandPar& r) { return r.StrValue.Get(); }
  static void Put(TZV_CommandPar& r, const std::string& v) { r.StrValue.Set(v); }
};

#if !defined(ZELVO_BUILD32)
struct StrV4 {
  using type = TStrV4;
  static TStrV4 Get(const TZV_CommandPar& r) { return {GetStrV4(r, 0), GetStrV4(r, 1), GetStrV4(r, 2), GetStrV4(r, 3)}; }
  static void Put(TZV_CommandPar& r, const TStrV4& v) {
    for (int i = 0; i < 4; ++i) SetStrV4(r, i, v[static_cast<size_t>(i)]);
  }
};

struct AString {
  using type = std::string;
  static std::string Get(const TZV_CommandPar& r) { return GetAString(r); }
  static void Put(TZV_CommandPar& r, const std::string& v) { SetAString(r, v); }
};

// The caller's buffer address, carried whole in Int64Value.
struct BufferAddress {
  using type = void*;
  static void* Get(const TZV_CommandPar& r) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(RawField<int64_t, offsetof(TZV_CommandPar, Int64Value)>::Get(r)));
  }
};
#else
// The caller's buffer address: a 32-bit address fits IntValue.
struct BufferAddress {
  using type = void*;
  static void* Get(const TZV_CommandPar& r) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(IntValue::Get(r))));
  }
};
#endif

// ---------------------------------------------------------------------------
// Adapters: the only conversions a handler makes between field and parameter.

template <class F>
struct Lo16 {
  using type = uint16_t;
  static constexpr bool kAbsent = kFieldAbsent<F>;
  static uint16_t Get(const TZV_CommandPar& r) { return static_cast<uint16_t>(F::Get(r)); }
  static void Put(TZV_CommandPar& r, uint16_t v) { F::Put(r, static_cast<typename F::type>(v)); }
};

template <class F>
struct U32 {
  using type = uint32_t;
  static constexpr bool kAbsent = kFieldAbsent<F>;
  static uint32_t Get(const TZV_CommandPar& r) { return static_cast<uint32_t>(F::Get(r)); }
  static void Put(TZV_CommandPar& r, uint32_t v) { F::Put(r, static_cast<typename F::type>(v)); }
};

template <class F>
struct LowByteBool {
  using type = bool;
  static constexpr bool kAbsent = kFieldAbsent<F>;
  static bool Get(const TZV_CommandPar& r) { return (static_cast<uint32_t>(F::Get(r)) & 0xFFu) != 0; }
};

template <class F>
struct Widened {
  using type = int32_t;
  static constexpr bool kAbsent = kFieldAbsent<F>;
  static int32_t Get(const TZV_CommandPar& r) { return F::Get(r); }
};

template <class F>
struct Dim {
  using type = TZV_Dimension;
  static constexpr bool kAbsent = kFieldAbsent<F>;
  static TZV_Dimension Get(const TZV_CommandPar& r) {
    return static_cast<TZV_Dimension>(static_cast<uint8_t>(F::Get(r)));
  }
};

template <class F, unsigned Bit>
struct BitOf {
  using type = bool;
  static constexpr bool kAbsent = kFieldAbsent<F>;
  static bool Get(const TZV_CommandPar& r) { return ((static_cast<uint32_t>(F::Get(r)) >> Bit) & 1u) != 0; }
};
template <class F>
using Bit0 = BitOf<F, 0>;
template <class F>
using Bit1 = BitOf<F, 1>;
template <class F>
using Bit2 = BitOf<F, 2>;

template <class F>
struct Not {
  using type = bool;
  static constexpr bool kAbsent = kFieldAbsent<F>;
  static void Put(TZV_CommandPar& r, bool v) { F::Put(r, !v); }
};

struct NoResult {};

// ---------------------------------------------------------------------------
// The one handler template.

Tst_ger& Device(TZVHandlerHost& host) {
  Tst_ger* s = host.HandlerStrg();
  if (!s) throw Exception("no device object");
  return *s;
}

template <class P>
inline constexpr bool kIsVar = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

// Every argument field goes in as a value of exactly the parameter's type, a
// var parameter's field too (it keeps the caller's value when the operation
// writes nothing); var fields go back even when the operation fails, as if
// the operation had written into the record itself.
template <class Res, class... F, class R, class... P, size_t... I>
void InvokeOp(R (Tst_ger::*op)(P...), Tst_ger& s, TZV_CommandPar& rec, std::index_sequence<I...>) {
  static_assert(sizeof...(F) == sizeof...(P), "a row gives one field per parameter");
  static_assert((std::is_same_v<std::remove_cvref_t<P>, typename F::type> && ...),
                "each field has exactly the type of its parameter");
  static_assert(std::is_void_v<R> == std::is_same_v<Res, NoResult>, "a result goes into one field");
  std::tuple<typename F::type...> args{F::Get(rec)...};
  auto writeBack = [&] {
    (
        [&] {
          if constexpr (kIsVar<P>) F::Put(rec, std::get<I>(args));
        }(),
        ...);
  };
  auto run = [&]() -> R {
    try {
      return (s.*op)(std::get<I>(args)...);
    } catch (...) {
      writeBack();
      throw;
    }
  };
  if constexpr (std::is_void_v<R>) {
    run();
    writeBack();
  } else {
    static_assert(std::is_same_v<R, typename Res::type>, "the result field has the result's type");
    const R result = run();
    writeBack();
    Res::Put(rec, result);
  }
}

template <auto Op, class Res, class... F>
void Handler(TZVHandlerHost& host, TZV_CommandPar& rec) {
  InvokeOp<Res, F...>(Op, Device(host), rec, std::index_sequence_for<F...>{});
}

// The handler of a row, or none when the row names a field this build's
// record lacks.
template <auto Op, class Res, class... F>
constexpr TZVHandler HandlerOf() {
  if constexpr (kFieldAbsent<Res> || (kFieldAbsent<F> || ...))
    return nullptr;
  else
    return &Handler<Op, Res, F...>;
}

// The operations of the command set by id, each with its exact type, so
// that an overloaded name (SetJoyRedCur) names one of them.
namespace op {
#define ZV_ST_OP(Slot, Name, Result, Default, ...) \
  inline constexpr auto Name = static_cast<Result (Tst_ger::*)(ZV_ST_TYPES(__VA_ARGS__))>(&Tst_ger::Name);
#define ZV_ST_OP_OVERLOAD(Slot, Id, Name, Result, Default, ...) \
  inline constexpr auto Id = static_cast<Result (Tst_ger::*)(ZV_ST_TYPES(__VA_ARGS__))>(&Tst_ger::Name);
#include "commandsets/StOps.def"
}  // namespace op

// ---------------------------------------------------------------------------
// Handlers with logic of their own.

TIFACE_GER& Interface(Tst_ger& s) {
  if (!s.IFACE) throw Exception("no interface object");
  return *s.IFACE;
}

// A negative time-out is none, not a wait of about 49 days: the read still
// takes what the line already holds.
void SetReadWaitTime(TIFACE_GER& i, int32_t ms) { i.ReadWaitTimeRS232 = static_cast<uint32_t>(std::max(ms, 0)); }

template <void (Tst_ger::*All)(const TDV4&, bool), void (Tst_ger::*Sel)(const TDV4&, bool, const TBOV4&)>
void MoveAllOrSelected(TZVHandlerHost& host, TZV_CommandPar& rec) {
  Tst_ger& s = Device(host);
#if defined(ZELVO_BUILD32)
  // No axis selection in the 32-bit record: every move moves all axes.
  (void)Sel;
  (s.*All)(Vec::Get(rec), BoolValue::Get(rec));
#else
  const TBOV4 used = UsedAxis::Get(rec);
  const bool all = std::all_of(used.begin(), used.end(), [](ByteBool b) { return bool(b); });
  if (all)
    (s.*All)(Vec::Get(rec), BoolValue::Get(rec));
  else
    (s.*Sel)(Vec::Get(rec), BoolValue::Get(rec), used);
#endif
}

void DoMoveAbs(TZVHandlerHost& host, TZV_CommandPar& rec) {
  MoveAllOrSelected<op::PosAbs, op::PosAbsSel>(host, rec);
}

void DoMoveRel(TZVHandlerHost& host, TZV_CommandPar& rec) {
  MoveAllOrSelected<op::PosRel, op::PosRelSel>(host, rec);
}

// The stop's answer line is read only when no waiting move owns the line;
// the answer of a move that waits stays for that move.
void DoStopAxes(TZVHandlerHost& host, TZV_CommandPar&) {
  Tst_ger& s = Device(host);
  TIFACE_GER* i = s.IFACE;
  // The stop's report is the end line of every move the controller ran.
  if (i) i->LineEndsMoves();
  s.SendAbortFlag();
  if (s.GetAutoStatus() > 0 && i && !(i->WaitForAdStr && i->WaitForAdStr->GetFlag())) {
    i->ReadWaitTimeRS232 = 1000;
    try {
      std::string dropped;
      i->ReadReply(dropped, TReplyKind::Report);
    } catch (...) {
      // The answer is only dropped: a controller that sends none has stopped
      // all the same.
    }
  }
}

// Raw text to the controller as the caller wrote it; when an answer is asked
// for, one line (36) or the position status line (96, its wait armed before
// the text goes out).  An answer that does not come in time is the empty
// text and no error; an abort, a line that went down or a refused answer
// fail the command.
template <bool PosReply>
void SendRaw(TZVHandlerHost& host, TZV_CommandPar& rec) {
  TIFACE_GER& i = Interface(Device(host));
  const bool read = BoolValue::Get(rec);
  if (PosReply && read) i.InitWaitPosCmd();
  const std::string text = StrValue::Get(rec);
  if (!text.empty()) i.WriteString(text, false);
  if (!read) return;
  SetReadWaitTime(i, IntValue::Get(rec));
  std::string answer;
  try {
    if constexpr (PosReply) {
      i.WaitForPosReply(answer, TReplyKind::AnyLine);
      // The host's line is no move the library asks the axes about: the
      // wait ends on the newest line it got, and the account keeps the
      // doubt for the next move.
      if (i.PosLineInDoubt()) i.EndPosWait(answer, false);
    } else {
      i.ReadReply(answer, TReplyKind::AnyLine);
    }
  } catch (const EReadIFACE& e) {
    if (!ZVIsReadTimeout(e)) throw;
    answer.clear();
  }
  StrValue::Put(rec, answer);
}

void DoSendString(TZVHandlerHost& host, TZV_CommandPar& rec) { SendRaw<false>(host, rec); }

void DoSendStringPosCmd(TZVHandlerHost& host, TZV_CommandPar& rec) { SendRaw<true>(host, rec); }

void DoSetCorrTbl(TZVHandlerHost& host, TZV_CommandPar& rec) {
  Tst_ger& s = Device(host);
  if (BoolValue::Get(rec))
    s.SetCorrTblOn(StrValue::Get(rec));
  else
    s.SetCorrTblOff();
}

// The controller object lends its parameter record for the command; a
// missing or foreign record is refused rather than written.
void DoReadControlPars(TZVHandlerHost& host, TZV_CommandPar& rec) {
  Tst_ger& s = Device(host);
  auto* pars = static_cast<TZV_ControlPars*>(BufferAddress::Get(rec));
  if (!pars) throw EWrongParaValue("ReadControlPars: no parameter record");
  int32_t size;
  std::memcpy(&size, pars, sizeof size);
  if (size != static_cast<int32_t>(sizeof(TZV_ControlPars)))
    throw EWrongParaValue("ReadControlPars: parameter record of the wrong size");
  s.GetControlPars(*pars);
}

// Only the interpreter command set knows the extended move; any other
// command set ignores it.
void DoMoveEx(TZVHandlerHost& host, TZV_CommandPar& rec) {
  auto* ipr = dynamic_cast<Tst_ZelvoIPR*>(&Device(host));
  if (!ipr) return;
  ipr->Move(Vec::Get(rec), 0, BoolValue::Get(rec), LowByteBool<IntValue>::Get(rec), SingleAxis::Get(rec));
}

void DoEnableCommandRetry(TZVHandlerHost& host, TZV_CommandPar& rec) {
  const bool on = BoolValue::Get(rec);
  host.SetCommandRetry(on);
  if (Tst_ger* s = host.HandlerStrg()) s->EnableCommandRetry(on);
}

void DoSetCommandTimeout(TZVHandlerHost& host, TZV_CommandPar& rec) {
  Device(host).SetCommandTimeout(IntArrayAt<0>::Get(rec), IntArrayAt<1>::Get(rec), IntArrayAt<2>::Get(rec));
}

void DoSetExtValue(TZVHandlerHost& host, TZV_CommandPar& rec) {
  const int32_t value = IntArrayAt<0>::Get(rec);
  Tst_ger* s = host.HandlerStrg();
  TIFACE_GER* i = s ? s->IFACE : nullptr;
  switch (IntValue::Get(rec)) {
    case 2:
      if (i) i->SleepTime = value;
      break;
    case 3:
      host.SetProtMoveOnly((value & 0xFF) != 0);
      break;
    case 5:
      if (i) i->SetThreadPriority(value);
      host.SetCommandThreadPriority(value);
      break;
    default:
      break;
  }
}

void DoFlushBuffer(TZVHandlerHost& host, TZV_CommandPar& rec) {
  Tst_ger* s = host.HandlerStrg();
  if (s && s->IFACE) s->IFACE->FlushBuffer(IntValue::Get(rec));
}

// ---------------------------------------------------------------------------
// The table.

constexpr TZVCommandInfo kCommands[] = {
#define ZV_CMD(Number, Name, ProtName, Shape, Classes, Op, Res, ...) \
  {Number, #Name, ProtName, TZVProtShape::Shape, HandlerOf<op::Op, Res __VA_OPT__(, ) __VA_ARGS__>()},
#define ZV_CMD_HAND(Number, Name, ProtName, Shape, Classes) {Number, #Name, ProtName, TZVProtShape::Shape, &Do##Name},
#include "execution/ZVCmdTable.def"
};

constexpr bool InCommandRange(int32_t n) {
  return (n >= 1 && n <= kLastSetCommand) || (n >= kFirstGetCommand && n <= kLastCommandNumber);
}

constexpr bool NumbersAscendingInRange() {
  for (size_t i = 0; i < std::size(kCommands); ++i) {
    if (!InCommandRange(kCommands[i].Number)) return false;
    if (i > 0 && kCommands[i - 1].Number >= kCommands[i].Number) return false;
  }
  return true;
}
static_assert(std::size(kCommands) == kZVHandlerCount, "one row per command number with a handler");
static_assert(NumbersAscendingInRange(), "rows in ascending order, each number once, 1..331 or 401..741");

// Index of each number's row, -1 for none.
constexpr auto kIndex = [] {
  std::array<int16_t, kLastCommandNumber + 1> index{};
  index.fill(-1);
  for (size_t i = 0; i < std::size(kCommands); ++i) index[static_cast<size_t>(kCommands[i].Number)] = static_cast<int16_t>(i);
  return index;
}();

// The argument lists of the protocol shapes.
#define ZV_PROT_ARG(Field, Kind) TZVProtArg{TZVProtField::Field, TZVProtKind::Kind}
template <class... A>
constexpr std::array<TZVProtArg, sizeof...(A)> ProtArgs(A... a) {
  return {a...};
}
#define ZV_PROT_SHAPE(Name, ...) constexpr auto kShape_##Name = ProtArgs(ZV_PP_MAP(ZV_PROT_ARG, __VA_ARGS__));
#include "execution/ZVProtShapes.def"

}  // namespace

std::span<const TZVProtArg> ZVProtShapeArgs(TZVProtShape shape) {
  switch (shape) {
#define ZV_PROT_SHAPE(Name, ...) \
  case TZVProtShape::Name:       \
    return std::span<const TZVProtArg>(kShape_##Name);
#include "execution/ZVProtShapes.def"
    default:
      return {};
  }
}

bool ZVIsReadTimeout(const std::exception& e) {
  if (dynamic_cast<const EReadIFACE*>(&e) == nullptr) return false;
  const std::string_view text = e.what();
  return text == rs232text::kReadTimeout || text == pci64text::kReadTimeout || text == pci64text::kPosTimeout ||
         text == pcittext::kReadTimeout;
}

bool ZVIsRefusedLine(const std::exception& e) {
  if (dynamic_cast<const EWriteIFACE*>(&e) == nullptr) return false;
  const std::string_view text = e.what();
  return text == rs232text::kWriteTooLong || text == pcitext::kWriteTooLong;
}

const TZVCommandInfo* ZVCommandInfo(int32_t number) {
  if (number < 0 || number > kLastCommandNumber) return nullptr;
  const int16_t i = kIndex[static_cast<size_t>(number)];
  return i < 0 || !kCommands[i].Handler ? nullptr : &kCommands[i];
}

std::span<const TZVCommandInfo> ZVCommandTable() { return kCommands; }
