#include "platform/MessageQueue.h"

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

// Queues by thread id and targets by handle.  Never destroyed, so threads
// that end during process exit still find it.
struct Registry {
  std::mutex lock;
  std::unordered_map<int, std::shared_ptr<Queue>> queues;
  std::unordered_map<MessageTarget, TargetEntry> targets;
  MessageTarget nextTarget = 0x10000;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Owns the calling thread's queue and takes it out of the registry when the
// thread ends.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  int tid = 0;
  ~QueueHolder() {
    if (!queue) return;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.queues.find(tid);
    if (it != r.queues.end() && it->second == queue) r.queues.erase(it);
  }
};

thread_local QueueHolder t_holder;

Queue& OwnQueue() {
  if (!t_holder.queue) {
    auto q = std::make_shared<Queue>();
    const int tid = CurrentThreadId();
    Registry& r = TheRegistry();
    {
      std::lock_guard g(r.lock);
      r.queues[tid] = q;
    }
    t_holder.tid = tid;
    t_holder.queue = std::move(q);
  }
  return *t_holder.queue;
}

std::shared_ptr<Queue> QueueOf(int tid) {
  if (tid == CurrentThreadId()) {
    OwnQueue();
    return t_holder.queue;
  }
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

}  // namespace platform
