// The XY grid correction: a regular grid of nominal XY points read from a
// correction table file, each with the XY position to command instead, and
// the correction of a nominal XY target by bilinear interpolation between
// the four grid points around it.  The interpreter command set passes the
// X and Y of its move targets through it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "common/VStdDef.h"

namespace platform {
class ProfileText;
}

// A faulty grid table.
ZV_DECLARE_EXCEPTION(ELinPCorrXY, Exception);

class TLinPCorrXY {
 public:
  // The grid of a correction table file already read (AFileName names it in
  // messages).  With "CorrectionXY" of "Options" off the grid is empty.
  // Otherwise "Options" gives "XCount", "YCount" (integers), "XDistance",
  // "YDistance", "XOffset", "YOffset" (numbers, "." as separator; 0 when
  // missing or bad), and every line "X Y = CX CY" of "CorrTbl" gives grid
  // point (X, Y) the position (CX, CY) to command ("," or "." as separator);
  // a grid point the file does not list holds (0, 0).
  // Raises ELinPCorrXY "Korrekturtabelle <AFileName> fehlerhaft !!" for a
  // line whose point lies outside the grid, and with a reason appended for a
  // spacing of 0, a negative count or a grid too large to hold; a number
  // that cannot be converted raises EConvertError.
  TLinPCorrXY(const platform::ProfileText& AFile, const std::string& AFileName);

  // Corrects Pos in place and returns true when it lies inside the grid
  // (the last grid line in each direction is outside).  Otherwise Pos stays,
  // the result is false and the user gets a notice that does not wait for
  // him (and OnNotice the same text).
  bool GetCorrPos(TDV2& Pos);

  // Where the notice of a position outside the grid goes besides the user
  // (the controller's error list); may be empty.
  std::function<void(const std::string&)> OnNotice;

  std::vector<std::vector<TDV2>> FCorrTbl;  // [ix][iy]: corrected position plus the offsets
  int32_t FXCount = 0;
  int32_t FYCount = 0;
  double FXDistance = 0;
  double FYDistance = 0;
  double FXOffset = 0;
  double FYOffset = 0;
};
