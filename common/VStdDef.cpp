#include "common/VStdDef.h"

#include <cmath>

TDV4 MakeDV4(double x, double y, double z, double r) {
  TDV4 v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.r = r;
  return v;
}

std::string GetAnswerWord(std::string_view answer, int k) {
  if (answer.empty()) return {};
  // Every run of blanks becomes one blank, and every word is followed by one.
  std::string s;
  s.reserve(answer.size() + 1);
  for (char c : answer) {
    if (c == ' ' && !s.empty() && s.back() == ' ') continue;
    s.push_back(c);
  }
  if (s.back() != ' ') s.push_back(' ');

  std::size_t pos = 0;
  for (int count = 0; count < k; ++count) {
    std::size_t blank = s.find(' ', pos);
    if (blank == s.size() - 1) return {};
    pos = blank + 1;
  }
  // The word ends at the first blank after its start; a leading blank thus
  // belongs to word 0.  A text of one blank has no word at all.
  std::size_t end = s.find(' ', pos + 1);
  if (end == std::string::npos) return {};
  return s.substr(pos, end - pos);
}

namespace {

// The processor's default rounding of a double to an integer.
double RoundHalfToEven(double x) {
  double t = std::trunc(x);
  if (std::fabs(x - t) == 0.5) return std::fmod(t, 2.0) == 0.0 ? t : t + (x > 0 ? 1.0 : -1.0);
  return std::round(x);
}

}  // namespace

double RoundByMagnitude(double v) {
  if (v < 0.4) return RoundHalfToEven(v * 1000.0) / 1000.0;
  if (v < 4.0) return RoundHalfToEven(v * 100.0) / 100.0;
  return RoundHalfToEven(v * 10.0) / 10.0;
}
