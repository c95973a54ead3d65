// The command vocabulary of the command thread: for every command number its
// handler, which moves the record's fields into one operation of the
// controller's command set and the results back, and the name and argument
// list that the number's protocol line shows.
#pragma once
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

#include "common/BuildProfile.h"
#include "execution/ZelvoDef.h"

class Tst_ger;

// What a handler may touch besides its record: the command thread's device
// object and the thread's own switches.
class TZVHandlerHost {
 public:
  // The device object (the command set, which holds the interface object in
  // IFACE); null before the connect and after the device is freed.
  virtual Tst_ger* HandlerStrg() = 0;
  // The dispatch's retry of failed queries (command 100).
  virtual void SetCommandRetry(bool on) = 0;
  // Protocol limited to moves (command 102, item 3).
  virtual void SetProtMoveOnly(bool on) = 0;
  // The operating system's priority of the command thread itself, from a
  // Windows-style level (command 102, item 5).
  virtual void SetCommandThreadPriority(int32_t level) = 0;

 protected:
  ~TZVHandlerHost() = default;
};

// A handler: runs on the command thread, takes the record's arguments, calls
// the device object, writes the results into the record.  A failure of the
// device object leaves the handler as the device's exception.
using TZVHandler = void (*)(TZVHandlerHost& host, TZV_CommandPar& rec);

// ---------------------------------------------------------------------------
// Protocol shapes: which record fields a protocol line shows, in which form.

// A record field as the protocol writer reads it.  VecX..VecR are the
// components of Vec; AStringChar_0 and _1 are the first two characters of
// AString.
enum class TZVProtField : uint8_t {
  Vec, VecX, VecY, VecZ, VecR,
  Vec2_0, Vec2_1, Vec2_2, Vec2_3, Vec2_4, Vec2_5, Vec2_6, Vec2_7,
  Vec5_0, Vec5_1, Vec5_2, Vec5_3, Vec5_4,
  SingleDouble, SingleAxis,
  UsedAxis_0, UsedAxis_1, UsedAxis_2, UsedAxis_3,
  IntValue, Smallint, BoolValue, StrValue,
  StrV4_0, StrV4_1, StrV4_2, StrV4_3,
  IntArray_0, IntArray_1, IntArray_2, IntArray_3,
  UInt, AString, AStringChar_0, AStringChar_1, AnsiCharacter,
  ByteArray_0, ByteArray_1, IntArray2_0, IntArray2_1,
};

// How one argument is written.
enum class TZVProtKind : uint8_t {
  Int,            // decimal integer
  Bool,           // "true" / "false"; from an integer field: its low byte
  Char,           // the character itself
  Float,          // number text
  AxisName,       // "XAxis" .. "AAxis", empty for other numbers
  Text,           // the text; "=?" on the call line when it holds "="
  Vector,         // the four values of a TDV4
  VectorOut,      // the four values, each marked "=" (GetPos, GetSnapshotPos)
  IntOut,         // "=" and the integer
  TextOut,        // "=" and the trimmed StrValue
  QuotedTextOut,  // "=" and the trimmed StrValue in double quotes
  FloatOut,       // "=" and the number text
  IntPairOut,     // "=" IntValue, a blank, IntArray[0]
};

struct TZVProtArg {
  TZVProtField Field;
  TZVProtKind Kind;
};

// One id per argument list of execution/ZVProtShapes.def, and the lines
// whose form depends on IntValue (JoystickOnOff, HandWheelOnOff, GetJoystick,
// GetHandWheel) or that write nothing (NoLine).
enum class TZVProtShape : uint8_t {
#define ZV_PROT_SHAPE(Name, ...) Name,
#include "execution/ZVProtShapes.def"
  JoystickOnOff,
  HandWheelOnOff,
  GetJoystick,
  GetHandWheel,
  NoLine,
};

// The arguments of a shape, empty for the special ones and NoLine.
std::span<const TZVProtArg> ZVProtShapeArgs(TZVProtShape shape);

// ---------------------------------------------------------------------------
// The command table.

struct TZVCommandInfo {
  int32_t Number;
  std::string_view Name;      // the handler's name without "Do"
  std::string_view ProtName;  // the name the protocol line shows
  TZVProtShape Shape;
  TZVHandler Handler;
};

// The entry of a command number; null for a number without a handler
// (which does nothing and ends with 0).
const TZVCommandInfo* ZVCommandInfo(int32_t number);
// Every entry, in number order.
std::span<const TZVCommandInfo> ZVCommandTable();

// Rows with a handler, counted from the table (the 32-bit build lacks 186).
inline constexpr int kZVHandlerCount = 0
#define ZV_CMD(...) +1
#define ZV_CMD_HAND(...) +1
#include "execution/ZVCmdTable.def"
    ;

// ---------------------------------------------------------------------------
// How an exchange with the interface failed, told by the interfaces' fixed
// texts.

// A read or position wait that ran out of time (not an abort, a line that
// went down, or an answer refused as too long).
bool ZVIsReadTimeout(const std::exception& e);
// A line the library refused itself because it is longer than the interface
// takes: nothing of it went out.
bool ZVIsRefusedLine(const std::exception& e);
