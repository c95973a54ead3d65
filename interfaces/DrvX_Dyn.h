// The driver kit "DRVX40.DLL", bound at run time: loaded by its file name on
// the library search path when the library starts, each function looked up
// by name.  Every call goes through a forwarder that answers 0, null or
// nothing when the kit or that function is missing, so a machine without the
// kit runs the library and only a connect through the kit fails.
#pragma once
#include <cstdint>
#include <string>

namespace drvx {

using HwDevice = void*;
// Called by the kit, on a thread of its own, when the card interrupts.
using HwIsrProc = void (*)(HwDevice device);

inline constexpr const char* kKitFileName = "DRVX40.DLL";

// Binds the kit of that file name (a name without "/" is searched on the
// library search path), replacing an earlier binding.  True when it loaded.
bool BindDriverKit(const std::string& fileName = kKitFileName);
// Lets the kit go; every forwarder answers 0 again.  No kit function may be
// running or called meanwhile.
void UnbindDriverKit();
// True while a kit is loaded.
bool DriverKitLoaded();
// True when the kit is loaded and exports that function.
bool DriverKitHas(const char* name);

// The forwarders, one per kit function the library calls.
#define ZV_DRVX_FN(Name, Result, Params, Args) Result Name Params;
#include "interfaces/DrvXKit.def"

}  // namespace drvx
