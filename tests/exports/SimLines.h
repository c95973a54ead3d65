// The two lines the simulated controller serves the exports' tests on: the
// serial interface and the PP controllers' line.
#pragma once
#include <cstdint>
#include <ostream>

namespace simlines {

struct LineKind {
  const char* name;
  int32_t type;  // the connection record's interface type
  const char* model;
  int32_t baud;
};
inline const LineKind kLines[] = {
    {"Serial", 1, "zv4", 9600},
    {"PP", 5, "pp4", 115200},
};
inline void PrintTo(const LineKind& line, std::ostream* os) { *os << line.name; }

}  // namespace simlines
