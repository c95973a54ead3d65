// The two lines the simulated controller serves the exports' tests on: the
// serial interface and the PP controllers' line.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace simlines {

struct LineKind {
  const char* name;
  int32_t type;  // the connection record's interface type
  const char* model;
  int32_t baud;
  const char* version;  // the "?ver" reply without its CR, as ZVX_GetVersionStr gives it
  const char* details;  // the "?det" reply without its CR
};
inline const LineKind kLines[] = {
    {"Serial", 1, "zv4", 9600, "Vers:ZV4 1.46", "515"},
    {"PP", 5, "pp4", 115200, "Vers:PP4 3.20", "3"},
};
inline void PrintTo(const LineKind& line, std::ostream* os) { *os << line.name; }

// A call's result and text as a failure shows them, a CR as "\\r".
inline std::ostream& PrintResult(std::ostream& os, int32_t result, const std::string& text) {
  os << "result " << result << ", \"";
  for (const char c : text) {
    if (c == '\r')
      os << "\\r";
    else
      os << c;
  }
  return os << '"';
}

}  // namespace simlines
