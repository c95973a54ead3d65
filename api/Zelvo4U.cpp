#include "api/Zelvo4U.h"

#include <cstring>
#include <memory>

#include "api/ZelvoControl.h"
#include "common/ConvRoutines.h"
#include "common/Exceptions.h"
#include "execution/GUIHandler.h"

namespace {
std::atomic<TZelvo4Library*> gCurrent{nullptr};

bool InRange(int32_t AnIndex) { return AnIndex >= 1 && AnIndex <= kZelvoControls; }

// Disconnects a connected controller and frees the object; nothing it raises
// leaves here, the object is freed all the same.
void DisconnectAndFree(TZelvoControl* control) {
  try {
    if (control->ConnectedRead()) control->DisconnectB();
  } catch (...) {
  }
  delete control;
}
}  // namespace

TZelvoControlArray::TZelvoControlArray(TZelvo4Library& owner) : FOwner(owner) {}

TZelvoControlArray::~TZelvoControlArray() {
  for (int32_t i = 1; i <= kZelvoControls; ++i) {
    if (TZelvoControl* control = FZelvoControlArray[i].exchange(nullptr)) DisconnectAndFree(control);
  }
}

TZelvoControl* TZelvoControlArray::Slot(int32_t AnIndex) const {
  if (!InRange(AnIndex)) return nullptr;
  return FZelvoControlArray[AnIndex].load(std::memory_order_acquire);
}

TZelvoControl* TZelvoControlArray::GetZelvoControls(int32_t AnIndex) {
  if (!InRange(AnIndex)) throw Exception("Invalid Zelvo Index Value !!");
  if (TZelvoControl* control = Slot(AnIndex)) return control;
  std::lock_guard<std::recursive_mutex> lock(FOwner.FLock);
  if (TZelvoControl* control = Slot(AnIndex)) return control;
  FOwner.EnsureGUIHandler();
  auto control = std::make_unique<TZelvoControl>(&FOwner.FGUIHandler);
  TZelvoControl* raw = control.release();
  FZelvoControlArray[AnIndex].store(raw, std::memory_order_release);
  // The configuration defaults.
  raw->LoadConfig(std::string());
  return raw;
}

TZelvo4Library::TZelvo4Library() {
  SetDecimalSeparator('.');
  FTable = new TZelvoControlArray(*this);
}

TZelvo4Library::~TZelvo4Library() {
  try {
    delete FTable;
  } catch (...) {
  }
  FTable = nullptr;
  // Also when indexes were still in use: no thread of the library may outlive
  // its code.
  delete FGUIHandler;
  FGUIHandler = nullptr;
  for (char* text : FTexts) delete[] text;
  FTexts.clear();
}

void TZelvo4Library::EnsureGUIHandler() {
  if (!FGUIHandler) FGUIHandler = new TGUIHandler();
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
  std::lock_guard<std::recursive_mutex> lock(FLock);
  if (TZelvoControl* control = FTable->FZelvoControlArray[AnIndex].load()) {
    // The slot is cleared only after the object is gone: a look-up meanwhile
    // must not create a second object for the index.
    DisconnectAndFree(control);
    FTable->FZelvoControlArray[AnIndex].store(nullptr);
    for (int32_t i = 1; i <= kZelvoControls; ++i) {
      if (FTable->Slot(i)) return 0;
    }
    TGUIHandler* gui = FGUIHandler;
    FGUIHandler = nullptr;
    delete gui;
  }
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
  auto* library = new TZelvo4Library();
  delete gCurrent.exchange(library);
}

void Zelvo4Shutdown() { delete gCurrent.exchange(nullptr); }
