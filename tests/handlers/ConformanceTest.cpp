// Every command number against the hand-written tables: the record is filled
// with a distinct value in every field, the handler runs against the
// recording command set, and the call it made and every field afterwards are
// compared with what HandlerOracle.h says.  Run twice with two fillings, so
// that flags and low bytes are seen both set and clear.
#include <gtest/gtest.h>

#include <any>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "HandlerOracle.h"
#include "HandlerTestSupport.h"
#include "ProtOracle.h"
#include "support/RecordingCommandSet.h"

namespace {

using Cell = std::variant<int64_t, double, std::string>;
using Cells = std::vector<Cell>;

// Used only for failure messages; two doubles come out as "(1.5, 2.5)". Text is written without
// quotes, and single characters appear as their numbers, because a cell holds them as integers.
std::string Show(const Cells& c) {
  std::ostringstream o;
  o << "(";
  for (size_t i = 0; i < c.size(); ++i) {
    if (i) o << ", ";
    std::visit([&](const auto& v) { o << v; }, c[i]);
  }
  o << ")";
  return o.str();
}

// ---- values as cells --------------------------------------------------------

Cells FromAny(const std::any& a) {
#define ZV_INT(T) \
  if (auto* v = std::any_cast<T>(&a)) return {static_cast<int64_t>(*v)};
  // any_cast finds a value only under its exact stored type, with no conversion between integer
  // types, so each type a command can pass needs its own entry. All of them widen to int64_t by
  // value: an int8_t of -5 stays -5, and a uint32_t of 0x80000000 stays positive.
  ZV_INT(bool)
  ZV_INT(char)
  ZV_INT(int8_t)
  ZV_INT(uint8_t)
  ZV_INT(uint16_t)
  ZV_INT(int32_t)
  ZV_INT(uint32_t)
  ZV_INT(int64_t)
  ZV_INT(TZV_Dimension)
  ZV_INT(TReglerMode)
#undef ZV_INT
  if (auto* v = std::any_cast<double>(&a)) return {*v};
  if (auto* v = std::any_cast<std::string>(&a)) return {*v};
  // An address is compared as a number, which matches how Fill stores the address of the parameter
  // block in Int64Value.
  if (auto* v = std::any_cast<const void*>(&a)) return {static_cast<int64_t>(reinterpret_cast<uintptr_t>(*v))};
  if (auto* v = std::any_cast<TDV4>(&a)) return {v->x, v->y, v->z, v->r};
  if (auto* v = std::any_cast<T4D>(&a)) return Cells(v->begin(), v->end());
  if (auto* v = std::any_cast<TDV5>(&a)) return Cells(v->begin(), v->end());
  // The two vectors are flattened to eight cells, in the same order as the elements Vec2[0] to
  // Vec2[7] of the record.
  if (auto* v = std::any_cast<TDV8>(&a)) {
    Cells c;
    for (const TDV4& d : *v) c.insert(c.end(), {d.x, d.y, d.z, d.r});
    return c;
  }
  if (auto* v = std::any_cast<TBOV4>(&a)) {
    Cells c;
    for (ByteBool b : *v) c.push_back(static_cast<int64_t>(b.value));
    return c;
  }
  if (auto* v = std::any_cast<TIntArray4>(&a)) return Cells(v->begin(), v->end());
  if (auto* v = std::any_cast<TIntArray2>(&a)) return Cells(v->begin(), v->end());
  if (auto* v = std::any_cast<TStrV4>(&a)) return Cells(v->begin(), v->end());
  // A new parameter type ends up here until it gets a branch above. The failure is recorded
  // explicitly, as an empty list alone would only show up as a puzzling mismatch later on.
  ADD_FAILURE() << "no cells for a value of type " << a.type().name();
  return {};
}

// ---- the record's fields, element by element ----------------------------------

using Getter = std::function<Cell(const TZV_CommandPar&)>;

// Reads a field by its byte offset. Copying the bytes puts no demand on alignment and allows a
// field to be read as another type of the same size, such as a flag as its raw byte.
template <class T>
T Read(const TZV_CommandPar& r, size_t off) {
  T v;
  std::memcpy(&v, reinterpret_cast<const char*>(&r) + off, sizeof v);
  return v;
}

#define ZV_OFF(F) offsetof(TZV_CommandPar, F)

// The list of everything that is compared, built once on first use. The names are the link to the
// rest: ElementsOf has to produce exactly these spellings, and a field that is not entered here
// can be changed by a handler without the test noticing.
const std::vector<std::pair<std::string, Getter>>& Elements() {
  static const auto list = [] {
    std::vector<std::pair<std::string, Getter>> l;
    // The tag is passed only for its type, and its value is never used. Floating types stay double
    // and everything else widens to int64_t, the same split that FromAny makes, so that cells from
    // the record and cells from a recorded call can be compared.
    auto num = [&](std::string name, auto tag, size_t off) {
      using T = decltype(tag);
      l.emplace_back(std::move(name), [off](const TZV_CommandPar& r) -> Cell {
        if constexpr (std::is_floating_point_v<T>)
          return Read<T>(r, off);
        else
          return static_cast<int64_t>(Read<T>(r, off));
      });
    };
    const char* xyzr[] = {"x", "y", "z", "r"};
    for (size_t i = 0; i < 4; ++i) num(std::string("Vec.") + xyzr[i], double{}, ZV_OFF(Vec) + 8 * i);
    // Vec2 is declared as two vectors of four doubles but read as eight doubles in a row, so
    // element 5 is the y of the second vector.
    for (size_t i = 0; i < 8; ++i) num("Vec2[" + std::to_string(i) + "]", double{}, ZV_OFF(Vec2) + 8 * i);
    for (size_t i = 0; i < 5; ++i) num("Vec5[" + std::to_string(i) + "]", double{}, ZV_OFF(Vec5) + 8 * i);
    num("SingleDouble", double{}, ZV_OFF(SingleDouble));
    num("SingleAxis", int32_t{}, ZV_OFF(SingleAxis));
    for (size_t i = 0; i < 4; ++i) num("UsedAxis[" + std::to_string(i) + "]", uint8_t{}, ZV_OFF(UsedAxis) + i);
    num("IntValue", int32_t{}, ZV_OFF(IntValue));
    num("Smallint", int8_t{}, ZV_OFF(Smallint));
    // Read as a byte and not as a bool, so that a stored value other than 0 or 1 is seen as it is.
    num("BoolValue", uint8_t{}, ZV_OFF(BoolValue));
    l.emplace_back("StrValue", [](const TZV_CommandPar& r) -> Cell { return r.StrValue.Get(); });
    for (int i = 0; i < 4; ++i)
      l.emplace_back("StrV4[" + std::to_string(i) + "]", [i](const TZV_CommandPar& r) -> Cell { return GetStrV4(r, i); });
    for (size_t i = 0; i < 4; ++i) num("IntArray[" + std::to_string(i) + "]", int32_t{}, ZV_OFF(IntArray) + 4 * i);
    num("AxisChar", char16_t{}, ZV_OFF(AxisChar));
    num("UInt", int64_t{}, ZV_OFF(UInt));
    l.emplace_back("AString", [](const TZV_CommandPar& r) -> Cell { return GetAString(r); });
    for (size_t i = 0; i < 2; ++i) num("CharArray[" + std::to_string(i) + "]", char16_t{}, ZV_OFF(CharArray) + 2 * i);
    for (size_t i = 0; i < 4; ++i) num("AnsiChar4[" + std::to_string(i) + "]", char{}, ZV_OFF(AnsiChar4) + i);
    num("AnsiCharacter", char{}, ZV_OFF(AnsiCharacter));
    for (size_t i = 0; i < 2; ++i) num("ByteArray[" + std::to_string(i) + "]", uint8_t{}, ZV_OFF(ByteArray) + i);
    for (size_t i = 0; i < 2; ++i) num("IntArray2[" + std::to_string(i) + "]", int32_t{}, ZV_OFF(IntArray2) + 4 * i);
    // From here on come mostly fields of the call mechanism. They are listed so that a handler
    // that writes to one of them is caught by the comparison afterwards.
    num("ErrorCode", int32_t{}, ZV_OFF(ErrorCode));
    num("Finished", uint8_t{}, ZV_OFF(Finished));
    num("FinishedEvent", uint64_t{}, ZV_OFF(FinishedEvent));
    num("CallingThreadID", uint32_t{}, ZV_OFF(CallingThreadID));
    num("Int64Value", int64_t{}, ZV_OFF(Int64Value));
    num("Size", int32_t{}, ZV_OFF(Size));
    num("Command", int32_t{}, ZV_OFF(Command));
    return l;
  }();
  return list;
}
#undef ZV_OFF

// Copies the values out, so a snapshot taken before the handler runs is not affected by what the
// handler writes.
std::map<std::string, Cell> Snapshot(const TZV_CommandPar& r) {
  std::map<std::string, Cell> m;
  for (const auto& [name, get] : Elements()) m[name] = get(r);
  return m;
}

// The elements an oracle field name stands for.
std::vector<std::string> ElementsOf(const std::string& field) {
  // Builds indexed names in ascending order; for IntArray2 with n = 2 these are IntArray2[0] and
  // IntArray2[1]. The order matters, because the results are matched to cells by position.
  auto many = [&](int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(field + "[" + std::to_string(i) + "]");
    return v;
  };
  if (field == "Vec") return {"Vec.x", "Vec.y", "Vec.z", "Vec.r"};
  if (field == "Vec2") return many(8);
  if (field == "Vec5") return many(5);
  if (field == "UsedAxis" || field == "StrV4" || field == "IntArray") return many(4);
  if (field == "IntArray2") return many(2);
  // Scalars stand for themselves, and so does a name that already means one element, such as Vec.x
  // or IntArray[2]. ByteArray, CharArray and AnsiChar4 are not expanded, so the oracle has to name
  // their elements one by one.
  return {field};
}

// ---- filling ------------------------------------------------------------------

// Every field distinct from every other and from what the fake answers.
// Filling 1 clears the flags and the low byte of IntValue.
void Fill(TZV_CommandPar& r, int v, TZV_ControlPars& pars) {
  r.Vec = v ? MakeDV4(-11.5, -12.5, -13.5, -14.5) : MakeDV4(1.5, 2.5, 3.5, 4.5);
  // The two vectors continue one another: filling 0 gives 21.5 to 24.5 and then 25.5 to 28.5. A
  // handler that swaps them or takes the wrong half is therefore seen.
  for (int i = 0; i < 2; ++i) r.Vec2[i] = MakeDV4(21.5 + 4 * i, 22.5 + 4 * i, 23.5 + 4 * i, 24.5 + 4 * i + v);
  for (int i = 0; i < 5; ++i) r.Vec5[i] = 31.5 + i - 70 * v;
  r.SingleDouble = 41.25 + v;
  r.SingleAxis = v ? 2 : 3;
  // The second pattern is the complement of the first, so every axis flag is tested both set and
  // clear.
  const uint8_t used[2][4] = {{1, 0, 0, 1}, {0, 1, 1, 0}};
  std::memcpy(r.UsedAxis, used[v], 4);
  // The high bits are set in both fillings to show whether a conversion cuts them off. 0x7A5C3 as
  // u16 is 0xA5C3, and 0x10300 as bool is 0, because its low byte is zero although the whole value
  // is not.
  r.IntValue = v ? 0x10300 : 0x7A5C3;
  r.Smallint = v ? 7 : -5;
  r.BoolValue = v ? 0 : 1;
  r.StrValue.Set(v ? "second = text" : "first text");
  for (int i = 0; i < 4; ++i) SetStrV4(r, i, "in" + std::to_string(i) + "/" + std::to_string(v));
  // The low three bits of each element are complements between the fillings, 0x11 against 0x16 or
  // 0x44 against 0x43, so bit0, bit1 and bit2 are each seen both set and clear. The other bits
  // stay the same and would not reveal a constant answer.
  const int32_t ints[2][4] = {{0x11, 0x22, 0x44, 0x77}, {0x16, 0x25, 0x43, 0x70}};
  std::memcpy(r.IntArray, ints[v], sizeof r.IntArray);
  r.AxisChar = u'Q';
  // Both values need more than 32 bits. As u32 the first becomes 0x23456789, and the second,
  // negative as a signed number, becomes 0x80000001.
  r.UInt = v ? static_cast<int64_t>(0xFFFFFFFF80000001ull) : 0x123456789;
  SetAString(r, v ? "xy" : "link=xz");
  r.CharArray[0] = u'C';
  r.CharArray[1] = u'D';
  std::memcpy(r.AnsiChar4, "wxyz", 4);
  r.AnsiCharacter = v ? '}' : '~';
  r.ByteArray[0] = static_cast<uint8_t>(0x11 + 2 * v);
  r.ByteArray[1] = static_cast<uint8_t>(0x12 + 2 * v);
  r.IntArray2[0] = 0x501 + 2 * v;
  r.IntArray2[1] = 0x502 + 2 * v;
  r.FinishedEvent = 0xFEED;
  r.CallingThreadID = 4242;
  // The record carries only the address, so the parameter block has to outlive the handler call
  // and all comparisons that follow.
  r.Int64Value = static_cast<int64_t>(reinterpret_cast<uintptr_t>(&pars));
}

// ---- scripting the fake ---------------------------------------------------------

template <class T>
inline constexpr bool kScriptable = !std::is_same_v<T, TZV_ControlPars> && !std::is_same_v<T, TZV_CalibPar>;

// What the fake answers: k 0 for the function result, k = i + 1 for the var
// parameter i.  Kept apart from every filled value.
template <class T>
T Distinct(int slot, int k, int v) {
  // Gives each pair of slot and k a number of its own as long as k stays below 10: slot 12 has 120
  // for its result and 122 for parameter 1.
  const int n = slot * 10 + k;
  if constexpr (std::is_same_v<T, bool>) {
    return v != 0;
  } else if constexpr (std::is_same_v<T, char>) {
    return static_cast<char>('A' + (slot + v) % 26);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    // A byte has no room for the slot, so only k and the filling tell the values apart here.
    return static_cast<uint8_t>(0xC0 + k + v);
  } else if constexpr (std::is_same_v<T, int8_t>) {
    return static_cast<int8_t>(-20 - k - v);
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return static_cast<uint16_t>(0x8000 | ((n + v) & 0x7FFF));
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return 0x80000000u + static_cast<uint32_t>(n + v);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    // Results and var parameters come from separate ranges. Slot 12 with filling 1 answers 100123
    // as its result and 300125 for parameter 1.
    return (k == 0 ? 100000 : 300000) + n + 3 * v;
  } else if constexpr (std::is_same_v<T, double>) {
    return slot * 100 + k + 0.5 + 0.25 * v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Longer than a short text holds, and with "=" in it.
    return "r" + std::to_string(n) + "=" + std::to_string(v) + std::string(300, 'x');
  } else if constexpr (std::is_same_v<T, TDV4> || std::is_same_v<T, T4D>) {
    const double b = 1000 + n * 10 + 0.5 * v;
    T d;
    // Copying the raw doubles serves both types with one branch; it requires each of them to
    // consist of exactly four doubles.
    std::memcpy(&d, MakeDV4(b, b + 1, b + 2, b + 3).a0.data(), sizeof d);
    return d;
  } else if constexpr (std::is_same_v<T, TDV5>) {
    const double b = 2000 + n * 10 + 0.5 * v;
    return {b, b + 1, b + 2, b + 3, b + 4};
  } else if constexpr (std::is_same_v<T, TDV8>) {
    const double b = 3000 + n * 10 + 0.5 * v;
    return {MakeDV4(b, b + 1, b + 2, b + 3), MakeDV4(b + 4, b + 5, b + 6, b + 7)};
  } else if constexpr (std::is_same_v<T, TBOV4>) {
    return v ? TBOV4{true, false, false, true} : TBOV4{false, true, true, false};
  } else if constexpr (std::is_same_v<T, TIntArray4>) {
    // Neighbouring values of n are 10 apart and the fillings 5 apart, so the four elements from b
    // to b + 3 never overlap with those of another n or of the other filling.
    const int32_t b = 200000 + n * 10 + 5 * v;
    return {b, b + 1, b + 2, b + 3};
  } else if constexpr (std::is_same_v<T, TIntArray2>) {
    const int32_t b = 400000 + n * 10 + 5 * v;
    return {b, b + 1};
  } else if constexpr (std::is_same_v<T, TStrV4>) {
    const std::string b = "s" + std::to_string(n) + "/" + std::to_string(v) + "/";
    return {b + "0", b + "1", b + "2", b + "3"};
  } else if constexpr (std::is_same_v<T, TZV_Dimension>) {
    return v ? suGrad : suMillimeter;
  } else if constexpr (std::is_same_v<T, TReglerMode>) {
    return v ? RAusAnPos : RDauerEin;
  } else {
    // The condition depends on T, so it fires only when this branch is instantiated. An operation
    // with a new type then stops the build instead of being tested with a default value.
    static_assert(sizeof(T) == 0, "no distinct value for this type");
  }
}

// What the fake was told to answer, already turned into cells. The test takes its expected results
// from here and not from the fake itself.
struct Scripted {
  std::map<int, Cells> result;                    // by slot
  std::map<std::pair<int, size_t>, Cells> output;  // by slot and parameter
};

// Sets the answers of one operation from its signature, so the types given to SetResult and
// SetOutput are exactly the declared ones with reference and const removed for the parameters. The
// fold expression below runs its lambda once per parameter, from left to right.
template <class R, class... P>
void ScriptOp(RecordingCommandSet& fake, Scripted& s, int slot, int v) {
  const StOp op = static_cast<StOp>(slot);
  if constexpr (!std::is_void_v<R>) {
    R value = Distinct<R>(slot, 0, v);
    fake.SetResult<R>(op, value);
    s.result[slot] = FromAny(std::any(value));
  }
  [[maybe_unused]] size_t i = 0;
  (
      [&] {
        using T = std::remove_cvref_t<P>;
        if constexpr (kStIsOutput<P> && kScriptable<T>) {
          T value = Distinct<T>(slot, static_cast<int>(i) + 1, v);
          fake.SetOutput<T>(op, i, value);
          s.output[{slot, i}] = FromAny(std::any(value));
        }
        // Counts input parameters as well, since the index has to be the position in the full
        // argument list. Moving this into the condition would shift the answers of every later
        // parameter.
        ++i;
      }(),
      ...);
}

Scripted ScriptAll(RecordingCommandSet& fake, int v) {
  Scripted s;
#define ZV_ST_OP(Slot, Name, Result, Default, ...) ScriptOp<Result ZV_ST_COMMA_TYPES(__VA_ARGS__)>(fake, s, Slot, v);
#include "commandsets/StOps.def"
  return s;
}

// Operation ids by name; an overload by its own id.
const std::map<std::string, StOp>& OpsByName() {
  // An overload is entered under its own id, because its plain name would collide with the
  // operation it overloads, and a map keeps only one entry per key.
  static const std::map<std::string, StOp> m = {
#define ZV_ST_OP(Slot, Name, ...) {#Name, static_cast<StOp>(Slot)},
#define ZV_ST_OP_OVERLOAD(Slot, Id, ...) {#Id, static_cast<StOp>(Slot)},
#include "commandsets/StOps.def"
  };
  return m;
}

// ---- the oracle's notation ---------------------------------------------------

struct OArg {
  // Set by a leading "&" in the notation: the field is passed in and also receives what the
  // operation writes.
  bool var = false;
  std::string field, conv;
};
struct OCall {
  std::string op;
  std::vector<OArg> args;
  std::string result;  // empty: none
  bool negate = false;
};

std::string Trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Keeps empty pieces, so "a;" gives two parts and an empty text gives one. A row of the oracle
// must therefore not end in a semicolon, which would count as one more call.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(Trim(cur));
  return out;
}

