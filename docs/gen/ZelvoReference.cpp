// Writes the reference of the public interface, docs/Zelvo64-Reference.md,
// from the export table and the tables beside the header: every function
// with its parameter list, description, parameter notes and result rules,
// then the result codes, interface types, units and status letters.
//
//   zelvo_reference OUT.md
//
// Fails (exit 1, naming each row) when a function, a result code or an
// interface type has no description, or a function's controllers cannot be
// derived (ControllerFamilies.cpp), so a row added without one stops the
// build.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Zelvo64.h"
#include "commandsets/LanguageTexts.h"
#include "docs/gen/ControllerFamilies.h"

#ifndef ZELVO_REF_EXPORTS
// The macro serves as the include name and as the file name in error messages, so a build that
// sets it to another table gets messages that name that table.
#define ZELVO_REF_EXPORTS "Zelvo64Exports.def"
#endif
#ifndef ZELVO_REF_INTERFACES
// Used in the same two ways as the export table's macro, for the interface rows and their
// messages.
#define ZELVO_REF_INTERFACES "Zelvo64Interfaces.def"
#endif

namespace {

// The family's parameter list, as the header spells it.
#define ZVX_REF_STR2(...) #__VA_ARGS__
// The extra step makes the preprocessor expand the argument before it is turned into text.
// Applying # directly would give the name of the macro, such as "ZVXP_rB", instead of the
// parameter list behind it.
#define ZVX_REF_STR1(x) ZVX_REF_STR2(x)
// Pastes the family name onto ZVXP_ to find the parameter-list macro in Zelvo64.h. The reference
// therefore shows the very list the header declares the functions with, and a change there needs
// no second edit here.
#define ZVX_REF_PARAMS(Family) ZVX_REF_STR1(ZVXP_##Family)

// The operation and the family are also handed to DeriveControllerLines(); the family is in
// addition the key into kFamilyRules. The mark is compared as text with "X32". All members are
// views of string literals, so copies of a row are cheap and stay valid.
struct Export {
  std::string_view name, operation, family, mark, params, description, notes;
};

// Name, operation, family and mark are written in the table as bare words and become text here,
// while description and notes are string literals already. An empty description compiles; main()
// looks for it.
constexpr Export kExports[] = {
#define ZVX_EXPORT(Name, Operation, Family, Mark, Description, Notes) \
  {#Name, #Operation, #Family, #Mark, ZVX_REF_PARAMS(Family), Description, Notes},
#include ZELVO_REF_EXPORTS
#undef ZVX_EXPORT
};

// The message that goes with a code, in the forms of the error table's
// text column: the built-in defaults, which a language file may replace.
#define ZV_REF_TEXT_NoText std::string_view()
// The text column holds a form such as Fixed("...") or Lang(id), and ZVX_ERROR pastes it onto
// ZV_REF_TEXT_. A new form in Zelvo64Errors.def needs a macro here, or the table no longer
// compiles.
#define ZV_REF_TEXT_Lang(id) id.Default
// Has to be usable at compile time, as kCodes is constexpr.
#define ZV_REF_TEXT_CtlText(n) ControllerErrorDefault(n)
// Wraps the literal, so each form gives a string_view and an empty text can be told by its length.
#define ZV_REF_TEXT_Fixed(text) std::string_view(text)

// The text is the built-in message and may be empty; the meaning is the explanation written for
// the reference, and main() refuses an empty one.
struct Code {
  int number;
  std::string_view name, text, meaning;
};
// Keeps the order of Zelvo64Errors.def, and WriteCodes() prints the rows unsorted, so that table
// also sets the order in the reference.
constexpr Code kCodes[] = {
#define ZVX_ERROR(Number, Name, Text, Meaning) {Number, #Name, ZV_REF_TEXT_##Text, Meaning},
#include "Zelvo64Errors.def"
#undef ZVX_ERROR
};

// The three forms of the build column, chosen by pasting as with the error texts. They state what
// this build does with an interface type.
#define ZV_REF_BUILD_Served std::string_view("served")
// The argument must be a string literal, because it is joined with its neighbours at compile time.
// A line "X" gives: refused: the connect ends with 4005 and "X".
#define ZV_REF_BUILD_Refused(line) std::string_view("refused: the connect ends with 4005 and \"" line "\"")
#define ZV_REF_BUILD_NotBuilt std::string_view("not built yet: 4004")

// The field is the name of the connection record's member that the type reads, printed as spelled
// in the table.
struct Interface {
  int number;
  std::string_view name, field, build, description;
};
// The class column is taken in and ignored, since the reference has no use for it; the macro still
// needs the parameter to match the rows.
constexpr Interface kInterfaces[] = {
#define ZVX_INTERFACE(Number, Name, Field, Class, Build, Description) \
  {Number, #Name, #Field, ZV_REF_BUILD_##Build, Description},
#include ZELVO_REF_INTERFACES
#undef ZVX_INTERFACE
};

// The code is kept as an int, so that it prints as a number; a std::uint8_t would go to the stream
// as a character.
struct Unit {
  int code;
  std::string_view name, text;
};
// Expanded from the units table that the library's own unit names come from, so constants and
// short names agree with it. The longer meaning is not in that table and is joined by code in
// WriteUnits().
constexpr Unit kUnits[] = {
#define ZVX_UNIT(Code, Name, Text) {Code, #Name, Text},
#include "Zelvo64Units.def"
#undef ZVX_UNIT
};
// What the unit codes stand for; every code of the table has a line here.
constexpr std::pair<int, std::string_view> kUnitMeanings[] = {
    {0, "micro-steps of the motor"},
    {1, "micrometres"},
    {2, "millimetres"},
    {3, "degrees"},
    {4, "revolutions"},
    {5, "nanometres"},
};

// One letter per axis in the replies to moves, calibrations and status
// queries (ZVX_GetStatusAxis), and the result each gives where the library
// checks it.
constexpr std::pair<std::string_view, std::string_view> kStatusLetters[] = {
    {"@", "at rest"},
    {"A", "at rest after a calibration"},
    {"D", "at rest after a range measurement"},
    {"M", "moving"},
    {"-", "the controller has no such axis"},
    {"J", "the joystick is on: no move possible (4012)"},
    {"T", "regulator time-out during a move (4013)"},
    {"S", "a limit switch in the direction of travel (4015)"},
    {"E", "calibration failed: the limit switch was not left (4014)"},
    {"F", "controller error: the library asks for its number n (4100 + n)"},
};

// What each output family writes, beyond the rules of the conventions.
const std::map<std::string_view, std::string_view> kFamilyRules = {
    {"rB", "Value receives -1 for on, 0 for off."},
    {"rBOV4", "B1..B4 receive -1 for on, 0 for off, one per axis X, Y, Z, A."},
    {"rB_rB", "Each flag receives -1 or 0."},
    {"rB_rB_rB", "Each flag receives -1 or 0."},
    {"rB_rB_rB_rB", "Each flag receives -1 or 0."},
    {"I_rB", "Flag receives -1 or 0."},
    {"I_I_rB", "Flag receives -1 or 0."},
    {"rDV4z", "X..A receive 0.0 each when the result is not 0."},
    {"I_rDV4z", "X..A receive 0.0 each when the result is not 0."},
    {"rDV4z_L", "X..A receive 0.0 each when the result is not 0."},
    {"rDV4", "X..A receive what the command left, also after a failure."},
    {"I_rDV4", "X..A receive what the command left, also after a failure."},
    {"rIA4", "V1..V4 are the axes X, Y, Z, A."},
    {"IA4", "V1..V4 are the axes X, Y, Z, A."},
    {"DV4", "X, Y, Z, A: one value per axis."},
    {"BOV4", "B1..B4 are the axes X, Y, Z, A; non-zero is on."},
    {"Buf",
     "Text output: Buffer has room for MaxLen + 1 bytes; at most MaxLen bytes and a terminating zero are written, "
     "never more; the empty text when the result is not 0."},
    {"WBuf",
     "Text output in UTF-16: Buffer has room for MaxLen + 1 units; at most MaxLen units and a terminating zero are "
     "written; the empty text when the result is not 0."},
    {"Own_SysStatus", "Text output as for the other text functions (MaxLen + 1 bytes), written whatever the result."},
    {"Own_SysStatusW", "Text output in UTF-16 (MaxLen + 1 units), written whatever the result."},
    {"Own_Send", "Text output: Ret has room for MaxLen + 1 bytes; the empty text when the result is not 0."},
    {"Own_SendW", "Text output in UTF-16: Ret has room for MaxLen + 1 units."},
    {"Own_TranslateErrMsg",
     "Text output in UTF-16: MsgOut has room for MaxLen + 1 units; empty when the result is not 0."},
    {"rCh", "One byte is written."},
    {"I_rCh", "One byte is written."},
    {"Y_rY", "One byte is written."},
    {"rB1", "One byte is written, 1 or 0; the rest of the variable stays as it was."},
    {"rI0", "Value receives 0 when the result is not 0."},
    {"rT4D", "Written only when the result is 0."},
    {"Y_Y", "The low 8 bits of each are passed."},
    {"S_I", "The low 16 bits of Output are passed."},
    {"CA2", "The low 16 bits of each are one UTF-16 character."},
    {"Trig", "Passed as 1 when non-zero, else 0."},
    {"rTrig", "Receives -1 when the controller's value is non-zero, else 0."},
    {"Poscon", "Its low byte is the flag."},
    {"Valid", "Result 5 for an axis number above 4, else 0."},
    {"Cfg", "Result 0, or -1 when the file could not be loaded or saved."},
    {"CfgW", "Result 0, or -1 when the file could not be loaded or saved."},
    {"Own_ConnectEx", "Result -1 (nothing done) when the record's Size is not 174."},
    {"Own_ConnectExW", "Result -1 (nothing done) when the record's Size is not 268."},
    {"Str", "A null Text is the empty text."},
    {"WStr", "A null Text is the empty text."},
    {"Nv", "Result always 0 for an index in range."},
    {"Lv", "Result always 0 for an index in range."},
    {"Lpv", "Result always 0 for an index in range."},
    {"Wndv", "Result always 0 for an index in range."},
    {"Pv", "Result always 0 for an index in range."},
    {"P_Pv", "Result always 0 for an index in range."},
    {"I_I_Iv", "Result always 0 for an index in range."},
    {"TR",
     "Feedback: the host's variable holding null or a text the library handed out earlier through such a "
     "variable; the library replaces (and frees) it with the controller's answer."},
    {"TR_I", "Feedback: as for ZVX_SetAutoKomm."},
    {"TR_DV4", "Feedback: as for ZVX_SetAutoKomm."},
    {"TR_IA4", "Feedback: as for ZVX_SetAutoKomm."},
};

// Serves only as a test for missing text: the rows are printed as they stand, not in trimmed form.
// Besides white space it strips asterisks at both ends, so a description made up of nothing but
// blanks and asterisks counts as absent, while "* Moves *" gives "Moves".
std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n*");
  // With nothing left to keep there is no start position, and substr() would throw for npos; hence
  // the early return.
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n*");
  return std::string(s.substr(b, e - b + 1));
}

// Escapes the character that separates the columns of a Markdown table: "a|b" becomes "a\|b".
// Without it, the rest of the text would land in the next column. Needed for table cells only; the
// function descriptions are written as running text.
std::string Cell(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '|')
      out += "\\|";
    else
      out += c;
  }
  return out;
}

