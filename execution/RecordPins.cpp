// The record pins of the build being compiled: every byte-exact record's
// size and field offsets, checked at compile time.
#include <cstddef>
#include <type_traits>

#include "commandsets/ZelvoDefPars.h"
#include "execution/ZelvoDef.h"

#define ZV_RECORD(Record, Bytes) \
  static_assert(sizeof(Record) == (Bytes) && std::is_trivially_copyable_v<Record>, #Record);
#define ZV_PIN(Record, Field, Offset) static_assert(offsetof(Record, Field) == (Offset), #Record "." #Field);
#define ZV_WIDTH(Record, Field, Bytes) static_assert(sizeof(Record::Field) == (Bytes), #Record "." #Field);
#if defined(ZELVO_BUILD32)
#include "build32/RecordPins32.def"
#else
#include "execution/RecordPins64.def"
#endif
#undef ZV_RECORD
#undef ZV_PIN
#undef ZV_WIDTH

// The sizes the records announce in their Size field are this build's.
static_assert(kCommandParSize == sizeof(TZV_CommandPar) && kControlInitParSize == sizeof(TZV_ControlInitPar) &&
              kBuild.controlParsSize == sizeof(TZV_ControlPars));
