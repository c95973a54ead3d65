// The library of the build under test as a host loads it: libZelvo64.so in
// the 64-bit build, libZelvo4X.so in the 32-bit one (ZELVO_LIBRARY), its
// functions typed from the public header (stdcall in the 32-bit build).
#pragma once

#include <dlfcn.h>

#include <set>
#include <string>
#include <vector>

#include "common/BuildProfile.h"

namespace pub {
#include "Zelvo64.h"
}

namespace buildtest {

inline constexpr bool kBuild32 = kBuild.build32;

// The export table's names (with "ZVX_") that this build exports.
inline std::set<std::string> TableExports() {
  std::set<std::string> names;
#define ZVX_IN_BUILD_X32 true
#define ZVX_IN_BUILD_X64 !kBuild32
#define ZVX_EXPORT(Name, Operation, Family, Mark, Description, Notes) \
  if (ZVX_IN_BUILD_##Mark) names.insert("ZVX_" #Name);
#include "Zelvo64Exports.def"
#undef ZVX_EXPORT
#undef ZVX_IN_BUILD_X32
#undef ZVX_IN_BUILD_X64
  return names;
}

// The library loaded for the test's lifetime.
class Library {
 public:
  Library() : handle_(dlopen(ZELVO_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

 private:
  void* handle_;
};

#if defined(ZELVO_EXIT_HOST)
// The host program that loads the library and takes these steps
// (tests/builds/host/ExitHost.c), through the emulator when this build's
// programs need one.
inline std::vector<std::string> ExitHostCommand(const std::vector<std::string>& steps) {
  std::vector<std::string> args;
#if defined(ZELVO_HOST_LAUNCHER)
  args.push_back(ZELVO_HOST_LAUNCHER);
#endif
  args.push_back(ZELVO_EXIT_HOST);
  args.push_back(ZELVO_LIBRARY);
  args.insert(args.end(), steps.begin(), steps.end());
  return args;
}
#endif

// A function of the library with the header's type: ZVX(lib, GetAxes).
#define ZVX(lib, Name) reinterpret_cast<decltype(&pub::ZVX_##Name)>((lib).Symbol("ZVX_" #Name))

}  // namespace buildtest