// Plain prose, not derived from any table. The index range, the result codes and the flag values
// named here have to be changed by hand when the library's behaviour changes, because the
// generator does not compare them with anything.
void WriteConventions(std::ostream& o) {
  // A raw literal, so quotes and backslashes need no escaping. It ends at the first closing
  // parenthesis directly followed by a double quote, so new text must not contain that pair. The
  // blank line at the end separates the section from the next heading, which Markdown needs after
  // a list.
  o << R"(## Conventions

- **Header.** `#include "Zelvo64.h"` (C11 or C++); link `libZelvo64.so` (`-lZelvo64`, or `Zelvo4::Zelvo64` of
  `find_package(Zelvo4)`, or `pkg-config --cflags --libs zelvo4`) or load it with `dlopen`. The declarations come from
  the table `Zelvo64Exports.def` beside the header; this file lists them one by one.
- **Index.** Every function but `ZVX_CreateZVID` takes a controller index `AnIndex`, 1..32, first. Outside that range
  the result is -1 and nothing is called, created or written. `ZVX_CreateZVID` hands out a free index, `ZVX_FreeZVID`
  gives it back.
- **Results.** Every function returns an `int32_t`: 0 for success, otherwise a result code (below; 4006 when the
  controller is not connected). Outputs are written as each function says; after a failure they are not to be used.
- **Output pointers.** A null output pointer is skipped.
- **Text outputs (`Buffer`, `MaxLen`).** The buffer has room for MaxLen + 1 characters: at most MaxLen characters
  and a terminating zero are written, never more; pass `sizeof(buffer) - 1`. A null buffer or a negative MaxLen gets
  nothing. After a failure the buffer holds the empty text, unless the function says otherwise. The functions
  ending in `W` count in UTF-16 units (`char16_t`) and never cut a surrogate pair.
- **Line ends.** Text outputs give the controller's text without its CR, except `ZVX_GetStatus`,
  `ZVX_GetStatusTVRO` (and their `W` forms) and the answers of `ZVX_SendString` and `ZVX_SendStringPosCmd` (and
  their `W` forms), which keep the CR (13) the controller ended the line with, and `ZVX_GetSysStatusW`, which adds
  one. The `VersionStr` of the connection record is the controller's version line as received, CR included.
- **Flags.** Boolean inputs are `int32_t`: 0 false, anything else true. Boolean outputs receive -1 for true and 0
  for false, unless the function says otherwise.
- **Axes.** X, Y, Z, A (or V1..V4, B1..B4) are the four axes in that order; an axis number is 1..4 for X..A; an
  axis mask has bit 0 for X, bit 1 Y, bit 2 Z, bit 3 A.
- **Units.** Positions, distances, limits and offsets are in each axis's unit, set by `ZVX_SetDimensions` (codes
  below). Time-outs of the library (`ZVX_SetCommandTimeout`, `ZVX_SendString`, `ZVX_WaitForAxisStop`) are in
  milliseconds. Other values are passed to the controller as they are, in its own units.
