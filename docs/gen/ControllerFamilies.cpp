// Follows every export to the command-set operations it ends in and asks the
// command sets' classes which of them they implement.  A class implements an
// operation when it, or a base below Tst_ger, declares it: the compiler tells
// which class the member belongs to.  Overrides that only send nothing are
// listed in HandWrittenPaths.def.
#include "docs/gen/ControllerFamilies.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <set>
#include <type_traits>

#include "commandsets/St_Cvl.h"
#include "commandsets/St_CvlIpr.h"
#include "commandsets/St_Demo.h"
#include "commandsets/St_ZlvPCI.h"
#include "commandsets/St_ZlvPP.h"
#include "commandsets/St_servo.h"
#include "commandsets/St_zelvo.h"
#include "commandsets/st_ZlvIpr.h"

#ifndef ZELVO_REF_HAND
// Included twice below, once for the path rows and once for the ZV_REF_LACKS rows; a build may
// define the macro itself to read another file.
#define ZELVO_REF_HAND "docs/gen/HandWrittenPaths.def"
#endif

namespace {

// ---- what the classes implement --------------------------------------------

template <class R, class... A>
struct Signature {
  // Declared without a body because it is used only inside decltype. The type of &C::Name names
  // the class that declares the member, not the class it was reached through, so deduction yields
  // Tst_ger* when C merely inherits the base version and the overriding class otherwise.
  template <class C>
  static C* Owner(R (C::*)(A...));
};

// 1: C or a base below Tst_ger declares the operation; 0: Tst_ger's default
// answers; -1: C hides it under another signature, so it cannot be told.
#define ZV_ST_OP_OVERLOAD(Slot, Id, Name, Result, Default, ...)                          \
  template <class C>                                                                     \
  constexpr int8_t Implements##Slot() {                                                  \
    using S = Signature<Result ZV_ST_COMMA_TYPES(__VA_ARGS__)>;                          \
    if constexpr (requires { S::Owner(&C::Name); })                                      \
      return std::is_same_v<decltype(S::Owner(&C::Name)), Tst_ger*> ? 0 : 1;            \
    else                                                                                 \
      return -1;                                                                         \
  }
// For an operation that is not overloaded, the table name and the member name are the same.
// Overloads come with an Id of their own, since two rows with one member name could not be told
// apart by OperationIndex().
#define ZV_ST_OP(Slot, Name, Result, Default, ...) ZV_ST_OP_OVERLOAD(Slot, Name, Name, Result, Default, __VA_ARGS__)
#include "commandsets/StOps.def"

using ImplTable = std::array<int8_t, kStOpCount>;

// Expands StOps.def in the same order as kOperations, so one index addresses the same operation in
// both tables. Constructor rows yield 0 instead of being left out; without that placeholder every
// later entry would shift by one.
template <class C>
ImplTable Implemented() {
  return {
#define ZV_ST_CTOR(Slot, Name, ...) 0,
#define ZV_ST_OP_OVERLOAD(Slot, Id, Name, ...) Implements##Slot<C>(),
#define ZV_ST_OP(Slot, ...) Implements##Slot<C>(),
#include "commandsets/StOps.def"
  };
}

// The command sets a connect can choose in this build, by family.  Variant:
// the first letters of the controller's version reply that choose it.
struct CommandSet {
  // The views point at string literals passed to Set(), so they stay valid for the whole run.
  std::string_view cls, family, variant;
  // Decides PathKind::Interpreter in AtEnd(), where no single operation is asked.
  bool interpreter;
  ImplTable impl;
};

// std::is_base_of_v is also true for a class and itself, so Tst_ZelvoIPR counts as an interpreter
// set like the classes derived from it.
template <class C>
CommandSet Set(std::string_view cls, std::string_view family, std::string_view variant) {
  return {cls, family, variant, std::is_base_of_v<Tst_ZelvoIPR, C>, Implemented<C>()};
}

