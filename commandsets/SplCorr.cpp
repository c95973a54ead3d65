#include "commandsets/SplCorr.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "common/NumberText.h"
#include "platform/ProfileFile.h"

namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The section's keys (without regard to case) and values as a key look-up
// finds them: trimmed, one pair of quotes removed, the first line of a key
// winning.  One pass over the section, so a long table is read in linear
// time.
std::unordered_map<std::string, std::string> SectionValues(const std::vector<std::string>& lines) {
  std::unordered_map<std::string, std::string> values;
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view v = TrimBlanks(std::string_view(line).substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    values.try_emplace(LowerAscii(TrimBlanks(std::string_view(line).substr(0, eq))), v);
  }
  return values;
}

bool StrictlyAscending(const TArr2D& t) {
  for (size_t k = 1; k < t.size(); ++k)
    if (!(t[k].x > t[k - 1].x)) return false;
  return true;
}

}  // namespace

TSplCorr::TSplCorr(const platform::ProfileText& AFile) {
  for (size_t i = 0; i < 4; ++i) {
    const char letter = static_cast<char>(AxisKeyLetters[i]);
    const std::string section = std::string("CorrTbl") + letter;
    std::vector<std::string> lines;
    if (!AFile.SectionLines(section, lines)) continue;
    const auto values = SectionValues(lines);

    int32_t count = 0;
    if (auto it = values.find("count"); it == values.end() || !platform::ParseProfileInteger(it->second, count))
      count = 0;
    if (count <= 3) throw ESplCorrInit("TblCount <= 3");

    // The tables grow entry by entry: a count far beyond the entries listed
    // ends at the first missing one instead of reserving room for it.
    TArr2D& corr = CorrPosTbl[i];
    TArr2D& soll = SollPosTbl[i];
    for (int32_t k = 1; k <= count; ++k) {
      const auto it = values.find(numtext::Int(k));
      double p = 0, q = 0;
      if (it == values.end() || !numtext::TryParseFloat(GetAnswerWord(it->second, 0), p) ||
          !numtext::TryParseFloat(GetAnswerWord(it->second, 1), q)) {
        corr.clear();
        soll.clear();
        break;
      }
      TDV2 c{}, s{};
      c.x = q;
      c.y = p;
      s.x = p;
      s.y = q;
      corr.push_back(c);
      soll.push_back(s);
    }
    if (corr.empty()) continue;

    // Equal or falling neighbours would make an interval of width zero or
    // below: such a table describes no travel.
    if (!StrictlyAscending(corr) || !StrictlyAscending(soll))
      throw ESplCorrInit(section + ": positions not strictly ascending");
    try {
      CorrPosSpl[i] = std::make_unique<T_PolySpline>(corr, static_cast<int>(corr.size()));
      SollPosSpl[i] = std::make_unique<T_PolySpline>(soll, static_cast<int>(soll.size()));
    } catch (const Exception& e) {
      throw ESplCorrInit(section + ": " + e.Message());
    }
  }
}

namespace {

double Corrected(const std::array<std::unique_ptr<T_PolySpline>, 4>& splines, int32_t Axis, double Pos) {
  if (Axis < 1 || Axis > 4) return 0.0;
  const auto& spl = splines[static_cast<size_t>(Axis - 1)];
  double v = Pos;
  if (spl && spl->GetSplVal(Pos, v)) return v;
  return Pos;
}

}  // namespace

double TSplCorr::GetCorrPos(int32_t Axis, double Pos) const { return Corrected(CorrPosSpl, Axis, Pos); }

double TSplCorr::GetSollPos(int32_t Axis, double Pos) const { return Corrected(SollPosSpl, Axis, Pos); }
