// Runs of table rows for more export families (ExportRows.h has the
// fixtures): the call on index kX with its outputs stale first, shown as
// result and outputs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "ExportRows.h"

namespace apitest {

using TextExport = int32_t (*)(int32_t, char*, int32_t);
inline OpRun Text(TextExport f, int32_t maxLen = 63) {
  return [=](TZelvoControl&) {
    char buf[64] = "stale";
    const int32_t r = f(kX, buf, maxLen);
    return Show(r, std::string(buf));
  };
}
using SendExport = int32_t (*)(int32_t, const char*, char*, int32_t, int32_t, int32_t);
inline OpRun Send(SendExport f, const char* command, int32_t readLine, int32_t timeOut) {
  return [=](TZelvoControl&) {
    char ret[64] = "stale";
    const int32_t r = f(kX, command, ret, 63, readLine, timeOut);
    return Show(r, std::string(ret));
  };
}

}  // namespace apitest