// Reads rows of the form "Op(IntValue:u16, &Vec) -> !BoolValue; Next()". That example gives two
// calls, the first with a converted input, a var parameter and a negated result, the second with
// neither arguments nor result. The order of the calls is the order in which the handler has to
// make them.
std::vector<OCall> ParseCalls(const std::string& text) {
  std::vector<OCall> calls;
  for (const std::string& part : Split(text, ';')) {
    OCall c;
    const size_t open = part.find('('), close = part.find(')');
    c.op = part.substr(0, open);
    const std::string args = part.substr(open + 1, close - open - 1);
    // Needed because splitting an empty list still yields one empty piece, which would turn
    // "Next()" into a call with one nameless argument.
    if (!Trim(args).empty()) {
      for (std::string a : Split(args, ',')) {
        OArg arg;
        if (a[0] == '&') {
          arg.var = true;
          a.erase(0, 1);
        }
        const size_t colon = a.find(':');
        arg.field = a.substr(0, colon);
        if (colon != std::string::npos) arg.conv = a.substr(colon + 1);
        c.args.push_back(arg);
      }
    }
    const size_t arrow = part.find("->");
    if (arrow != std::string::npos) {
      c.result = Trim(part.substr(arrow + 2));
      if (c.result[0] == '!') {
        c.negate = true;
        c.result.erase(0, 1);
      }
      // A conversion behind the result field is dropped, as results are compared in their widened
      // form.
      c.result = c.result.substr(0, c.result.find(':'));
    }
    calls.push_back(c);
  }
  return calls;
}

