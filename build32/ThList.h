// The registry of the threads the library starts, so that a disconnect and
// the library's unload can end those that their owners failed to stop: one
// registry for the whole library and one per controller object.  Also the
// message box that shows a system error code with its text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Thread.h"

class TZelvoGer;

// One registered thread.  fThHandle is the registry's own hold on it: it
// names that thread alone for as long as the entry lives, also after its
// owner has closed its own and the system has reused the id.
class TThreadEntry {
 public:
  TThreadEntry(platform::ThreadHandle ATh, uintptr_t aTID) : fTID(aTID), fThHandle(std::move(ATh)) {}
  uintptr_t fTID;
  platform::ThreadHandle fThHandle;
};

// The registry: entries in the order of registration.  Safe from several
// threads: connects of different controllers register at the same time, and
// a command thread left running past its bound may still register while its
// controller's registry is emptied.
class TThList {
 public:
  void AddThread(platform::ThreadHandle aHandle, uintptr_t AId);
  // Ends every registered thread that still runs (KillThread: a stop request
  // and at most 2000 ms for each; one that does not end stays its owner's)
  // and empties the list.  The own thread and ended threads are passed over.
  void KillEntries();
  size_t Count() const;
  std::vector<TThreadEntry> Entries() const;

 private:
  mutable std::mutex lock_;
  std::vector<TThreadEntry> items_;
};

// The library-wide registry: made by the library's start, before the
// controller table; ended and freed by its unload, after the table.  Null
// outside these.  A hold on it: an unload meanwhile does not free it under
// the caller.
std::shared_ptr<TThList> LibThList();
void CreateLibThList();
// KillEntries on the registry, then frees it.
void FreeLibThList();

// A controller object's registry.  It is known library-wide by the object's
// address while it lives, so that the threads started for the object are
// registered without touching the object itself (a thread left running past
// its bound may outlive it).
class TControlThList {
 public:
  explicit TControlThList(const TZelvoGer* owner);
  ~TControlThList();
  TControlThList(const TControlThList&) = delete;
  TControlThList& operator=(const TControlThList&) = delete;
  TThList* operator->() const { return list_.get(); }
  TThList& operator*() const { return *list_; }

 private:
  const TZelvoGer* owner_;
  std::shared_ptr<TThList> list_;
};

// The registry of a living controller object; null for none.
std::shared_ptr<TThList> ControlThList(const TZelvoGer* control);

// Registers a thread that has just been started: library-wide first, then
// with the controller it was started for (when that has a registry).
void RegisterThread(const TZelvoGer* control, const platform::Thread& thread);

// The message box "Error File I/O": the decimal code, ": " and the system's
// text for it; Code 0 stands for the calling thread's last error.  A notice:
// it never stops the thread (the callers are library threads).
void ShowFileIOError(int Code);
inline constexpr const char* kFileIOErrorCaption = "Error File I/O";