// Built once and constant afterwards. Describe() recognises a set by its address, so callers must
// take pointers into this vector and not into a copy.
const std::vector<CommandSet>& CommandSets() {
  // Row order is visible in the output: families are listed in the order they first appear here.
  // The three sets that share one family string are reported as one family, so that string must be
  // spelled identically in each row.
  static const std::vector<CommandSet> sets = {
      Set<Tst_ZelvoIPR>("Tst_ZelvoIPR", "interpreter", "ZV, ZD"),
      Set<Tst_CorvaleIpr>("Tst_CorvaleIpr", "interpreter", "CV"),
      Set<TSt_ZelvoPCI>("TSt_ZelvoPCI", "interpreter", "ZP"),
      Set<TSt_ZelvoPP>("TSt_ZelvoPP", "PP", "PP, PE"),
      Set<Tst_ZELVO>("Tst_ZELVO", "legacy \"U\"", "ZV, ZP"),
      Set<Tst_CORVALE>("Tst_CORVALE", "legacy \"U\"", "CV"),
      Set<Tst_ZelvoServo>("Tst_ZelvoServo", "legacy \"U\"", "ZD"),
      Set<Tst_Demo>("Tst_Demo", "demo", "DemoMode"),
  };
  return sets;
}

// ---- the command-set operations ----------------------------------------------

struct Operation {
  // The name is the Id column, which for overloads differs from the member name. The fallback is
  // the spelling of the Default column; DefaultAnswer() and Judge compare it as text, so renaming
  // a default in StOps.def needs a matching change there.
  std::string_view name, fallback;
  bool reads;  // a result or an output parameter
};

