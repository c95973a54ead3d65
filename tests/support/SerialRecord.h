// A connection record for the plain serial interface at 9600 baud on a
// port (a pseudo-terminal's path in most tests), zeroed besides.
#pragma once
#include <cstring>
#include <string>

#include "execution/ZelvoDef.h"

namespace testsupport {

inline TZV_ControlInitPar SerialRecord(const std::string& path) {
  TZV_ControlInitPar par;
  std::memset(static_cast<void*>(&par), 0, sizeof(par));
  par.Size = kControlInitParSize;
  par.InterfaceType = 1;
  par.ComName.Set(path);
  par.BaudRate = 9600;
  return par;
}

}  // namespace testsupport
