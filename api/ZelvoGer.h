// The controller interface as the exported functions see it: one virtual
// operation for everything a host can ask of one controller, in the order of
// ZelvoGer.def.  It holds no data; TZelvoControl is its one implementation.
#pragma once

#include <cstdint>
#include <string>

#include "api/ZelvoGerShapes.h"
#include "commandsets/ZelvoDefPars.h"
#include "common/VStdDef.h"
#include "execution/ZelvoDef.h"
#include "interfaces/if_Ger.h"

// The operations by their place in the virtual table; an overload carries its
// number (SetJoyRedCur_2, CommandRoutineGet_11).
enum class TZGOp : int {
#define ZG_OP(Id, Name, Shape) Id,
#include "api/ZelvoGer.def"
#undef ZG_OP
  Count
};
static_assert(static_cast<int>(TZGOp::Count) == 665,
              "api/ZelvoGer.def has 665 rows: a row added or taken away changes this count (api/ZelvoGer.h) "
              "and no other");

// The property accessors carry the property's name with Read or Write.
// "Create" stands where the Windows library's virtual constructor stands: C++ has
// no virtual constructors, so it is an ordinary operation that nothing calls.
class TZelvoGer {
 public:
  virtual ~TZelvoGer() = default;

#define ZG_OP(Id, Name, Shape) virtual ZG_RET(Shape) Name ZG_PARAMS(Shape) = 0;
#include "api/ZelvoGer.def"
#undef ZG_OP
};
