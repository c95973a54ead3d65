// The spline position correction: per axis, pairs of positions measured
// along the travel, read from a correction table file, and two smooth curves
// through them, from the nominal position to the position to command and
// back.  The interpreter command set passes every position through them.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "commandsets/PolySpl.h"
#include "common/Exceptions.h"

namespace platform {
class ProfileText;
}

// A correction table that cannot be used.
ZV_DECLARE_EXCEPTION(ESplCorrInit, Exception);

class TSplCorr {
 public:
  // The tables of a correction table file already read.  Section
  // "CorrTbl" + axis letter (X, Y, Z, A) holds "Count" and the entries "1"
  // to Count, each "<position to command> <nominal position>" with "." as
  // decimal separator.  A missing section leaves its axis uncorrected, and
  // so, silently, does an entry that is missing or no pair of numbers.
  // Raises ESplCorrInit "TblCount <= 3" for a count of 3 or less, and for a
  // table whose columns are not both strictly ascending or that gives no
  // finite curve.
  explicit TSplCorr(const platform::ProfileText& AFile);

  // The position to command for the nominal position Pos: 0 for an axis
  // outside 1..4; Pos itself for an axis without a table or a Pos outside
  // the table's range.
  double GetCorrPos(int32_t Axis, double Pos) const;
  // The nominal position for the commanded position Pos, by the same rules.
  double GetSollPos(int32_t Axis, double Pos) const;

  // Per axis 1..4 (index 0..3): the points (nominal, to command) and
  // (to command, nominal), and the curves over them (none when empty).
  std::array<TArr2D, 4> CorrPosTbl;
  std::array<TArr2D, 4> SollPosTbl;
  std::array<std::unique_ptr<T_PolySpline>, 4> CorrPosSpl;
  std::array<std::unique_ptr<T_PolySpline>, 4> SollPosSpl;
};
