// The number of exported functions, counted from the export table: all its
// rows, and the rows marked X32, which the 32-bit build exports as well.
// The pins in ZVXExports.cpp and the export tests read these.
#pragma once

namespace zvx {

#define ZVX_EXPORT(Name, Op, Family, Mark, Description, Notes) +1
inline constexpr int kExportCount = 0
#include "Zelvo64Exports.def"
    ;
#undef ZVX_EXPORT

#define ZVX_MARK_X32 1
#define ZVX_MARK_X64 0
#define ZVX_EXPORT(Name, Op, Family, Mark, Description, Notes) +ZVX_MARK_##Mark
inline constexpr int kExportCount32 = 0
#include "Zelvo64Exports.def"
    ;
#undef ZVX_EXPORT
#undef ZVX_MARK_X32
#undef ZVX_MARK_X64

}  // namespace zvx
