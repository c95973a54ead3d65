#include "interfaces/DrvX_Dyn.h"

#include <atomic>
#include <memory>
#include <type_traits>

#include "platform/DynLib.h"

namespace drvx {

namespace {

// The loaded kit and its functions; null for what it lacks.  Only atomics:
// the library's start-up binds the kit before the dynamic initialisation of
// this unit may have run, so nothing here may need a constructor.
struct Kit {
  std::atomic<platform::DynLib*> lib{nullptr};
#define ZV_DRVX_FN(Name, Result, Params, Args) std::atomic<Result(*) Params> Name{nullptr};
#define ZV_DRVX_LOOKUP(Name) std::atomic<void*> Name{nullptr};
#include "interfaces/DrvXKit.def"
};

constinit Kit gKit;

// What a missing function answers: 0, null or nothing.
template <class R>
R Nothing() {
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace

bool BindDriverKit(const std::string& fileName) {
  UnbindDriverKit();
  auto lib = std::make_unique<platform::DynLib>();
  if (!lib->Open(fileName)) return false;
#define ZV_DRVX_FN(Name, Result, Params, Args) gKit.Name = lib->Function<Result(*) Params>(#Name);
#define ZV_DRVX_LOOKUP(Name) gKit.Name = lib->Symbol(#Name);
#include "interfaces/DrvXKit.def"
  gKit.lib = lib.release();
  return true;
}

void UnbindDriverKit() {
#define ZV_DRVX_FN(Name, Result, Params, Args) gKit.Name = nullptr;
#define ZV_DRVX_LOOKUP(Name) gKit.Name = nullptr;
#include "interfaces/DrvXKit.def"
  delete gKit.lib.exchange(nullptr);
}

bool DriverKitLoaded() { return gKit.lib.load() != nullptr; }

bool DriverKitHas(const char* name) {
  const platform::DynLib* lib = gKit.lib.load();
  return lib && lib->Symbol(name) != nullptr;
}

#define ZV_DRVX_FN(Name, Result, Params, Args) \
  Result Name Params {                        \
    if (auto fn = gKit.Name.load()) return fn Args; \
    return Nothing<Result>();                 \
  }
#include "interfaces/DrvXKit.def"

}  // namespace drvx