- **Texts.** 8-bit texts are UTF-8 where they name files or folders, and bytes as they are where they are
  controller commands; the `W` functions take and give UTF-16.
- **Threads.** Every function may be called from any number of threads at once, for the same index or for
  different ones. The commands of one index run one after another in that controller's own command thread; a move
  with Wait set blocks only its caller, and `ZVX_SetAbortFlag` from another thread ends it (4009). Callbacks
  installed by the host are called from the library's threads.
- **32-bit.** Functions marked X32 are exported by the 32-bit build of the library as well; X64 ones only here.

)";
}

// What a new host needs first: units, how long calls wait, and callbacks.
void WriteUnitsWaitsCallbacks(std::ostream& o) {
  // Hand-written like the conventions, including the default time-outs, so a changed default must
  // be carried over here. The move time-out of 2000000 ms divided by 60000 gives the 33 minutes in
  // the text. The same rule about the closing parenthesis and quote applies.
  o << R"(## Units, waiting and callbacks

**Units.** Positions, distances, limits and offsets are in each axis's unit. `ZVX_GetDimensions` gives its code per
axis (table Units below): interpreter and PP controllers report the unit they hold, the other command sets the one
the library keeps, millimetres (2) until set. `ZVX_SetDimensions` sets it, and so does sending a parameter set
(`ZVX_SetControlPars`, with the `Dimension` of each axis from `ZVX_SetCtrlPars` or a configuration file).
Velocities (`ZVX_SetVel`) and accelerations (`ZVX_SetAccel`) are in the controller's own units, not the axis's unit
(an interpreter controller gets the velocity with one decimal). For the speed of moves use `ZVX_SetVel` (or
`ZVX_SetVelSingleAxis`); `ZVX_SetVelFac` scales that velocity by a factor on interpreter controllers; `ZVX_SetSpeed`
is the PP controllers' speed mode and takes the controller's raw values. Time-outs are in milliseconds.

**Waiting.** Every call returns when its command has run in the controller's command thread; the commands of one
index run one after another, so a call may first wait for those queued before it. A query waits for the answer at
most the read time-out (1000 ms unless set; then 4007). A move with Wait non-zero returns when the controller reports
the end of the move, at most after the move time-out (2000000 ms, about 33 minutes, unless set); with Wait 0 it
returns once the move is sent, and `ZVX_WaitForAxisStop` or `ZVX_GetStatusAxis` tell when it has ended. A calibration
or range measurement waits at most the calibration time-out (120000 ms unless set).
`ZVX_SetCommandTimeout(index, read, move, calibrate)` sets the three. `ZVX_SetAbortFlag`, called from another
thread, ends the waiting command at once with 4009; `ZVX_StopAxes` stops the axes but waits in the queue. A connect
waits at most 10 s for the controller (then 4005).

**Answers after an abort or a time-out.** On the serial interfaces and the PCI card, a call that ends before its
answer came leaves it to the line. An aborted call's answer (4009) surely comes: it is dropped when it comes and nobody
waits for it (the next call writes at once). A call that ran out of time (4007, or the empty answer of
`ZVX_SendString`) may have no answer coming (a controller leaves a command it does not know unanswered, and reports it
to its error query): the next call's line goes out once the line has been quiet for that call's read time-out, at most
500 ms, and what comes meanwhile is dropped; the error query after a failed call waits for such quiet anyway, so it
gets the controller's own error number. A move whose wait ended early (aborted, timed out), and a report whose read
ended early (the short move's, a calibration's, the stop's, the hand wheel's), still end their action: such a status
line (letters and ".") is never the answer of a query: a status query (`ZVX_GetStatusAxis`, `ZVX_GetStatusLimit`, the
polls of `ZVX_WaitForAxisStop` and of the PP controllers' moves) gets its own answer, the letters alone. A waited move
started while such a line may still be on its way asks the axes before it ends, within its move time-out. A move
that waits while another thread's command runs meanwhile and waits for a status line of its own keeps its own wait:
each gets its own status line, and an abort ends both.

**Callbacks.** They are called from the library's own threads unless said otherwise, with no lock of the library
held, so a callback may call every export, its own index's `ZVX_Disconnect`, `ZVX_FreeZVID` and connect included
(these return at once when called from inside the index's own callback; the connection ends when the callback
returns). Once `ZVX_Disconnect` or `ZVX_FreeZVID` of an index, a connect of it, or the library's unload, has
returned, no callback of the index's earlier connections runs or starts: they wait for a callback already running,
however long, also one of a connection that a callback replaced by connecting its index again, so a host may free
the callback's data right after them. A callback that waits for another index whose callback is waiting for this
one is not waited for. A call made from the process-messages procedure while a connect waits does not wait for
callbacks itself; the connect does before it returns. At the process's exit (a return from `main` or `exit()`
without unloading) the library waits for callbacks that have not returned at most 2 s in all, however many
indexes have them. A callback must not unload the library (`dlclose`): it would return into code that is no longer
mapped. In a child process made by `fork()`, every export returns 4003 at once and does nothing, and the child's
exit or unload leaves the parent's controllers, threads and ports alone; a child that wants to drive controllers
loads the library anew after `exec`.

- `ZVX_SetExtCallBackFct(index, fct, data)`: `fct(Data, Len, Kind, data)`, the function always with the data
  installed with it. On the data-block serial interface the interface's delivery thread calls it, in the order
  received: Kind 10000, a position status line that arrived while no call of the index awaited one (return 65536
  to take it and the library drops it; anything else leaves it queued as an answer, unless a command has been sent
  since); Kind 1 and above, a data block, its block number as the kind (2: the controller's asynchronous error lines,
  also written to the protocol). On the PCI card the card's input-watch thread calls it with Kind 4: its digital
  inputs changed ("0 " and 16 digits). Only Kind 10000 reads the result. A call's answer never goes to the callback,
  whatever its shape and whichever thread asks (the callback itself included): it reaches the call at once and in
  order, also behind data blocks that wait for the callback; nor does an answer owed by a call that ended early.
  The status line a waiting move takes goes to the move and then to the callback as well, with Kind 10000, whatever
  the callback answers.
  Called from outside the index's callback, it returns once a callback that began before it has returned, so
  after `ZVX_SetExtCallBackFct(index, NULL, NULL)` (or a new function) the host may free the old data; from inside
  the callback it returns at once.
- `ZVX_SetOsziCallBackFct(index, fct)`: one for the whole library; the same data, `fct(Data, Len, Kind)`, for
  controllers without an extended callback.
- `ZVX_SetExceptionProc(index, proc)`: while `ZVX_SetRaiseExceptions(index, 1)` is on, `proc(code)` is called with the
  result of a failed call, in the thread that made the call, just before the call returns it.
- `ZVX_SetProcessMessagesProc(index, proc)`: one for the whole library; called while the thread that loaded the
  library waits for a command, in any host thread while a connect waits for the controller (up to 10 s), and from
  the library's window thread every 250 ms, so it must be callable from any thread.

)";
}