// Contributes one summand per parameter. A row with one output among three parameters becomes (0 +
// 0 + 1 + 0) > 0, so it counts as reading even when its result is void; the leading 0 keeps the
// expression valid for a row without parameters.
#define ZV_REF_OUT(T, n) + (kStIsOutput<T> ? 1 : 0)
// Must expand a row for each row that Implemented() expands, constructors included, because the
// index is shared. Constructors carry the fallback "Hand", so a path that ends in one is looked up
// among the ZV_REF_BASE rows.
const Operation kOperations[] = {
#define ZV_ST_CTOR(Slot, Name, ...) {#Name, "Hand", false},
#define ZV_ST_OP_OVERLOAD(Slot, Id, Name, Result, Default, ...) \
  {#Id, #Default, !std::is_void_v<Result> || (0 ZV_PP_EACH(ZV_REF_OUT, __VA_ARGS__)) > 0},
#define ZV_ST_OP(Slot, Name, Result, Default, ...) ZV_ST_OP_OVERLOAD(Slot, Name, Name, Result, Default, __VA_ARGS__)
#include "commandsets/StOps.def"
};
#undef ZV_REF_OUT

// Gives -1 for an unknown name. Callers test for it before indexing and turn it into a fault that
// names the table at odds.
int OperationIndex(std::string_view name) {
  for (int i = 0; i < kStOpCount; ++i)
    if (kOperations[i].name == name) return i;
  return -1;
}

// ---- the tables on the way ------------------------------------------------------

enum class RowKind { Command, Hand, Abstract };
// The command is filled only for RowKind::Command; the shape tells overloads of one operation name
// apart.
struct ControlRow {
  std::string_view name, shape;
  RowKind kind;
  std::string_view command;
};
// The five command forms differ in how they pass their data, which does not matter here: each is
// reduced to the command it sends. Names may occur more than once across the included tables, and
// FromExport() sorts that out.
const ControlRow kControlRows[] = {
#define ZC_SET(Name, Shape, Cmd) {#Name, #Shape, RowKind::Command, #Cmd},
#define ZC_GET(Name, Shape, Cmd) {#Name, #Shape, RowKind::Command, #Cmd},
#define ZC_CMD(Name, Shape, Cmd) {#Name, #Shape, RowKind::Command, #Cmd},
#define ZC_REC(Name, Shape, Cmd, Fields, CopyWhen) {#Name, #Shape, RowKind::Command, #Cmd},
#define ZC_REC64(Name, Shape, Cmd, Fields, CopyWhen) {#Name, #Shape, RowKind::Command, #Cmd},
#define ZC_HAND(Name, Shape) {#Name, #Shape, RowKind::Hand, ""},
#define ZC_ABSTRACT(Name, Shape) {#Name, #Shape, RowKind::Abstract, ""},
#include "api/ZCAxisPars.def"
#include "api/ZCByNumber.def"
#include "api/ZCFront.def"
#include "api/ZCGearReg.def"
#include "api/ZCJoyIO.def"
#include "api/ZCManualIO.def"
#include "api/ZCMonitor.def"
#include "api/ZCMotion.def"
#include "api/ZCMotorReg.def"
#include "api/ZCProfiles.def"
#include "api/ZCStatusExec.def"
#include "api/ZCSystem.def"
#include "api/ZCTrigger.def"
#undef ZC_SET
#undef ZC_GET
#undef ZC_CMD
#undef ZC_REC
#undef ZC_REC64
#undef ZC_HAND
#undef ZC_ABSTRACT
};

// None is a command without a handler, which ends as "does nothing"; Hand needs a ZV_REF_HANDLER
// row, since its code cannot be read from the table.
enum class CommandKind { Operation, Hand, None };
struct CommandRow {
  std::string_view name;
  CommandKind kind;
  std::string_view operation;
};
// Keeps only the name, the kind and the final operation of each command row; FromCommand()
// searches it by name.
const CommandRow kCommandRows[] = {
#define ZV_CMD(Number, Name, ProtName, Shape, Classes, Op, Result, ...) {#Name, CommandKind::Operation, #Op},
#define ZV_CMD_HAND(Number, Name, ProtName, Shape, Classes) {#Name, CommandKind::Hand, ""},
#define ZV_CMD_NONE(Number, Name, Classes) {#Name, CommandKind::None, ""},
#include "execution/ZVCmdTable.def"
};

// Sends leads on to a command and Ends to a list of operations, so both carry arguments that are
// followed further. Answers carries finished text and is accepted only for ZV_REF_BASE rows. The
// other three are end points in themselves.
enum class PathKind { Sends, Ends, Interpreter, Library, ByNumber, Answers };
struct Path {
  PathKind kind;
  std::string_view args;
};
enum class Where { Operation, Handler, Base };
struct HandRow {
  Where where;
  std::string_view name;
  Path path;
};
// The second column of a hand row is pasted onto ZV_REF_PATH_, and the result is scanned again as
// a macro. Sends(X) thus becomes ZV_REF_PATH_Sends(X) and then a Path with the text "X". Ends is
// variadic so that a list with commas stays one string, which SplitNames() takes apart.
#define ZV_REF_PATH_Sends(Cmd) Path{PathKind::Sends, #Cmd}
#define ZV_REF_PATH_Ends(...) Path{PathKind::Ends, #__VA_ARGS__}
#define ZV_REF_PATH_Interpreter Path{PathKind::Interpreter, ""}
#define ZV_REF_PATH_Library Path{PathKind::Library, ""}
#define ZV_REF_PATH_ByNumber Path{PathKind::ByNumber, ""}
#define ZV_REF_PATH_Answers(text) Path{PathKind::Answers, text}
// First pass over the hand-written rows. ZV_REF_LACKS expands to nothing here and is picked up in
// the second pass, because its columns have another form.
const HandRow kHandRows[] = {
#define ZV_REF_OPERATION(Name, P) {Where::Operation, #Name, ZV_REF_PATH_##P},
#define ZV_REF_HANDLER(Name, P) {Where::Handler, #Name, ZV_REF_PATH_##P},
#define ZV_REF_BASE(Name, P) {Where::Base, #Name, ZV_REF_PATH_##P},
#define ZV_REF_LACKS(Class, Op, Answer)
#include ZELVO_REF_HAND
#undef ZV_REF_OPERATION
#undef ZV_REF_HANDLER
#undef ZV_REF_BASE
#undef ZV_REF_LACKS
};

struct Lack {
  std::string_view cls, operation, answer;
};
// Second pass, with the roles reversed: the path rows vanish and only the ZV_REF_LACKS rows
// remain. An empty answer stands for the operation's usual default answer.
const Lack kLacks[] = {
#define ZV_REF_OPERATION(Name, P)
#define ZV_REF_HANDLER(Name, P)
#define ZV_REF_BASE(Name, P)
#define ZV_REF_LACKS(Class, Op, Answer) {#Class, #Op, Answer},
#include ZELVO_REF_HAND
#undef ZV_REF_OPERATION
#undef ZV_REF_HANDLER
#undef ZV_REF_BASE
#undef ZV_REF_LACKS
};

// The kind of row is part of the key, so an operation, a handler and a base default may share a
// name. The first match wins, and the pointer stays valid because the table is static.
const HandRow* FindHand(Where where, std::string_view name) {
  for (const HandRow& h : kHandRows)
    if (h.where == where && h.name == name) return &h;
  return nullptr;
}

// Drops blanks wherever they stand, so "A, B" gives "A" and "B". A trailing comma adds nothing,
// but "A,,B" gives an empty name in the middle, which OperationIndex() does not find and the
// caller reports.
std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// ---- following the way ------------------------------------------------------------

// Where a function ends: the library, a command by number, nothing, 4003, the
// interpreter sets, or command-set operations.
struct End {
  // The default matters: an export whose operation is "None" returns from FromExport() without
  // touching the End and is therefore described as done by the library.
  PathKind kind = PathKind::Library;
  bool nothing = false;   // a command without a handler: 0, nothing done
  bool abstract = false;  // 4003 always
  // Indexes into kOperations, in the order written in the table. A set serves the export when it
  // serves at least one of them; otherwise the answer of the first is shown.
  std::vector<int> operations;
};

struct Follower {
  // Line() runs only when the way was followed without a fault, so the text here also stops the
  // judging of the export.
  std::string fault;  // why the way could not be followed

  // Keeps the first reason, and returns false so that a caller can report and leave in one
  // statement.
  bool Fail(std::string why) {
    if (fault.empty()) fault = std::move(why);
    return false;
  }

  // Works in turn with FromCommand(): a Sends path goes there, and a handler's hand-written row
  // comes back here. The chain stops at a path that is not Sends or at a row of the command table.
  bool FromPath(const Path& p, End& end) {
    switch (p.kind) {
      case PathKind::Sends:
        return FromCommand(p.args, end);
      case PathKind::Ends:
        end.kind = PathKind::Ends;
        for (const std::string& n : SplitNames(p.args)) {
          const int i = OperationIndex(n);
          if (i < 0) return Fail("HandWrittenPaths.def names the operation " + n + ", which StOps.def does not have");
          end.operations.push_back(i);
        }
        return true;
      case PathKind::Answers:
        return Fail("Answers() serves base defaults only");
      // Interpreter, Library and ByNumber carry no arguments, so the kind alone is the result.
      default:
        end.kind = p.kind;
        return true;
    }
  }

  bool FromCommand(std::string_view command, End& end) {
    // The hand-written row is asked first and so takes precedence over the command table, even for
    // a command whose row there names an operation.
    if (const HandRow* h = FindHand(Where::Handler, command)) return FromPath(h->path, end);
    const auto row = std::find_if(std::begin(kCommandRows), std::end(kCommandRows),
                                  [&](const CommandRow& r) { return r.name == command; });
    if (row == std::end(kCommandRows)) return Fail("the command " + std::string(command) + " has no row in ZVCmdTable.def");
    switch (row->kind) {
      case CommandKind::None:
        // The kind stays at its default, Library; only this flag separates the case from work the
        // library does itself, which is why Line() tests the flag first.
        end.nothing = true;
        return true;
      case CommandKind::Hand:
        return Fail("the handler of command " + std::string(command) +
                    " is written by hand and HandWrittenPaths.def has no ZV_REF_HANDLER row for it");
      case CommandKind::Operation: {
        const int i = OperationIndex(row->operation);
        if (i < 0) return Fail("command " + std::string(command) + " names an unknown operation");
        end.kind = PathKind::Ends;
        end.operations.push_back(i);
        return true;
      }
    }
    // Each enumerator returns inside the switch, so this line only gives the function a value on
    // every path.
    return false;
  }

  bool FromExport(const FamilyExport& e, End& end) {
    if (e.operation == "None") return true;  // the index table itself
    // As with commands, a hand-written row goes before the generated tables, so it can also
    // describe an operation that has no row there.
    if (const HandRow* h = FindHand(Where::Operation, e.operation)) return FromPath(h->path, end);
    // Collects all rows of the name instead of stopping at the first, since an overloaded
    // operation has one row per shape.
    std::vector<const ControlRow*> rows;
    for (const ControlRow& r : kControlRows)
      if (r.name == e.operation) rows.push_back(&r);
    if (rows.size() > 1) {
      // Overloads: the one whose shape is the export's family.
      const std::string shape = "F_" + std::string(e.family);
      std::vector<const ControlRow*> same;
      for (const ControlRow* r : rows)
        if (r->shape == shape) same.push_back(r);
      // When no shape fits, all rows stay in play. That is still good enough if they agree on kind
      // and command, because the way on is then the same; the loop below rejects any disagreement,
      // and afterwards rows[0] can speak for all of them.
      if (!same.empty()) rows = same;
      for (const ControlRow* r : rows)
        if (r->kind != rows[0]->kind || r->command != rows[0]->command)
          return Fail("the operation " + std::string(e.operation) + " has several rows and none fits the family");
    }
    if (rows.empty()) return Fail("the operation " + std::string(e.operation) + " has no row in api/ZC*.def");
    switch (rows[0]->kind) {
      case RowKind::Abstract:
        end.abstract = true;
        return true;
      case RowKind::Hand:
        return Fail("the operation " + std::string(e.operation) +
                    " is written by hand and HandWrittenPaths.def has no ZV_REF_OPERATION row for it");
      case RowKind::Command:
        return FromCommand(rows[0]->command, end);
    }
    return false;
  }
};

// ---- what one command set does ------------------------------------------------------

std::string DefaultAnswer(const Operation& op) {
  // The named defaults have an answer text of their own. Others are told apart only by whether the
  // operation gives something back, so a new default with a special value needs a line here to be
  // described exactly.
  const std::string_view d = op.fallback;
  if (d == "OutZero") return "0 and zeros, nothing is sent";
  if (d == "RetTrue") return "0 and true, nothing is sent";
  if (d == "RetChar0") return "0 and the character \"0\", nothing is sent";
  if (d == "RetAt4") return "0 and \"@@@@.\", nothing is sent";
  return op.reads ? "0 and a zero value or the empty text, nothing is sent" : "0, nothing is sent";
}

struct Outcome {
  bool served = false;
  std::string answer;  // what it gives when not served
};

struct Judge {
  // Set when a question cannot be answered. The Outcome returned with it is empty and means
  // nothing, so callers must look here before they use it.
  std::string fault;

  // Whether the set serves operation i, and its answer when it does not.
  Outcome Operation(const CommandSet& s, int i, int depth = 0) {
    // The qualified name is needed: inside Judge, plain Operation means the member function, not
    // the struct.
    const ::Operation& op = kOperations[i];
    if (s.impl[i] < 0) {
      fault = std::string(s.cls) + " hides " + std::string(op.name) + " under another signature";
      return {};
    }
    // A class that declares the operation normally serves it. A ZV_REF_LACKS row overrules that
    // for an override that sends nothing, which the type of the member cannot show.
    if (s.impl[i] > 0) {
      for (const Lack& l : kLacks)
        if (l.cls == s.cls && l.operation == op.name) return {false, l.answer.empty() ? DefaultAnswer(op) : std::string(l.answer)};
      return {true, {}};
    }
    // From here on the set uses Tst_ger's version. A default named in StOps.def explains itself;
    // one marked "Hand" has to be described by a ZV_REF_BASE row.
    if (op.fallback != "Hand") return {false, DefaultAnswer(op)};
    const HandRow* h = FindHand(Where::Base, op.name);
    if (!h) {
      fault = "the base default of " + std::string(op.name) +
              " is written by hand and HandWrittenPaths.def has no ZV_REF_BASE row for it";
      return {};
    }
    switch (h->path.kind) {
      case PathKind::Library:
        return {false, op.reads ? "0 and the value the library keeps, nothing is sent"
                                : "0; the library keeps the value, nothing is sent"};
      case PathKind::Answers:
        return {false, std::string(h->path.args)};
      case PathKind::Ends: {
        // The depth starts at 0 and grows by one with each ZV_REF_BASE row that leads to further
        // operations. Depths 0 to 4 are followed and depth 5 is reported, so rows that point at
        // each other end with a message instead of endless recursion.
        if (depth > 4) {
          fault = "ZV_REF_BASE rows of " + std::string(op.name) + " lead round in a circle";
          return {};
        }
        // A base default may try several operations. The first one served decides; when none is,
        // the answer of the first listed stands for all, so the order in the row matters.
        Outcome first;
        bool have = false;
        for (const std::string& n : SplitNames(h->path.args)) {
          const int j = OperationIndex(n);
          if (j < 0) {
            fault = "HandWrittenPaths.def names the operation " + n + ", which StOps.def does not have";
            return {};
          }
          Outcome o = Operation(s, j, depth + 1);
          if (o.served) return o;
          if (!have) first = o, have = true;
        }
        return first;
      }
      default:
        fault = "ZV_REF_BASE of " + std::string(op.name) + " takes Ends, Library or Answers";
        return {};
    }
  }

  Outcome AtEnd(const CommandSet& s, const End& end) {
    // The text is only read when the set is not an interpreter set; for a served outcome it is
    // ignored.
    if (end.kind == PathKind::Interpreter) return {s.interpreter, "0, nothing is sent"};
    // Same rule as for a base default: one served operation is enough, else the first answer
    // counts. A fault inside the loop does not stop it; Line() checks for that afterwards.
    Outcome first;
    bool have = false;
    for (int i : end.operations) {
      Outcome o = Operation(s, i);
      if (o.served) return o;
      if (!have) first = o, have = true;
    }
    return first;
  }
};

// "interpreter, PP" / "legacy \"U\" (ZD only)": the families, in table
// order, that serve; a family only some of whose sets serve names those sets.
std::string Describe(const std::vector<const CommandSet*>& sets) {
  std::string out;
  const auto& all = CommandSets();
  // Collected by first appearance, without sorting, to keep the order of CommandSets().
  std::vector<std::string_view> families;
  for (const CommandSet& s : all)
    if (std::find(families.begin(), families.end(), s.family) == families.end()) families.push_back(s.family);
  for (std::string_view f : families) {
    int total = 0;
    std::vector<std::string_view> in;
    for (const CommandSet& s : all) {
      if (s.family != f) continue;
      ++total;
      // Compares addresses, which works because Line() collects its pointers from the same static
      // vector.
      if (std::find(sets.begin(), sets.end(), &s) != sets.end()) in.push_back(s.variant);
    }
    if (in.empty()) continue;
    if (!out.empty()) out += ", ";
    out += f;
    // The legacy family has three sets. If only the servo set serves, the text is legacy "U" (ZD
    // only); if the other two do, it is legacy "U" (ZV, ZP; CV only). The semicolon separates
    // sets, since a variant may itself contain commas.
    if (static_cast<int>(in.size()) < total) {
      out += " (";
      for (size_t i = 0; i < in.size(); ++i) out += (i ? "; " : "") + std::string(in[i]);
      out += " only)";
    }
  }
  return out;
}

std::string Line(const End& end, Judge& judge) {
  // The two flags must be tested before the kind. Both cases leave the kind at Library, so the
  // other order would describe them as served by any controller.
  if (end.abstract) return "Controllers: none; the result is always 4003.";
  if (end.nothing) return "Controllers: none; the command does nothing and the result is 0.";
  if (end.kind == PathKind::Library) return "Controllers: any; the library does it itself.";
  if (end.kind == PathKind::ByNumber) return "Controllers: those whose command set has the command of that number.";
  std::vector<const CommandSet*> served;
  // A vector of pairs keeps the answers in the order the sets first give them; a map would sort
  // them by text.
  std::vector<std::pair<std::string, std::vector<const CommandSet*>>> others;  // by answer
  for (const CommandSet& s : CommandSets()) {
    Outcome o = judge.AtEnd(s, end);
    // The empty text is no result: the caller finds the fault in the judge and drops the line.
    if (!judge.fault.empty()) return {};
    if (o.served) {
      served.push_back(&s);
      continue;
    }
    auto it = std::find_if(others.begin(), others.end(), [&](const auto& p) { return p.first == o.answer; });
    if (it == others.end())
      others.push_back({o.answer, {&s}});
    else
      it->second.push_back(&s);
  }
  if (others.empty()) return "Controllers: all.";
  // With a single common answer one sentence is enough. With several, the code falls through and
  // writes "Controllers: none." followed by one sentence for each answer.
  if (served.empty()) {
    if (others.size() == 1) return "Controllers: none; every command set answers " + others[0].first + ".";
  }
  // If only the PP set serves and the rest answer alike, the line reads: Controllers: PP.
  // Interpreter, legacy "U", demo: 0, nothing is sent.
  std::string line = "Controllers: " + (served.empty() ? std::string("none") : Describe(served)) + ".";
  for (const auto& [answer, sets] : others) {
    std::string who = Describe(sets);
    // Each group was created with a set in it, so the text has a first character. The cast to
    // unsigned char is required because std::toupper is undefined for negative values other than
    // EOF.
    who[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(who[0])));
    line += " " + who + ": " + answer + ".";
  }
  return line;
}

}  // namespace

