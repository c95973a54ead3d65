// The library-wide state of the API front end: the global lock, the table of
// 32 controller objects and the one GUI handler.  The shared library makes
// one TZelvo4Library at load and frees it at unload; tests make their own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

class TGUIHandler;
class TZelvoControl;
class TZelvo4Library;

// Controller indexes run from 1 to kZelvoControls.
inline constexpr int32_t kZelvoControls = 32;

// The 32 controller slots; slot k belongs to controller index k and owns its
// object.
class TZelvoControlArray {
 public:
  explicit TZelvoControlArray(TZelvo4Library& owner);
  // Disconnects every connected controller (DisconnectB, bounded) and frees
  // every object, slot 1 first.
  ~TZelvoControlArray();
  TZelvoControlArray(const TZelvoControlArray&) = delete;
  TZelvoControlArray& operator=(const TZelvoControlArray&) = delete;

  // The object of AnIndex, created on first use (the GUI handler first when
  // there is none).  An index outside 1..32 raises Exception.
  TZelvoControl* GetZelvoControls(int32_t AnIndex);
  // The object in the slot, null when empty; takes no lock.
  TZelvoControl* Slot(int32_t AnIndex) const;

 private:
  friend class TZelvo4Library;
  TZelvo4Library& FOwner;
  // Written under the owner's lock only; read without it.
  std::array<std::atomic<TZelvoControl*>, kZelvoControls + 1> FZelvoControlArray{};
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

  TZelvoControlArray& Controls() { return *FTable; }
  std::recursive_mutex& GlobalLock() { return FLock; }

  // The lowest free index into AnIndex (0 and -1 when all are taken).
  int32_t CreateZVID(int32_t& AnIndex);
  // Disconnects and frees one index; the last one ends the GUI thread.
  int32_t FreeZVID(int32_t AnIndex);

  TGUIHandler* GUIHandler() const { return FGUIHandler; }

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
  // Every controller object keeps this variable's address and reads the
  // handler through it.
  TGUIHandler* FGUIHandler = nullptr;
  TZelvoControlArray* FTable = nullptr;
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