// Two tables with different sources: the named codes come from Zelvo64Errors.def, the controller's
// own errors from ControllerErrorTexts, whose index is the error number.
void WriteCodes(std::ostream& o) {
  o << "## Result codes\n\n"
       "Named `ZVX_ERR_<Name>` in `Zelvo64.h` (table `Zelvo64Errors.def`). The text is the message the library "
       "writes to the protocol with the code, as built in; a language file (`ZVX_SetLanguage`) replaces it.\n\n"
       "| Code | Constant | Meaning | Text |\n|---|---|---|---|\n";
  for (const Code& c : kCodes) {
    // Meaning and text are free prose and pass through Cell(). The name is a single word from the
    // table and cannot contain a column separator.
    o << "| " << c.number << " | `ZVX_ERR_" << c.name << "` | " << Cell(c.meaning) << " | " << Cell(c.text) << " |\n";
  }
  o << "\n### Controller errors\n\nThe code 4100 + n is the controller's error n; its built-in text:\n\n"
       "| n | Code | Text |\n|---|---|---|\n";
  // Starts at 1 and leaves out numbers without a text, so the listing may have gaps while n
  // remains the true error number: n = 12 is printed with code 4112. The cast avoids comparing a
  // signed with an unsigned value.
  for (int n = 1; n < static_cast<int>(ControllerErrorTexts.size()); ++n)
    if (!ControllerErrorTexts[n].empty())
      o << "| " << n << " | " << 4100 + n << " | " << Cell(ControllerErrorTexts[n]) << " |\n";
  o << "\n";
}