int64_t AsInt(const Cell& c) { return std::get<int64_t>(c); }

// Works out what an operation should receive when the handler passes a field on in a narrower or
// different form. Without a conversion, cells of any type pass through; all other conversions need
// an integer cell, and std::get throws on a double or a text.
Cell Convert(const Cell& c, const std::string& conv) {
  if (conv.empty() || conv == "ptr") return c;
  const int64_t i = AsInt(c);
  if (conv == "u16") return i & 0xFFFF;
  if (conv == "u32") return i & 0xFFFFFFFF;
  if (conv == "bool") return int64_t((i & 0xFF) != 0);
  if (conv == "dim") return i & 0xFF;
  // The bit number is a single digit right after the word. With 0x44, bit2 shifts 68 down to 17
  // and gives 1, while bit1 gives 0.
  if (conv.rfind("bit", 0) == 0) return (i >> (conv[3] - '0')) & 1;
  ADD_FAILURE() << "unknown conversion " << conv;
  return c;
}

// ---- the test -----------------------------------------------------------------------

class Conformance : public ::testing::TestWithParam<int> {};

TEST_P(Conformance, EveryNumberCallsItsOperationWithItsFieldsAndWritesOnlyItsResults) {
  const int v = GetParam();
  RecordingCommandSet fake;
  // The answers are scripted once, before the loop, and serve all rows; only the recorded calls
  // are cleared from row to row.
  const Scripted scripted = ScriptAll(fake, v);
  RecordingHost host(&fake);
  for (const HandlerOracleRow& row : kHandlerOracle) {
    // Such a row has no call in the notation that ParseCalls could read.
    if (std::string(row.Call) == "special") continue;
    // 68 with the flag clear switches the table off; its own test has it.
    if (row.Number == 68 && v == 1) continue;
    SCOPED_TRACE("command " + std::to_string(row.Number) + " " + row.Name + ": " + row.Call);
    const std::vector<OCall> calls = ParseCalls(row.Call);

    fake.ClearCalls();
    TZV_ControlPars pars{};
    pars.Size = sizeof(TZV_ControlPars);
    OwnedRecord rec(row.Number);
    Fill(rec.r, v, pars);
    const auto before = Snapshot(rec.r);

    const TZVCommandInfo* info = ZVCommandInfo(row.Number);
    ASSERT_NE(info, nullptr);
    ASSERT_NO_THROW(info->Handler(host, rec.r));

    // Starting from the record as it was makes every field the oracle does not name as written an
    // expected unchanged field. The loop then replaces only the elements that receive a result or
    // a var parameter.
    std::map<std::string, Cell> expected = before;
    const std::vector<StCall> made = fake.Calls();
    // Has to be an ASSERT, since the loop below indexes the recorded calls by the position of the
    // expected ones.
    ASSERT_EQ(made.size(), calls.size());
    for (size_t c = 0; c < calls.size(); ++c) {
      const OCall& want = calls[c];
      const auto id = OpsByName().find(want.op);
      ASSERT_NE(id, OpsByName().end()) << want.op;
      ASSERT_EQ(made[c].Op, id->second) << "called " << made[c].Name() << " instead of " << want.op;
      ASSERT_EQ(made[c].Args.size(), want.args.size());
      const int slot = static_cast<int>(id->second);
      for (size_t a = 0; a < want.args.size(); ++a) {
        const OArg& arg = want.args[a];
        Cells in;
        // Inputs come from the snapshot taken before the handler ran. A row with several calls
        // therefore expects the later ones to get the original fields, not what an earlier call
        // returned.
        for (const std::string& e : ElementsOf(arg.field)) in.push_back(Convert(before.at(e), arg.conv));
        EXPECT_EQ(FromAny(made[c].Args[a]), in) << "argument " << a << " (" << arg.field << "): got "
                                                 << Show(FromAny(made[c].Args[a])) << ", want " << Show(in);
        if (arg.var) {
          const auto out = scripted.output.find({slot, a});
          ASSERT_NE(out, scripted.output.end()) << "argument " << a << " is no var parameter";
          const std::vector<std::string> el = ElementsOf(arg.field);
          // Guards the copy by position: a var parameter of four doubles needs a field with four
          // elements, such as Vec.
          ASSERT_EQ(el.size(), out->second.size());
          for (size_t e = 0; e < el.size(); ++e) expected[el[e]] = out->second[e];
        }
      }
      if (!want.result.empty()) {
        const auto res = scripted.result.find(slot);
        ASSERT_NE(res, scripted.result.end()) << want.op << " has no result";
        Cells value = res->second;
        // Turns any nonzero result into 0 and zero into 1, which is the value the record's field
        // has to show.
        if (want.negate) value[0] = int64_t(AsInt(value[0]) == 0);
        // The scripted texts are longer than 300 characters, so StrValue has to hold exactly the
        // first 255 of them. Other text fields are expected to receive the whole text.
        if (want.result == "StrValue") value[0] = std::get<std::string>(value[0]).substr(0, 255);
        const std::vector<std::string> el = ElementsOf(want.result);
        ASSERT_EQ(el.size(), value.size());
        for (size_t e = 0; e < el.size(); ++e) expected[el[e]] = value[e];
      }
    }
    const auto after = Snapshot(rec.r);
    for (const auto& [name, cell] : expected)
      EXPECT_EQ(after.at(name), cell) << "field " << name << ": got " << Show({after.at(name)}) << ", want "
                                      << Show({cell});
    // EXPECT failures do not end the loop by themselves. Stopping after the first failing command
    // keeps the report to one row, with its trace naming the command.
    if (HasFailure()) return;
  }
}

