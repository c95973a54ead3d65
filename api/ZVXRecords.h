// The records only the exported functions know: the UTF-16 connection record
// of the W connect.  Packed and byte for byte as the public header has it.
#pragma once

#include <cstddef>
#include <cstdint>

// The UTF-16 connection record of the W connect: packed, little-endian.
struct __attribute__((packed)) TZV_ControlInitParW {
  int32_t Size;
  int32_t InterfaceType;
  char16_t ComName[32];
  int32_t ShowProt;
  int32_t ShowCmdList;
  int32_t BaudRate;
  int32_t IOAddress;
  int32_t CardIndex;
  int32_t ControlType;
  char16_t VersionStr[64];
  int32_t Axes;
  int32_t ErrorCode;
  int32_t NewCmds;
  int32_t Encoder;
  int32_t Display;
  int32_t SpeedPoti;
  int32_t HandWheel;
  int32_t Snapshot;
  int32_t TVR;
  int32_t TriggerOut;
  int32_t DemoMode;
};
inline constexpr int32_t kControlInitParWSize = 268;
static_assert(sizeof(TZV_ControlInitParW) == kControlInitParWSize);
static_assert(offsetof(TZV_ControlInitParW, VersionStr) == 96 && offsetof(TZV_ControlInitParW, DemoMode) == 264);
