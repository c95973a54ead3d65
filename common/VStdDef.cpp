#include "common/VStdDef.h"

#include <cmath>

#include "common/ConvRoutines.h"
#include "common/NumberText.h"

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


double RoundByMagnitude(double v) {
  if (v < 0.4) return numtext::RoundHalfToEven(v * 1000.0) / 1000.0;
  if (v < 4.0) return numtext::RoundHalfToEven(v * 100.0) / 100.0;
  return numtext::RoundHalfToEven(v * 10.0) / 10.0;
}

int DecimalsOfFloat(double v) {
  const char separator = DecimalSeparator();
  std::string text = numtext::General(v, numtext::GeneralStyle{15, 0, -4, separator});
  if (text.find(separator) == std::string::npos || text.size() < 3) return 0;
  return static_cast<int>(text.size()) - 2;
}

void ScaleVelocity(double& Vel, double& Factor) {
  Vel = RoundByMagnitude(Vel);
  const int d = DecimalsOfFloat(Vel);
  Factor = 1.0;
  if (Vel < 0.4 && d == 3) {
    Vel *= 100.0;
    Factor = 0.01;
  } else if (Vel < 4.0 && d == 2) {
    Vel *= 10.0;
    Factor = 0.1;
  }
}