// The parameter is the filling number v, used both for the record and for the scripted answers.
INSTANTIATE_TEST_SUITE_P(Fillings, Conformance, ::testing::Values(0, 1));

// ---- the table as a whole ------------------------------------------------------------

TEST(CommandTable, HasARowForExactlyTheNumbersOfTheOracle) {
  std::set<int> oracle;
  for (const HandlerOracleRow& row : kHandlerOracle) oracle.insert(row.Number);
  std::set<int> table;
  for (const TZVCommandInfo& info : ZVCommandTable()) table.insert(info.Number);
  EXPECT_EQ(table, oracle);
  EXPECT_EQ(table.size(), static_cast<size_t>(kZVHandlerCount));
  // The range reaches below zero and well past the ends of the small groups of numbers, so that
  // gaps are checked for answering null as well as rows for being found.
  for (int n = -2; n <= 800; ++n)
    EXPECT_EQ(ZVCommandInfo(n) != nullptr, oracle.count(n) == 1)
        << "command " << n << ": each row of execution/ZVCmdTable.def has its row in tests/handlers/HandlerOracle.h, "
        << "and each row there one in the table";
  // The extreme values catch a lookup that would calculate an index from the number without
  // checking its range.
  for (int n : {INT32_MIN, INT32_MAX}) EXPECT_EQ(ZVCommandInfo(n), nullptr);
}

