// Per-thread message queues standing in for the window messages of
// Windows: a thread posts a message to another thread or to a target
// (a handle with a handler, standing for a window), and the owning thread
// fetches and dispatches it when it pumps its queue.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/Event.h"

namespace platform {

// The quit message; fetched only when no other message waits, as on
// Windows, and never lost to a full queue.
inline constexpr uint32_t kWmQuit = 18;

// Most messages a queue holds; a post to a full queue fails.  A queue that
// nobody pumps thus stays bounded (Windows limits a thread's queue as well).
inline constexpr size_t kMessageQueueLimit = 10000;

// A handle that stands for a window: messages posted to it go to the queue of
// the thread that registered it, and dispatch calls its handler.  0 is none.
using MessageTarget = uintptr_t;

struct Message;
using MessageHandler = std::function<void(const Message&)>;

struct Message {
  MessageTarget target = 0;  // 0 for a message to the thread itself
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // When set, dispatch calls this instead of the target's handler.
  MessageHandler callback;
};

// Gives the calling thread its queue when it has none yet (every call below
// that works on the calling thread's queue does the same).  A thread's queue
// lives until the thread ends; posts to a thread without a queue fail, as a
// post to a thread without a message queue does on Windows.
void EnsureMessageQueue();

// For a shared library's unload only: frees every queue and target.  Nothing
// may use the queues afterwards; threads that end later are not noticed.
void ReleaseMessageQueues();

// Posts to the queue of thread tid (a CurrentThreadId value; a thread may
// always post to itself).  False when that thread has no queue or the queue
// is full.
bool PostToThread(int tid, Message message);
// Posts to the thread that registered the target.  False for an unknown
// target, a gone thread or a full queue.
bool PostToTarget(MessageTarget target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
// Marks a quit (kWmQuit, wParam = exitCode) waiting for the calling thread.
void PostQuit(int exitCode);

// Hands out the calling thread's next message: the oldest posted one, else a
// waiting quit.  With remove the message leaves the queue.  False when none.
bool FetchMessage(Message& out, bool remove);
// Messages waiting for the calling thread, a waiting quit included.
size_t PendingMessageCount();
// Auto-reset event of the calling thread's queue, set by every post to it, so
// that a wait can also end when a message arrives.
Event& MessageArrivedEvent();

// Registers a handler as a new target owned by the calling thread, which
// gets its queue now if it had none; the handle is never 0 and never reused.
MessageTarget RegisterMessageTarget(MessageHandler handler);
// After this, posts to the target fail and dispatch of its waiting messages
// does nothing.
void UnregisterMessageTarget(MessageTarget target);

// Calls the message's callback, or else its target's handler, on the calling
// thread.  False when there is neither (a thread message, a gone target).
bool DeliverMessage(const Message& message);

}  // namespace platform
