// What tells the library's two builds apart: the 64-bit library
// libZelvo64.so and the 32-bit library libZelvo4X.so (the same sources
// built with ZELVO_BUILD32 and -m32).  One profile per build, side by side;
// the code asks kBuild at compile time (if constexpr, constexpr values)
// instead of testing the macro.  The macro is read here only, and where a
// build differs in types, declarations, record fields or exported symbols,
// which no constant can choose.
//
// The interface types each build serves are the Build column of the public
// table include/Zelvo64Interfaces.def; the commands each build has, the
// rows of execution/ZVCmdTable.def.
#pragma once

#include <cstdint>

struct TBuildProfile {
  // ---- the build ----
  bool build32;  // this is libZelvo4X.so

  // ---- record sizes: what the records state in their Size field ----
  std::int32_t commandParSize;      // TZV_CommandPar
  std::int32_t controlInitParSize;  // TZV_ControlInitPar
  std::int32_t controlParsSize;     // TZV_ControlPars (Trigger: one byte or four)

  // ---- what the build serves ----
  int notNestedCommands;  // command numbers that never run nested
  // The trigger output is on or off (bool, BoolValue), not a number.
  bool triggerOnOff;
  // Unit code 5 in millimetres: the 32-bit build's inch, the 64-bit
  // build's nanometre.
  double unit5Millimetres;
  // The PP command set asks for the extended digital inputs ("diginext").
  bool extendedDigitalInputs;

  // ---- operations that differ ----
  // The serial interface also takes the newer controllers' status line
  // (":" and four axis letters).
  bool colonStatusLine;
  // The PP interface shows a write that timed out before it is raised.
  bool showsPPWriteTimeout;
  // The library and each controller object list the threads they start,
  // and end what is left of them last.
  bool threadLists;
  // No GUI thread: each controller object feeds its own windows from its
  // own timer.
  bool ownWindows;
  // The interpreter command set refuses vector values above their maximum.
  bool vectorValueLimits;
  // SetVelSingleAxis holds the velocity to the axis's maximum by the
  // interface (as the acceleration), not by the controller type.
  bool velocityLimitByInterface;
  // GetLimit's result is the command set's report of a missing limit.
  bool reportsMissingLimit;
  // The send-string exports send the text exactly as given (UTF-8 from the
  // wide form) and hand the reply to any buffer; otherwise trimmed and
  // closed with CR, in the 8-bit code page, the reply for reading commands.
  bool sendStringAsGiven;
  // A refused parameter value is the wrong-value error, not an unexpected
  // one.
  bool wrongValueError;
  // Asynchronous lines from the controller are error lines, not protocol
  // lines.
  bool asyncErrorLines;
  // How long a stopped command thread is waited for before it is left to
  // end alone, in ms.
  std::uint32_t threadEndWaitMs;
  // The protocol window's settings: a file of its own for a user who is no
  // administrator, and a message when they cannot be saved.
  bool perUserWindowSettings;
  bool reportsUnsavedSettings;
};

inline constexpr TBuildProfile kBuildProfile64{
    .build32 = false,
    .commandParSize = 532,
    .controlInitParSize = 174,
    .controlParsSize = 1221,
    .notNestedCommands = 15,
    .triggerOnOff = false,
    .unit5Millimetres = 0.000001,
    .extendedDigitalInputs = true,
    .colonStatusLine = true,
    .showsPPWriteTimeout = false,
    .threadLists = false,
    .ownWindows = false,
    .vectorValueLimits = true,
    .velocityLimitByInterface = false,
    .reportsMissingLimit = true,
    .sendStringAsGiven = false,
    .wrongValueError = true,
    .asyncErrorLines = true,
    .threadEndWaitMs = 1000,
    .perUserWindowSettings = true,
    .reportsUnsavedSettings = true,
};

inline constexpr TBuildProfile kBuildProfile32{
    .build32 = true,
    .commandParSize = 336,
    .controlInitParSize = 174,
    .controlParsSize = 1218,
    .notNestedCommands = 14,  // no move sequences
    .triggerOnOff = true,
    .unit5Millimetres = 25.4,
    .extendedDigitalInputs = false,
    .colonStatusLine = false,
    .showsPPWriteTimeout = true,
    .threadLists = true,
    .ownWindows = true,
    .vectorValueLimits = false,
    .velocityLimitByInterface = true,
    .reportsMissingLimit = false,
    .sendStringAsGiven = true,
    .wrongValueError = false,
    .asyncErrorLines = false,
    .threadEndWaitMs = 120000,
    .perUserWindowSettings = false,
    .reportsUnsavedSettings = false,
};

// The profile of the build being compiled.
#if defined(ZELVO_BUILD32)
inline constexpr TBuildProfile kBuild = kBuildProfile32;
#else
inline constexpr TBuildProfile kBuild = kBuildProfile64;
#endif