// The numbers the API sends without a handler, and the unused ones between.
TEST(CommandTable, NumbersWithoutHandlerDoNothing) {
  for (int n : {11, 27, 61, 62, 63, 64, 74, 654, 655, 656, 657, 658, 727, 332, 400, 742}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ZVCommandInfo(n), nullptr);
    RecordingCommandSet fake;
    RecordingHost host(&fake);
    OwnedRecord rec(n);
    const auto before = Snapshot(rec.r);
    // Goes through RunHandler, because there is no table row whose handler could be called
    // directly. Neither a call to the command set nor a change in the record may result.
    RunHandler(host, rec.r);
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(Snapshot(rec.r), before);
  }
}

// Translates the enumerators into the spelling of the protocol oracle. With no default label the
// compiler can warn about an enumerator left out; at run time that one would give "?" and fail the
// comparison of the argument lists.
const char* FieldName(TZVProtField f) {
  switch (f) {
#define ZV_F(E, S)          \
  case TZVProtField::E: \
    return S;
    ZV_F(Vec, "Vec") ZV_F(VecX, "Vec.x") ZV_F(VecY, "Vec.y") ZV_F(VecZ, "Vec.z") ZV_F(VecR, "Vec.r")
    ZV_F(Vec2_0, "Vec2[0]") ZV_F(Vec2_1, "Vec2[1]") ZV_F(Vec2_2, "Vec2[2]") ZV_F(Vec2_3, "Vec2[3]")
    ZV_F(Vec2_4, "Vec2[4]") ZV_F(Vec2_5, "Vec2[5]") ZV_F(Vec2_6, "Vec2[6]") ZV_F(Vec2_7, "Vec2[7]")
    ZV_F(Vec5_0, "Vec5[0]") ZV_F(Vec5_1, "Vec5[1]") ZV_F(Vec5_2, "Vec5[2]") ZV_F(Vec5_3, "Vec5[3]")
    ZV_F(Vec5_4, "Vec5[4]") ZV_F(SingleDouble, "SingleDouble") ZV_F(SingleAxis, "SingleAxis")
    ZV_F(UsedAxis_0, "UsedAxis[0]") ZV_F(UsedAxis_1, "UsedAxis[1]") ZV_F(UsedAxis_2, "UsedAxis[2]")
    ZV_F(UsedAxis_3, "UsedAxis[3]") ZV_F(IntValue, "IntValue") ZV_F(Smallint, "Smallint")
    ZV_F(BoolValue, "BoolValue") ZV_F(StrValue, "StrValue") ZV_F(StrV4_0, "StrV4[0]") ZV_F(StrV4_1, "StrV4[1]")
    ZV_F(StrV4_2, "StrV4[2]") ZV_F(StrV4_3, "StrV4[3]") ZV_F(IntArray_0, "IntArray[0]")
    ZV_F(IntArray_1, "IntArray[1]") ZV_F(IntArray_2, "IntArray[2]") ZV_F(IntArray_3, "IntArray[3]")
    ZV_F(UInt, "UInt") ZV_F(AString, "AString") ZV_F(AStringChar_0, "AString[0]")
    ZV_F(AStringChar_1, "AString[1]") ZV_F(AnsiCharacter, "AnsiCharacter") ZV_F(ByteArray_0, "ByteArray[0]")
    ZV_F(ByteArray_1, "ByteArray[1]") ZV_F(IntArray2_0, "IntArray2[0]") ZV_F(IntArray2_1, "IntArray2[1]")
#undef ZV_F
  }
  return "?";
}

