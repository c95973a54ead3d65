// The library-wide state of the API front end: the global lock, the table of
// 32 controller objects and the one GUI handler.  The shared library makes
// one TZelvo4Library at load and frees it at unload; tests make their own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

class TGUIHandler;
class TZelvoControl;
class TZelvo4Library;

// Controller indexes run from 1 to kZelvoControls.
inline constexpr int32_t kZelvoControls = 32;

// One slot of the table: a shared reference to its controller object.  Every
// exported call copies the reference out and holds it until it returns, so
// the copy takes no lock of the library, only this slot's spin lock around
// the few instructions of the copy.
class TZelvoControlSlot {
 public:
  std::shared_ptr<TZelvoControl> Load() const {
    if (!FOccupied.load(std::memory_order_acquire)) return nullptr;
    Lock();
    std::shared_ptr<TZelvoControl> control = FControl;
    Unlock();
    return control;
  }
  // Puts control into the slot and hands back what it held; the caller lets
  // go of the old reference outside the slot's lock.
  std::shared_ptr<TZelvoControl> Exchange(std::shared_ptr<TZelvoControl> control) {
    const bool occupied = control != nullptr;
    Lock();
    FControl.swap(control);
    FOccupied.store(occupied, std::memory_order_release);
    Unlock();
    return control;
  }

 private:
  void Lock() const {
    unsigned spins = 0;
    while (FBusy.exchange(true, std::memory_order_acquire)) {
      while (FBusy.load(std::memory_order_relaxed)) {
        if (++spins > 64) std::this_thread::yield();
      }
    }
  }
  void Unlock() const { FBusy.store(false, std::memory_order_release); }

  mutable std::atomic<bool> FBusy{false};
  std::atomic<bool> FOccupied{false};  // read without the lock: an empty slot costs no lock
  std::shared_ptr<TZelvoControl> FControl;  // under FBusy
};

// The 32 controller slots; slot k belongs to controller index k.  The table
// holds one reference to each object and every call under way on its index
// another; the last of them frees the object.
class TZelvoControlArray {
 public:
  explicit TZelvoControlArray(TZelvo4Library& owner);
  // Ends every object (EndAll).
  ~TZelvoControlArray();
  TZelvoControlArray(const TZelvoControlArray&) = delete;
  TZelvoControlArray& operator=(const TZelvoControlArray&) = delete;

  // The object of AnIndex, created on first use (the GUI handler first when
  // there is none), held for the caller.  An index outside 1..32 raises
  // Exception.
  std::shared_ptr<TZelvoControl> GetZelvoControls(int32_t AnIndex);
  // The object in the slot, null when empty; takes no lock of the library.
  std::shared_ptr<TZelvoControl> Slot(int32_t AnIndex) const;
  // Takes every object out of its slot, slot 1 first, ends its callbacks,
  // disconnects it when connected (DisconnectB, bounded) and lets go of it.
  void EndAll();

 private:
  friend class TZelvo4Library;
  TZelvo4Library& FOwner;
  // Changed under the owner's lock only.
  std::array<TZelvoControlSlot, kZelvoControls + 1> FZelvoControlArray{};
};

class TZelvo4Library {
 public:
  // Sets the number format's decimal separator to "." and creates the empty
  // table; no GUI thread runs yet.
  TZelvo4Library();
  // Frees the table (disconnecting what is connected), then ends the GUI
  // thread, also when indexes were still in use, and frees the texts handed
  // out through text references.
  ~TZelvo4Library();
  TZelvo4Library(const TZelvo4Library&) = delete;
  TZelvo4Library& operator=(const TZelvo4Library&) = delete;
  // What the destructor ends, without freeing anything: the controllers are
  // ended and let go of, then the GUI handler.  At the process's exit the
  // object is kept instead of freed, since the exit does not stop the
  // host's threads and one may be inside a call with the object in hand.
  void End();

  TZelvoControlArray& Controls() { return *FTable; }
  std::recursive_mutex& GlobalLock() { return FLock; }

  // The lowest free index into AnIndex (0 and -1 when all are taken).
  int32_t CreateZVID(int32_t& AnIndex);
  // Empties one index and disconnects its controller, which wakes the calls
  // that wait on it; the object goes with the last call that holds it.  The
  // last index lets go of the GUI handler, which ends with the last object.
  int32_t FreeZVID(int32_t AnIndex);

  TGUIHandler* GUIHandler() const { return FGUIHandler.get(); }

  // Text references: texts the library hands to a host variable.  Take reads
  // the text a variable holds (empty when null or not one of ours); Replace
  // frees the variable's old text when it is ours and stores the new one
  // (null for the empty text).
  std::string TakeText(const char* held);
  void ReplaceText(char** variable, const std::string& text);
  size_t TextsHandedOut();

 private:
  friend class TZelvoControlArray;
  // Under the global lock.
  void EnsureGUIHandler();

  std::recursive_mutex FLock;
  // The GUI handler while an index is in use (under FLock).  Every controller
  // object holds the handler it registered with, so that a call still under
  // way on a freed index never meets a freed handler; a handler kept alive
  // that way serves the next objects too (FGUIHandlerLast), so that only one
  // GUI thread runs at a time.
  std::shared_ptr<TGUIHandler> FGUIHandler;
  std::weak_ptr<TGUIHandler> FGUIHandlerLast;
  TZelvoControlArray* FTable = nullptr;
  // The objects FreeZVID has taken out of their slots, while they are being
  // ended (under FLock).
  std::array<std::weak_ptr<TZelvoControl>, kZelvoControls + 1> FLeaving;
  std::mutex FTextLock;
  std::unordered_set<char*> FTexts;
};

// The library the exported functions work on: the shared library's own from
// its load to its unload, or one a test installs.  Null otherwise.
TZelvo4Library* Zelvo4Current();
// Creates the library state and makes it current (at load).
void Zelvo4Startup();
// Frees the current library state (at unload).
void Zelvo4Shutdown();
