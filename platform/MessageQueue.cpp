#include "platform/MessageQueue.h"

#include <pthread.h>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ThreadId.h"

namespace platform {

namespace {

struct Queue {
  std::mutex lock;
  std::deque<Message> messages;
  bool quit = false;
  int quitCode = 0;
  Event arrived{Event::Mode::AutoReset};
};

struct TargetEntry {
  int ownerTid;
  std::shared_ptr<const MessageHandler> handler;
};

// Queues by thread id and targets by handle.  Never destroyed while the
// code runs, so threads that end during process exit still find it; a
// shared library releases it at its unload (ReleaseMessageQueues).
struct Registry {
  std::mutex lock;
  std::unordered_map<int, std::shared_ptr<Queue>> queues;
  std::unordered_map<MessageTarget, TargetEntry> targets;
  MessageTarget nextTarget = 0x10000;
};

Registry*& RegistrySlot() {
  static Registry* registry = new Registry;
  return registry;
}
Registry& TheRegistry() { return *RegistrySlot(); }

// Owns a thread's queue and takes it out of the registry when the thread
// ends.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  int tid = 0;
};

void DropQueue(void* value) {
  auto* holder = static_cast<QueueHolder*>(value);
  if (Registry* r = RegistrySlot()) {
    std::lock_guard g(r->lock);
    auto it = r->queues.find(holder->tid);
    if (it != r->queues.end() && it->second == holder->queue) r->queues.erase(it);
  }
  delete holder;
}

// The thread's end is seen through a key with a destructor, not through a
// thread_local object with one: such an object would keep a loaded library
// from ever being unloaded.
pthread_key_t QueueKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, DropQueue);
    return k;
  }();
  return key;
}

thread_local Queue* t_queue = nullptr;

Queue& OwnQueue() {
  if (!t_queue) {
    auto* holder = new QueueHolder{std::make_shared<Queue>(), CurrentThreadId()};
    Registry& r = TheRegistry();
    {
      std::lock_guard g(r.lock);
      r.queues[holder->tid] = holder->queue;
    }
    pthread_setspecific(QueueKey(), holder);
    t_queue = holder->queue.get();
  }
  return *t_queue;
}

std::shared_ptr<Queue> QueueOf(int tid) {
  if (tid == CurrentThreadId()) OwnQueue();
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  auto it = r.queues.find(tid);
  return it == r.queues.end() ? nullptr : it->second;
}

bool Append(Queue& q, Message&& message) {
  {
    std::lock_guard g(q.lock);
    if (q.messages.size() >= kMessageQueueLimit) return false;
    q.messages.push_back(std::move(message));
  }
  q.arrived.Set();
  return true;
}

}  // namespace

void EnsureMessageQueue() { OwnQueue(); }

bool PostToThread(int tid, Message message) {
  const std::shared_ptr<Queue> q = QueueOf(tid);
  return q && Append(*q, std::move(message));
}

bool PostToTarget(MessageTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  int owner;
  {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.targets.find(target);
    if (it == r.targets.end()) return false;
    owner = it->second.ownerTid;
  }
  Message m;
  m.target = target;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  return PostToThread(owner, std::move(m));
}

void PostQuit(int exitCode) {
  Queue& q = OwnQueue();
  {
    std::lock_guard g(q.lock);
    q.quit = true;
    q.quitCode = exitCode;
  }
  q.arrived.Set();
}

bool FetchMessage(Message& out, bool remove) {
  Queue& q = OwnQueue();
  std::lock_guard g(q.lock);
  if (!q.messages.empty()) {
    if (remove) {
      out = std::move(q.messages.front());
      q.messages.pop_front();
    } else {
      out = q.messages.front();
    }
    return true;
  }
  if (!q.quit) return false;
  out = Message{};
  out.message = kWmQuit;
  out.wParam = static_cast<uintptr_t>(static_cast<intptr_t>(q.quitCode));
  if (remove) q.quit = false;
  return true;
}

size_t PendingMessageCount() {
  Queue& q = OwnQueue();
  std::lock_guard g(q.lock);
  return q.messages.size() + (q.quit ? 1 : 0);
}

Event& MessageArrivedEvent() { return OwnQueue().arrived; }

MessageTarget RegisterMessageTarget(MessageHandler handler) {
  const int owner = CurrentThreadId();
  // The owner gets its queue now, as a thread that creates a window does:
  // a post made before it first pumps must wait for it, not fail.
  OwnQueue();
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  const MessageTarget handle = r.nextTarget++;
  r.targets.emplace(handle, TargetEntry{owner, std::make_shared<const MessageHandler>(std::move(handler))});
  return handle;
}

void UnregisterMessageTarget(MessageTarget target) {
  std::shared_ptr<const MessageHandler> dropped;  // destroyed outside the lock
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  auto it = r.targets.find(target);
  if (it == r.targets.end()) return;
  dropped = std::move(it->second.handler);
  r.targets.erase(it);
}

bool DeliverMessage(const Message& message) {
  if (message.callback) {
    message.callback(message);
    return true;
  }
  if (message.target == 0) return false;
  std::shared_ptr<const MessageHandler> handler;
  {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.targets.find(message.target);
    if (it == r.targets.end()) return false;
    handler = it->second.handler;
  }
  // Called outside the lock: a handler may post, register or unregister.
  if (!*handler) return false;
  (*handler)(message);
  return true;
}

void ReleaseMessageQueues() {
  const pthread_key_t key = QueueKey();
  if (void* own = pthread_getspecific(key)) {
    pthread_setspecific(key, nullptr);
    DropQueue(own);
  }
  t_queue = nullptr;
  pthread_key_delete(key);
  delete RegistrySlot();
  RegistrySlot() = nullptr;
}

}  // namespace platform
