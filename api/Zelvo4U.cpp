#include "api/Zelvo4U.h"

#include <cstring>
#include <memory>

#include "api/ZelvoControl.h"
#include "build32/ThList.h"
#include "common/BuildProfile.h"
#include "common/ConvRoutines.h"
#include "common/Exceptions.h"
#include "execution/GUIHandler.h"
#include "interfaces/DrvX_Dyn.h"
#include "platform/Thread.h"

namespace {
std::atomic<TZelvo4Library*> gCurrent{nullptr};
// The state the process's exit ended and kept (Zelvo4Shutdown): the host's
// threads may still use it.
std::atomic<TZelvo4Library*> gEnded{nullptr};

bool InRange(int32_t AnIndex) { return AnIndex >= 1 && AnIndex <= kZelvoControls; }

// Disconnects a connected controller, which wakes the calls that wait on it;
// nothing it raises leaves here.  The caller then lets go of the object.
void Disconnect(TZelvoControl& control) {
  try {
    if (control.ConnectedRead()) control.DisconnectB();
  } catch (...) {
    // Every controller must still be let go, and nobody is there to tell.
  }
}
}  // namespace

TZelvoControlArray::TZelvoControlArray(TZelvo4Library& owner) : FOwner(owner) {}

TZelvoControlArray::~TZelvoControlArray() { EndAll(); }

void TZelvoControlArray::EndAll() {
  for (int32_t i = 1; i <= kZelvoControls; ++i) {
    if (std::shared_ptr<TZelvoControl> control = FZelvoControlArray[i].Exchange(nullptr)) {
      // Nothing of the host runs once the unload has returned.
      control->EndCallbacks();
      Disconnect(*control);
    }
  }
}

std::shared_ptr<TZelvoControl> TZelvoControlArray::Slot(int32_t AnIndex) const {
  if (!InRange(AnIndex)) return nullptr;
  return FZelvoControlArray[AnIndex].Load();
}

std::shared_ptr<TZelvoControl> TZelvoControlArray::GetZelvoControls(int32_t AnIndex) {
  if (!InRange(AnIndex)) throw Exception("Invalid Zelvo Index Value !!");
  if (std::shared_ptr<TZelvoControl> control = Slot(AnIndex)) return control;
  std::lock_guard<std::recursive_mutex> lock(FOwner.FLock);
  if (std::shared_ptr<TZelvoControl> control = Slot(AnIndex)) return control;
  FOwner.EnsureGUIHandler();
  auto control = std::make_shared<TZelvoControl>(FOwner.FGUIHandler);
  // The configuration defaults go in before the object is in the table: a
  // call on another thread finds it there at once, and a connect record it
  // writes must not be overwritten by them.
  control->LoadConfig(std::string());
  FZelvoControlArray[AnIndex].Exchange(control);
  return control;
}

TZelvo4Library::TZelvo4Library() {
  SetDecimalSeparator('.');
  FTable = new TZelvoControlArray(*this);
}

TZelvo4Library::~TZelvo4Library() {
  try {
    delete FTable;
  } catch (...) {
    // The unload goes on: the GUI thread below must still be stopped.
  }
  FTable = nullptr;
  // Also when indexes were still in use: no thread of the library may outlive
  // its code.  The objects are gone with the table, and with them their
  // references to the handler.
  FGUIHandler.reset();
  for (char* text : FTexts) delete[] text;
  FTexts.clear();
}

void TZelvo4Library::End() {
  try {
    FTable->EndAll();
  } catch (...) {
    // The GUI thread below must still be stopped.
  }
  std::shared_ptr<TGUIHandler> handler;
  {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    handler.swap(FGUIHandler);
  }
  // Ends the GUI thread (bounded) unless a call still under way holds a
  // controller object, which holds the handler too.
  handler.reset();
}

