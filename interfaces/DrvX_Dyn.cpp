#include "interfaces/DrvX_Dyn.h"

#include <atomic>
#include <type_traits>

#include "platform/DynLib.h"

namespace drvx {

namespace {

// The loaded kit and its functions; null for what it lacks.
struct Kit {
  platform::DynLib lib;
#define ZV_DRVX_FN(Name, Result, Params, Args) std::atomic<Result(*) Params> Name{nullptr};
#define ZV_DRVX_LOOKUP(Name) std::atomic<void*> Name{nullptr};
#include "interfaces/DrvXKit.def"
};

Kit gKit;

// What a missing function answers: 0, null or nothing.
template <class R>
R Nothing() {
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace

bool BindDriverKit(const std::string& fileName) {
  UnbindDriverKit();
  if (!gKit.lib.Open(fileName)) return false;
#define ZV_DRVX_FN(Name, Result, Params, Args) gKit.Name = gKit.lib.Function<Result(*) Params>(#Name);
#define ZV_DRVX_LOOKUP(Name) gKit.Name = gKit.lib.Symbol(#Name);
#include "interfaces/DrvXKit.def"
  return true;
}

void UnbindDriverKit() {
#define ZV_DRVX_FN(Name, Result, Params, Args) gKit.Name = nullptr;
#define ZV_DRVX_LOOKUP(Name) gKit.Name = nullptr;
#include "interfaces/DrvXKit.def"
  gKit.lib.Close();
}

bool DriverKitLoaded() { return gKit.lib.IsOpen(); }

bool DriverKitHas(const char* name) { return gKit.lib.Symbol(name) != nullptr; }

#define ZV_DRVX_FN(Name, Result, Params, Args) \
  Result Name Params {                        \
    if (auto fn = gKit.Name.load()) return fn Args; \
    return Nothing<Result>();                 \
  }
#include "interfaces/DrvXKit.def"

}  // namespace drvx
