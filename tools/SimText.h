// Text helpers of the simulated interpreter controllers: the words of a
// line, the axis letters, the PP family.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tools/SimController.h"

namespace simctl::simtext {

// The PP family: "*" in a move keeps an axis where it is, and the
// configuration check and the start-up's keywords are known.
inline bool IsPPModel(const Model& m) {
  std::string_view v = m.Version;
  if (v.starts_with("Vers:")) v.remove_prefix(5);
  return v.starts_with("PP") || v.starts_with("PE");
}

// The blank-separated words of s.
inline std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const size_t b = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// Axis 1..4 of the letters x, y, z, a; 0 for anything else.
inline int AxisOfLetter(std::string_view w) {
  if (w.size() != 1) return 0;
  switch (w[0]) {
    case 'x': return 1;
    case 'y': return 2;
    case 'z': return 3;
    case 'a': return 4;
    default: return 0;
  }
}

// The words with one blank between them.
inline std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace simctl::simtext