const char* KindName(TZVProtKind k) {
  switch (k) {
    case TZVProtKind::Int: return "int";
    case TZVProtKind::Bool: return "bool";
    case TZVProtKind::Char: return "char";
    case TZVProtKind::Float: return "float";
    case TZVProtKind::AxisName: return "axis";
    case TZVProtKind::Text: return "text";
    case TZVProtKind::Vector: return "vector";
    case TZVProtKind::VectorOut: return "vector_out";
    case TZVProtKind::IntOut: return "int_out";
    case TZVProtKind::TextOut: return "text_out";
    case TZVProtKind::QuotedTextOut: return "quoted_out";
    case TZVProtKind::FloatOut: return "float_out";
    case TZVProtKind::IntPairOut: return "pair_out";
  }
  return "?";
}

// Shapes with an argument list come from the .def file, so a new one is named here automatically.
// The five written out by hand are those without such a list.
std::string ShapeName(TZVProtShape s) {
  switch (s) {
#define ZV_PROT_SHAPE(Name, ...) \
  case TZVProtShape::Name:       \
    return #Name;
#include "execution/ZVProtShapes.def"
#undef ZV_PROT_SHAPE
    case TZVProtShape::JoystickOnOff: return "JoystickOnOff";
    case TZVProtShape::HandWheelOnOff: return "HandWheelOnOff";
    case TZVProtShape::GetJoystick: return "GetJoystick";
    case TZVProtShape::GetHandWheel: return "GetHandWheel";
    case TZVProtShape::NoLine: return "NoLine";
  }
  return "?";
}