// The flag is only ever lowered, so a failure the caller has already recorded survives the call.
std::map<std::string, std::string> DeriveControllerLines(const std::vector<FamilyExport>& exports, bool& ok) {
  std::map<std::string, std::string> lines;
  // A row about a class overriding an operation it does not override is stale.
  for (const Lack& l : kLacks) {
    const int i = OperationIndex(l.operation);
    const auto s = std::find_if(CommandSets().begin(), CommandSets().end(),
                                [&](const CommandSet& c) { return c.cls == l.cls; });
    // The index and the set are tested first, since impl[i] may only be read when both were found.
    // A value of 0 or -1 means the class does not visibly override the operation, so its row could
    // never take effect.
    if (i < 0 || s == CommandSets().end() || s->impl[i] <= 0) {
      std::cerr << "HandWrittenPaths.def: " << l.cls << " does not override " << l.operation << "\n";
      ok = false;
    }
  }
  for (const FamilyExport& e : exports) {
    // Follower, End and Judge are new for each export, so a fault or a list of operations cannot
    // carry over to the next one.
    Follower f;
    End end;
    Judge judge;
    std::string line;
    if (f.FromExport(e, end)) line = Line(end, judge);
    // If the way could not be followed, the judge never ran and its fault is empty; at most one of
    // the two has something to say.
    const std::string fault = !f.fault.empty() ? f.fault : judge.fault;
    if (!fault.empty()) {
      std::cerr << "ZVX_" << e.name << ": which controllers it serves cannot be derived: " << fault << "\n";
      ok = false;
      // Goes on with the next export, so that one run names every faulty row.
      continue;
    }
    lines[std::string(e.name)] = line;
  }
  return lines;
}

void WriteControllerFamilies(std::ostream& o) {
  o << "## Controller families\n\n"
       "A connect chooses the command set by the first letters of the controller's version reply and by whether "
       "it answers the interpreter's version query (\"?ver\") or only the legacy one. Each function below says "
       "which families serve it and what the others answer; a command set that does not have an operation "
       "answers with its safe default and sends nothing.\n\n"
       "| Family | Command set | Version reply |\n|---|---|---|\n";
  // The demo set is chosen by a field of the connection record and not by a version reply, so its
  // cell gets a text of its own instead of the variant.
  for (const CommandSet& s : CommandSets())
    o << "| " << s.family << " | `" << s.cls << "` | "
      << (s.family == "demo" ? std::string("`DemoMode` set in the connection record") : std::string(s.variant))
      << " |\n";
  o << "\n";
}
