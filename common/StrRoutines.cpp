#include "common/StrRoutines.h"

TCharSet MakeCharSet(std::string_view chars) {
  TCharSet set;
  for (char c : chars) set.set(static_cast<unsigned char>(c));
  return set;
}

std::string ReplaceChar(std::string_view text, char find, char put) {
  std::string out(text);
  for (char& c : out) {
    if (c == find) c = put;
  }
  return out;
}

void SplitString(std::span<std::string> parts, std::string_view text, int& count, char separator) {
  count = 0;
  if (text.empty()) {
    if (!parts.empty()) parts[0].clear();
    return;
  }
  const std::size_t capacity = parts.size();
  std::size_t b = 0;  // one past the last separator, 0 before the first
  for (std::size_t j = 0; j < text.size(); ++j) {
    if (text[j] != separator) continue;
    if (static_cast<std::size_t>(count) >= capacity) return;
    parts[count++] = std::string(text.substr(b, j - b));
    b = j + 1;
  }
  // Positions counted from 1: the last separator lies after the first
  // character and before the last one.
  if (b > 1 && b < text.size() && static_cast<std::size_t>(count) < capacity) {
    parts[count++] = std::string(text.substr(b));
  }
}

void SplitStringBySet(std::span<std::string> parts, std::string_view text, int& count,
                      const TCharSet& separators) {
  count = 0;
  if (text.empty()) {
    if (!parts.empty()) parts[0].clear();
    return;
  }
  const std::size_t capacity = parts.size();
  if (capacity == 0) return;
  std::size_t i = 0, b = 0;
  bool found = false;
  for (std::size_t j = 0; j + 1 < text.size(); ++j) {
    if (!separators.test(static_cast<unsigned char>(text[j]))) continue;
    found = true;
    if (i + 1 >= capacity) {
      // The array is full: the last entry takes the rest of the text.
      break;
    }
    parts[i++] = std::string(text.substr(b, j - b));
    b = j + 1;
  }
  if (!found) return;
  // The part after the last separator is always written, also when that
  // separator is the first character, so every counted part holds text.
  parts[i] = std::string(text.substr(b));
  count = static_cast<int>(i + 1);
}