// Rows appear in table order. Description and build text go through Cell(), the latter because a
// refusal quotes a free message line; the field is a bare word and needs no escaping.
void WriteInterfaces(std::ostream& o) {
  o << "## Interface types\n\n"
       "`InterfaceType` of the connection record and of `ZVX_ConnectSimple`, named `ZVX_IFACE_<Name>` "
       "(table `Zelvo64Interfaces.def`). Reads: the record field the type uses besides the type (BaudRate: "
       "ComName and BaudRate); `ZVX_ConnectSimple` puts its number argument there.\n\n"
       "| Type | Constant | What it is | Reads | This build |\n|---|---|---|---|---|\n";
  for (const Interface& i : kInterfaces)
    o << "| " << i.number << " | `ZVX_IFACE_" << i.name << "` | " << Cell(i.description) << " | "
      << i.field << " | " << Cell(i.build) << " |\n";
  o << "\nA type without a row answers 4004.\n\n";
}

// Reports failure through the result and not by stopping: the section is written to its end, so
// all units without a meaning are named in one run.
bool WriteUnits(std::ostream& o) {
  o << "## Units\n\n"
       "The unit of an axis's values (`ZVX_SetDimensions`, `TZV_AxisPar.Dimension`), named `ZVX_UNIT_<Name>` "
       "(table `Zelvo64Units.def`).\n\n| Code | Constant | Unit | Short name |\n|---|---|---|---|\n";
  bool ok = true;
  for (const Unit& u : kUnits) {
    // Matches by code and not by position, so the two tables need not have the same order.
    const auto m = std::find_if(std::begin(kUnitMeanings), std::end(kUnitMeanings),
                                [&](const auto& p) { return p.first == u.code; });
    if (m == std::end(kUnitMeanings)) {
      std::cerr << "Zelvo64Units.def: unit " << u.code << " (" << u.name << ") has no meaning in the reference\n";
      ok = false;
      // The row is left out instead of printed with an empty cell. The false result keeps main()
      // from writing the document, so the gap never reaches the file.
      continue;
    }
    o << "| " << u.code << " | `ZVX_UNIT_" << u.name << "` | " << m->second << " | " << Cell(u.text) << " |\n";
  }
  o << "\n";
  return ok;
}