TEST(CommandTable, ProtocolArgumentListsAreTheOracles) {
  std::set<int> listed;
  for (const ProtOracleRow& row : kProtOracle) {
    for (int n : row.Numbers) {
      listed.insert(n);
      const TZVCommandInfo* info = ZVCommandInfo(n);
      ASSERT_NE(info, nullptr) << n;
      // Rebuilt for each number in the form the oracle uses, for instance "SingleAxis:axis,
      // IntValue:int". Order and separators count, as the two texts are compared as a whole.
      std::string args;
      for (const TZVProtArg& a : ZVProtShapeArgs(info->Shape)) {
        if (!args.empty()) args += ", ";
        args += std::string(FieldName(a.Field)) + ":" + KindName(a.Kind);
      }
      EXPECT_EQ(args, row.Args) << "command " << n;
      // Relies on the order of the enumeration: the shapes with an argument list have to stand
      // before JoystickOnOff.
      EXPECT_LT(static_cast<int>(info->Shape), static_cast<int>(TZVProtShape::JoystickOnOff)) << n;
    }
  }
  // Commands with a shape of their own instead of an argument list. They must not appear in the
  // oracle's lists, where the check above would reject their shape.
  const std::map<int, TZVProtShape> special = {{15, TZVProtShape::JoystickOnOff},
                                               {51, TZVProtShape::HandWheelOnOff},
                                               {427, TZVProtShape::GetJoystick},
                                               {451, TZVProtShape::GetHandWheel}};
  for (const TZVCommandInfo& info : ZVCommandTable()) {
    if (listed.count(info.Number)) continue;
    const auto s = special.find(info.Number);
    // Covers the rest of the table, so that a command which gains a protocol line cannot go
    // unnoticed: outside the four special numbers, only NoLine is accepted.
    EXPECT_EQ(ShapeName(info.Shape), ShapeName(s == special.end() ? TZVProtShape::NoLine : s->second))
        << "command " << info.Number << " writes a protocol line, but tests/handlers/ProtOracle.h has the number "
        << "on no list: add it to the list of its argument list (" << ShapeName(info.Shape) << " in "
        << "execution/ZVProtShapes.def)";
    EXPECT_TRUE(ZVProtShapeArgs(info.Shape).empty()) << info.Number;
  }
}

// The protocol shows the API operation's name, with a few spellings of its own.
TEST(CommandTable, ProtocolNamesAreTheOperationNames) {
  // The texts are compared character by character with the table, so the unusual spellings, such
  // as the tripled letter for 606 and the small initial for 638, have to stay exactly as they are
  // here unless the table changes too.
  const std::map<int, std::string> own = {
      {1, "MoveAbs"},           {2, "MoveRel"},           {15, "SetJoystickOn"},       {51, "SetHandWheelOn"},
      {216, "SetJoyRedCur"},    {222, "SetJoyRedCur"},    {243, "SetSnapShotSource"}, {244, "SetSnapShotSource"},
      {606, "GetTriggger_Two"}, {610, "GetTrigggerDim"}, {638, "getStopMode"}};
  for (const HandlerOracleRow& row : kHandlerOracle) {
    const TZVCommandInfo* info = ZVCommandInfo(row.Number);
    ASSERT_NE(info, nullptr);
    const auto o = own.find(row.Number);
    EXPECT_EQ(info->ProtName, o == own.end() ? std::string(row.Name) : o->second) << row.Number;
  }
}

}  // namespace
