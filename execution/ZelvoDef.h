// The two byte-exact records between the controller object and its command
// thread (the command record and the connection record); the error codes
// come with them (common/ZvErrors.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/BuildProfile.h"
#include "common/VStdDef.h"
#include "common/ZvErrors.h"
#include "common/ZvTypes.h"

// Fields of the packed records sit at odd offsets, so array fields are plain
// C arrays (accessed element by element through the record) and fields are
// copied out rather than bound to references.  One-byte Booleans are bytes:
// 0 false, any other value true, the library writes 1.

using Bool32 = int32_t;  // 0 false, any other value true; the library writes -1

// Length byte followed by N 8-bit characters.
template <size_t N>
struct TZV_ShortString {
  uint8_t Length;
  char Chars[N];

  std::string Get() const { return std::string(Chars, Length <= N ? Length : N); }
  // Longer texts are cut to N characters.
  void Set(std::string_view s) {
    size_t n = s.size() < N ? s.size() : N;
    for (size_t i = 0; i < n; ++i) Chars[i] = s[i];
    Length = static_cast<uint8_t>(n);
  }
};
static_assert(sizeof(TZV_ShortString<255>) == 256 && alignof(TZV_ShortString<255>) == 1);

// The command record: one per controller command, on the caller's stack.
#if defined(ZELVO_BUILD32)
// The 32-bit build's smaller record: commands whose arguments have no field
// of their own here do not exist in that build.
struct __attribute__((packed)) TZV_CommandPar {
  int32_t Size;             // must be 336
  int32_t Command;          // command number, 1..331 set, 401..741 get
  TDV4 Vec;
  int32_t SingleAxis;
  int32_t IntValue;
  uint8_t BoolValue;
  TZV_ShortString<255> StrValue;
  int32_t IntArray[4];      // TIntArray4
  int32_t ErrorCode;
  uint8_t Finished;         // set by the command thread before it signals
  uint32_t FinishedEvent;   // address of the event of the queued command
  uint32_t CallingThreadID;
  uint8_t ByteArray[2];     // TByteArray2
};
#else
struct __attribute__((packed)) TZV_CommandPar {
  int32_t Size;             // must be 532
  int32_t Command;          // command number, 1..331 set, 401..741 get
  TDV4 Vec;
  TDV4 Vec2[2];             // TDV8
  double Vec5[5];           // TDV5
  double SingleDouble;
  int32_t SingleAxis;
  uint8_t UsedAxis[4];      // TBOV4
  int32_t IntValue;
  int8_t Smallint;
  uint8_t BoolValue;
  TZV_ShortString<255> StrValue;
  std::string* StrV4[4];    // owned texts, null is empty (TStrV4)
  int32_t IntArray[4];      // TIntArray4
  char16_t AxisChar;
  int64_t UInt;
  std::string* AString;     // owned text, null is empty
  char16_t CharArray[2];    // TCharArray2
  char AnsiChar4[4];        // TAnsiChar4
  char AnsiCharacter;
  uint8_t ByteArray[2];     // TByteArray2
  int32_t IntArray2[2];     // TIntArray2
  int32_t ErrorCode;
  uint8_t Finished;         // set by the command thread before it signals
  uint64_t FinishedEvent;   // address of the event of the queued command
  uint32_t CallingThreadID;
  int64_t Int64Value;
};
#endif

// The connection record: connect parameters in, what the handshake found out.
struct __attribute__((packed)) TZV_ControlInitPar {
  int32_t Size;             // must be 174
  int32_t InterfaceType;    // 1, 11 serial; 5 PP; 6 PCI card; 3, 4 refused here
  TZV_ShortString<32> ComName;
  Bool32 ShowProt;
  Bool32 ShowCmdList;
  int32_t BaudRate;
  uint32_t IOAddress;
  int32_t CardIndex;
  int32_t ControlType;
  TZV_ShortString<64> VersionStr;
  int32_t Axes;
  int32_t ErrorCode;
  Bool32 NewCmds;
  int32_t Encoder;
  Bool32 Display;
  Bool32 SpeedPoti;
  Bool32 HandWheel;
  Bool32 Snapshot;
  Bool32 TVR;
  Bool32 TriggerOut;
  Bool32 DemoMode;
};

// The sizes every record states in its Size field: this build's profile,
// which the layout matches (pinned with the field offsets in
// execution/RecordPins64.def, build32/RecordPins32.def).
inline constexpr int32_t kCommandParSize = kBuild.commandParSize;
inline constexpr int32_t kControlInitParSize = kBuild.controlInitParSize;

// The plain arrays hold exactly the shared axis types.
static_assert(sizeof(TZV_CommandPar::IntArray) == sizeof(TIntArray4) &&
              sizeof(TZV_CommandPar::ByteArray) == sizeof(TByteArray2));
#if !defined(ZELVO_BUILD32)
static_assert(sizeof(TZV_CommandPar::Vec2) == sizeof(TDV8) && sizeof(TZV_CommandPar::Vec5) == sizeof(TDV5) &&
              sizeof(TZV_CommandPar::UsedAxis) == sizeof(TBOV4) &&
              sizeof(TZV_CommandPar::IntArray2) == sizeof(TIntArray2) &&
              sizeof(TZV_CommandPar::CharArray) == sizeof(TCharArray2) &&
              sizeof(TZV_CommandPar::AnsiChar4) == sizeof(TAnsiChar4));
#endif

// The texts a record owns (StrV4, AString); null reads as the empty text.
// The 32-bit record owns none: there they read empty and keep nothing.
const std::string& CommandParText(const std::string* p);
std::string GetStrV4(const TZV_CommandPar& r, int i);
void SetStrV4(TZV_CommandPar& r, int i, std::string_view s);
std::string GetAString(const TZV_CommandPar& r);
void SetAString(TZV_CommandPar& r, std::string_view s);
// Frees the owned texts; whoever creates a record calls it when done.
void ReleaseCommandParTexts(TZV_CommandPar& r);

// An address the caller lends the command (a buffer, a record): whole in
// Int64Value, or in IntValue in the 32-bit record, where the handlers read it.
inline void SetRecordAddress(TZV_CommandPar& r, const void* p) {
#if defined(ZELVO_BUILD32)
  r.IntValue = static_cast<int32_t>(reinterpret_cast<uintptr_t>(p));
#else
  r.Int64Value = static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
#endif
}

// Command-number ranges; every number above 400 counts as a query.
inline constexpr int32_t kLastSetCommand = 331;
inline constexpr int32_t kFirstGetCommand = 401;
inline constexpr int32_t kLastCommandNumber = 741;