// The letters and their result codes are a hand-kept list in this program, not an expanded table;
// a new letter checked by the library has to be added to kStatusLetters as well.
void WriteStatusLetters(std::ostream& o) {
  o << "## Status letters\n\n"
       "`ZVX_GetStatusAxis` gives one letter per axis; the controller's answers to moves and calibrations carry the "
       "same letters, and the library turns the error letters into result codes.\n\n"
       "| Letter | Meaning |\n|---|---|\n";
  // Neither column is escaped here, so an entry containing a column separator would need Cell().
  for (const auto& [letter, meaning] : kStatusLetters) o << "| `" << letter << "` | " << meaning << " |\n";
  o << "\nOther letters are the controller's own and are passed on unchecked.\n\n";
}

// Takes the rows by value because it sorts them; the caller's vector keeps the order of the table.
// The map holds finished sentences, looked up by export name without the ZVX_ prefix.
void WriteFunctions(std::ostream& o, std::vector<Export> rows, const std::map<std::string, std::string>& served) {
  // Compares byte by byte, so capital letters sort before small ones. The sort is not stable,
  // which makes no difference as long as export names are unique, as C functions must be.
  std::sort(rows.begin(), rows.end(), [](const Export& a, const Export& b) { return a.name < b.name; });
  o << "## Functions\n\nIn alphabetical order; the parameter list is the family's (`ZVXP_<Family>` in "
       "`Zelvo64.h`).\n\n";
  for (const Export& e : rows) {
    // The parameter text follows the name directly and is followed by a semicolon, so the family
    // macro has to bring its own parentheses for the prototype to be complete.
    o << "### ZVX_" << e.name << "\n\n```c\nint32_t ZVX_" << e.name << e.params << ";\n```\n\n"
      << e.description << "\n\n";
    // The remaining lines form one list: the row's own notes, the rule of its family, the
    // controllers and the family with its mark. The first three are left out when there is nothing
    // to say, while the last is always written, so the list is never empty.
    if (!e.notes.empty()) o << "- " << e.notes << "\n";
    // Most of what a rule says holds for every function with the same parameter list, which is why
    // it is stored by family and not repeated in each row. A family without an entry follows the
    // conventions alone.
    if (const auto rule = kFamilyRules.find(e.family); rule != kFamilyRules.end()) o << "- " << rule->second << "\n";
    // A line is absent only when it could not be derived. In that case the flag in main() is
    // already false and the text is discarded.
    if (const auto line = served.find(std::string(e.name)); line != served.end()) o << "- " << line->second << "\n";
    // Any mark other than X32 is printed as X64 only, so a misspelt mark is not noticed here.
    o << "- Family `" << e.family << "`, " << (e.mark == "X32" ? "X32" : "X64 only") << ".\n\n";
  }
}

}  // namespace