void TZelvo4Library::EnsureGUIHandler() {
  // The 32-bit build has no GUI thread: every controller object feeds its
  // own windows from its own timer.
  if (kBuild.ownWindows || FGUIHandler) return;
  FGUIHandler = FGUIHandlerLast.lock();
  if (FGUIHandler) return;
  FGUIHandler = std::make_shared<TGUIHandler>();
  FGUIHandlerLast = FGUIHandler;
}

int32_t TZelvo4Library::CreateZVID(int32_t& AnIndex) {
  AnIndex = 0;
  std::lock_guard<std::recursive_mutex> lock(FLock);
  EnsureGUIHandler();
  int32_t free = 1;
  while (free <= kZelvoControls && FTable->Slot(free)) ++free;
  if (free > kZelvoControls) return kZvErrRefused;
  AnIndex = free;
  FTable->GetZelvoControls(free);
  return 0;
}

int32_t TZelvo4Library::FreeZVID(int32_t AnIndex) {
  if (!InRange(AnIndex)) return kZvErrRefused;
  std::shared_ptr<TZelvoControl> control;
  {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Out of the table first: a call from now on finds the index empty and
    // gets a new object.  The calls under way hold this one; the disconnect
    // wakes those that wait on the controller, and the last of them frees it
    // (here, when there is none).
    control = FTable->FZelvoControlArray[AnIndex].Exchange(nullptr);
    if (control) {
      FLeaving[AnIndex] = control;
    } else {
      // Freed by another thread that may still be at it: this call, too,
      // returns only once nothing of the index runs.
      control = FLeaving[AnIndex].lock();
    }
  }
  if (!control) return 0;
  // With no lock of the library held: a callback of the index may be
  // freeing or creating an index, or ending this one.
  control->EndCallbacks();
  Disconnect(*control);
  control.reset();
  std::lock_guard<std::recursive_mutex> lock(FLock);
  for (int32_t i = 1; i <= kZelvoControls; ++i) {
    if (FTable->Slot(i)) return 0;
  }
  // The handler ends with the last object that holds it: here, unless a call
  // on a freed index still runs.
  FGUIHandler.reset();
  return 0;
}

std::string TZelvo4Library::TakeText(const char* held) {
  if (!held) return {};
  std::lock_guard<std::mutex> lock(FTextLock);
  if (!FTexts.count(const_cast<char*>(held))) return {};
  return held;
}

void TZelvo4Library::ReplaceText(char** variable, const std::string& text) {
  if (!variable) return;
  char* fresh = nullptr;
  if (!text.empty()) {
    fresh = new char[text.size() + 1];
    std::memcpy(fresh, text.data(), text.size());
    fresh[text.size()] = '\0';
  }
  std::lock_guard<std::mutex> lock(FTextLock);
  // A pointer the library did not hand out is left to its owner.
  if (auto it = FTexts.find(*variable); it != FTexts.end()) {
    delete[] *it;
    FTexts.erase(it);
  }
  if (fresh) FTexts.insert(fresh);
  *variable = fresh;
}

size_t TZelvo4Library::TextsHandedOut() {
  std::lock_guard<std::mutex> lock(FTextLock);
  return FTexts.size();
}

TZelvo4Library* Zelvo4Current() { return gCurrent.load(std::memory_order_acquire); }

void Zelvo4Startup() {
  // The driver kit is bound before any controller object exists; a machine
  // without it runs on, and only a connect through the kit fails.
  drvx::BindDriverKit();
  if constexpr (kBuild.threadLists) CreateLibThList();
  auto* library = new TZelvo4Library();
  delete gCurrent.exchange(library);
}

void Zelvo4Shutdown() {
  TZelvo4Library* library = gCurrent.exchange(nullptr);
  if (!platform::ProcessExiting()) {
    delete library;
    if constexpr (kBuild.threadLists) FreeLibThList();
    drvx::UnbindDriverKit();
    return;
  }
  // The process's exit stops none of the host's threads: one may be inside
  // a call with the object in hand, or inside the driver kit.  What they use
  // stays until the process is gone; only what runs is ended.
  if (library) {
    library->End();
    gEnded.store(library);
  }
  if constexpr (kBuild.threadLists) FreeLibThList();
}
