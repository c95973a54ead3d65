// The command protocol writer's argument side: for a command record the
// operation's protocol name and its arguments as texts, call line or result
// line.  The command thread joins and routes them (WriteProtLine).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/VStdDef.h"
#include "execution/ZelvoDef.h"

// The four values of a vector joined by ", "; magnitudes below one millionth
// are "0"; marked, every value carries "=" in front.
std::string FormatDV4Prot(const TDV4& v, bool mark);

// "XAxis" .. "AAxis" for 1..4, empty for any other number.
std::string AxisProtName(int32_t axis);

// One protocol line before it is joined: the name and the argument texts.
struct TZVProtLine {
  std::string_view Name;
  std::vector<std::string> Args;
};

// The line of the record's command as the call line (returnValues false:
// outputs "=?", texts holding "=" as "=?") or the result line.  False for a
// command number without a protocol entry, which writes nothing.
bool ZVProtocolLine(const TZV_CommandPar& rec, bool returnValues, TZVProtLine& line);

// Name "(" arguments joined by ", " ");".
std::string ZVJoinProtLine(std::string_view name, const std::vector<std::string>& args);