// Checks all tables first, builds the whole document in memory and touches the output file only
// when nothing was wrong. A failed run therefore leaves an existing reference as it was. The exit
// code is 0 for success, 1 for a faulty table or an output error and 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zelvo_reference OUT.md\n";
    return 2;
  }
  // Collects the result of every check. Nothing sets it back to true, and no check ends the run
  // early, so all faulty rows are named together.
  bool ok = true;
  // A copy of the constant table, whose size is also the number of functions given in the
  // introduction.
  std::vector<Export> rows(std::begin(kExports), std::end(kExports));
  for (const Export& e : rows) {
    if (Trim(e.description).empty()) {
      std::cerr << ZELVO_REF_EXPORTS << ": ZVX_" << e.name << " has no description\n";
      ok = false;
    }
  }
  // A missing message text is allowed, as some codes have none; only the meaning is required.
  for (const Code& c : kCodes)
    if (Trim(c.meaning).empty()) {
      std::cerr << "Zelvo64Errors.def: code " << c.number << " has no meaning\n";
      ok = false;
    }
  std::vector<FamilyExport> families;
  // Copies just the three columns the derivation needs. The views point at literals, so the
  // short-lived list causes no trouble.
  for (const Export& e : rows) families.push_back({e.name, e.operation, e.family});
  // Takes the flag by reference and lowers it when an export's way cannot be followed or a
  // ZV_REF_LACKS row no longer applies; those exports are missing from the map.
  const auto served = DeriveControllerLines(families, ok);
  for (const Interface& i : kInterfaces)
    if (Trim(i.description).empty()) {
      std::cerr << ZELVO_REF_INTERFACES << ": type " << i.number << " (ZVX_IFACE_" << i.name
                << ") has no description\n";
      ok = false;
    }

  // Collects the document in memory, since the unit check still happens while the sections are
  // being written.
  std::ostringstream o;
  o << "# Zelvo64 reference\n\n"
       "The C interface of `libZelvo64.so`: "
    << rows.size()
    << " functions, the result codes, interface types, units and status letters.  Generated from "
       "`include/Zelvo64Exports.def` and the tables beside it by `docs/gen/ZelvoReference.cpp`; edit those, then "
       "`cmake --build build --target zelvo_reference_update`.\n\n";
  WriteConventions(o);
  WriteUnitsWaitsCallbacks(o);
  WriteCodes(o);
  WriteInterfaces(o);
  // The call has to stand on the left of the operator. Written the other way round, a failure
  // found earlier would skip the call, and units without a meaning would go unreported in that
  // run.
  ok = WriteUnits(o) && ok;
  WriteStatusLetters(o);
  // Comes before the functions because their controller lines use the family names explained in
  // this section.
  WriteControllerFamilies(o);
  WriteFunctions(o, rows, served);
  if (!ok) return 1;
  // Binary mode keeps the line ends as single newline characters on every platform, so the same
  // tables give the same bytes.
  std::ofstream out(argv[1], std::ios::binary);
  out << o.str();
  // If the file could not be opened, the stream has been in a failed state since then, the output
  // had no effect and the exit code is 1.
  return out.good() ? 0 : 1;
}
