#include "build32/ThList.h"

#include <cerrno>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "platform/NeverDestroyed.h"
#include "platform/Notice.h"

namespace {

// Never destroyed by the process's exit: the library's unload and the
// controller objects it frees use them after the static objects are gone.
std::mutex gLibLock;
constinit platform::NeverDestroyed<std::shared_ptr<TThList>> gLibList;

// The registries of the living controller objects, by the object's address.
using TControlLists = std::map<const TZelvoGer*, std::weak_ptr<TThList>>;
std::mutex gControlLock;
TControlLists& ControlLists() {
  static platform::NeverDestroyed<TControlLists> lists;
  return lists.value;
}

}  // namespace

void TThList::AddThread(platform::ThreadHandle aHandle, uintptr_t AId) {
  std::lock_guard<std::mutex> g(lock_);
  items_.emplace_back(std::move(aHandle), AId);
}

void TThList::KillEntries() {
  std::vector<TThreadEntry> entries;
  {
    std::lock_guard<std::mutex> g(lock_);
    entries.swap(items_);
  }
  // Outside the lock: a registration meanwhile neither waits for the bounds
  // nor is lost.
  for (TThreadEntry& e : entries) KillThread(e.fThHandle);
}

size_t TThList::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return items_.size();
}

std::vector<TThreadEntry> TThList::Entries() const {
  std::lock_guard<std::mutex> g(lock_);
  return items_;
}

std::shared_ptr<TThList> LibThList() {
  std::lock_guard<std::mutex> g(gLibLock);
  return gLibList.value;
}

void CreateLibThList() {
  std::lock_guard<std::mutex> g(gLibLock);
  if (!gLibList.value) gLibList.value = std::make_shared<TThList>();
}

void FreeLibThList() {
  std::shared_ptr<TThList> list;
  {
    std::lock_guard<std::mutex> g(gLibLock);
    list.swap(gLibList.value);
  }
  if (list) list->KillEntries();
}

TControlThList::TControlThList(const TZelvoGer* owner) : owner_(owner), list_(std::make_shared<TThList>()) {
  std::lock_guard<std::mutex> g(gControlLock);
  ControlLists()[owner_] = list_;
}

TControlThList::~TControlThList() {
  std::lock_guard<std::mutex> g(gControlLock);
  TControlLists& lists = ControlLists();
  auto it = lists.find(owner_);
  if (it != lists.end() && it->second.lock() == list_) lists.erase(it);
}

std::shared_ptr<TThList> ControlThList(const TZelvoGer* control) {
  if (!control) return nullptr;
  std::lock_guard<std::mutex> g(gControlLock);
  TControlLists& lists = ControlLists();
  auto it = lists.find(control);
  return it == lists.end() ? nullptr : it->second.lock();
}

void RegisterThread(const TZelvoGer* control, const platform::Thread& thread) {
  const platform::ThreadHandle handle = thread.Handle();
  if (!handle.Valid()) return;
  const auto id = static_cast<uintptr_t>(handle.Tid());
  if (auto lib = LibThList()) lib->AddThread(handle, id);
  if (auto own = ControlThList(control)) own->AddThread(handle, id);
}

void ShowFileIOError(int Code) {
  // Taken first: building the text may change it.
  if (Code == 0) Code = errno;
  platform::ShowNotice(kFileIOErrorCaption, std::to_string(Code) + ": " + std::generic_category().message(Code));
}
