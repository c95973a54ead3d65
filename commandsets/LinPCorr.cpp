#include "commandsets/LinPCorr.h"

#include <cmath>

#include "common/ConvRoutines.h"
#include "common/NumberText.h"
#include "platform/Notice.h"
#include "platform/ProfileFile.h"

namespace {

// Grids larger than this cannot come from a file of readable size.
constexpr int64_t kMaxGridPoints = int64_t{1} << 22;

// How far, in grid cells, a point may miss a grid line by rounding and
// still count as lying on it.
constexpr double kOnGridLine = 1e-6;

int32_t OptionInt(const platform::ProfileText& f, std::string_view key) {
  int32_t v = 0;
  return platform::ParseProfileInteger(f.Value("Options", key, ""), v) ? v : 0;
}

double OptionFloat(const platform::ProfileText& f, std::string_view key) {
  double v = 0;
  return numtext::TryParseFloat(f.Value("Options", key, ""), v, '.') ? v : 0.0;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A distance along one axis in grid cells.  A spacing such as 0.1 has no
// exact binary form, so a point on a grid line can come out just below it
// (0.3 / 0.1 is 2.9999999999999996) and would be truncated into the cell
// before: a quotient that misses a whole number only by rounding is taken
// as that number.
double GridCells(double delta, double distance) {
  const double q = delta / distance;
  const double whole = std::round(q);
  return std::fabs(q - whole) <= kOnGridLine ? whole : q;
}

}  // namespace

TLinPCorrXY::TLinPCorrXY(const platform::ProfileText& AFile, const std::string& AFileName) {
  if (OptionInt(AFile, "CorrectionXY") == 0) return;
  FXCount = OptionInt(AFile, "XCount");
  FYCount = OptionInt(AFile, "YCount");
  FXDistance = OptionFloat(AFile, "XDistance");
  FYDistance = OptionFloat(AFile, "YDistance");
  FXOffset = OptionFloat(AFile, "XOffset");
  FYOffset = OptionFloat(AFile, "YOffset");

  const std::string faulty = "Korrekturtabelle " + AFileName + " fehlerhaft !!";
  if (FXDistance == 0 || FYDistance == 0) throw ELinPCorrXY(faulty + " XDistance or YDistance is 0");
  if (FXCount < 0 || FYCount < 0) throw ELinPCorrXY(faulty + " XCount or YCount below 0");
  if (int64_t{FXCount} * FYCount > kMaxGridPoints) throw ELinPCorrXY(faulty + " too many grid points");
  // Column by column, so that nothing is allocated beyond the points the
  // product allows: a grid without columns holds nothing, however many rows
  // it claims.
  FCorrTbl.resize(static_cast<size_t>(FXCount));
  for (std::vector<TDV2>& column : FCorrTbl) column.assign(static_cast<size_t>(FYCount), TDV2{});
  if (FYCount <= 0) return;

  std::vector<std::string> lines;
  AFile.SectionLines("CorrTbl", lines);
  for (const std::string& line : lines) {
    const std::string_view all = line;
    const size_t eq = all.find('=');
    const std::string key(TrimBlanks(all.substr(0, eq)));
    const std::string value(eq == std::string_view::npos ? std::string_view() : TrimBlanks(all.substr(eq + 1)));
    const double X = StrToFloatAnySep(GetAnswerWord(key, 0));
    const double Y = StrToFloatAnySep(GetAnswerWord(key, 1));
    const double CX = StrToFloatAnySep(GetAnswerWord(value, 0));
    const double CY = StrToFloatAnySep(GetAnswerWord(value, 1));
    // Compared as doubles first: a point far away (or a quotient beyond any
    // integer) is refused before it could be turned into an index.
    const double ix = std::trunc(GridCells(X - FXOffset, FXDistance));
    const double iy = std::trunc(GridCells(Y - FYOffset, FYDistance));
    if (!(ix >= 0 && ix <= FXCount - 1 && iy >= 0 && iy <= FYCount - 1)) throw ELinPCorrXY(faulty);
    TDV2& e = FCorrTbl[static_cast<size_t>(ix)][static_cast<size_t>(iy)];
    e.x = CX + FXOffset;
    e.y = CY + FYOffset;
  }
}

bool TLinPCorrXY::GetCorrPos(TDV2& Pos) {
  const double dx = Pos.x - FXOffset;
  const double dy = Pos.y - FYOffset;
  // An empty grid (correction off in the file) has no spacing to divide by.
  const double qx = FXDistance != 0 ? GridCells(dx, FXDistance) : NAN;
  const double qy = FYDistance != 0 ? GridCells(dy, FYDistance) : NAN;
  const double ix = std::trunc(qx);
  const double iy = std::trunc(qy);
  if (ix >= 0 && ix < FXCount - 1 && iy >= 0 && iy < FYCount - 1) {
    const double fx = qx - ix;
    const double fy = qy - iy;
    const auto& col0 = FCorrTbl[static_cast<size_t>(ix)];
    const auto& col1 = FCorrTbl[static_cast<size_t>(ix) + 1];
    const size_t j = static_cast<size_t>(iy);
    TDV2 r{};
    for (size_t m = 0; m < 2; ++m) {
      r.a[m] = (1 - fy) * ((1 - fx) * col0[j].a[m] + fx * col1[j].a[m]) +
               fy * ((1 - fx) * col0[j + 1].a[m] + fx * col1[j + 1].a[m]);
    }
    Pos.x = r.x - FXOffset;
    Pos.y = r.y - FYOffset;
    return true;
  }
  // A message box would hold the command thread until the user closed it;
  // the notice tells the same and returns at once.
  auto f2 = [](double v) { return numtext::Fixed(v, 2, 0); };
  const std::string text = f2(FXOffset) + " " + f2(FYOffset) + " " + f2(dx) + " " + f2(dy) + " " +
                           numtext::Fixed(ix, 0, 0) + " " + numtext::Fixed(iy, 0, 0);
  platform::ShowNotice("Zelvo4", text);
  if (OnNotice) OnNotice(text);
  return false;
}
