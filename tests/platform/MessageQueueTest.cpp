/*
 * Checks a message queue that belongs to a thread: order of fetching, the quit message, the size
 * limit, and handlers that run on the owning thread. Some tests post to the calling thread and
 * read back with Drain; others use a QueueThread, or a thread of their own, as the receiver. Tests
 * on the calling thread share its queue when they run in one process, so each of them leaves it
 * empty. Results set on another thread are atomics, and an event or a join tells the test when to
 * read them.
 */
#include "platform/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/Thread.h"
#include "platform/ThreadId.h"

namespace {

using platform::Event;
using platform::Message;

Message Msg(uint32_t number, uintptr_t w = 0, intptr_t l = 0) {
  Message m;
  m.message = number;
  m.wParam = w;
  m.lParam = l;
  return m;
}

// Takes every waiting message of the calling thread.
std::vector<uint32_t> Drain() {
  // Fetching order is kept, so callers can compare sequence as well as content; a quit message is
  // listed like any other.
  std::vector<uint32_t> seen;
  Message m;
  while (platform::FetchMessage(m, true)) seen.push_back(m.message);
  return seen;
}

// A thread that owns a queue and runs until told to stop; it reports each
// message it fetches.
class QueueThread {
 public:
  QueueThread() {
    thread_.Start([this](const std::atomic<bool>& stop) {
      // The queue has to exist before ready_ is set: the constructor returns after that, and a
      // post to a thread without a queue is refused.
      platform::EnsureMessageQueue();
      Event& arrived = platform::MessageArrivedEvent();
      ready_.Set();
      while (!stop) {
        Message m;
        // Several messages may arrive before the thread wakes, so it empties the queue before it
        // waits again.
        while (platform::FetchMessage(m, true)) {
          platform::DeliverMessage(m);
          // Counted after delivery, so once WaitReceived sees the number, the handler of that
          // message has finished.
          received_.fetch_add(1);
          got_.Set();
        }
        arrived.Wait(10000);
      }
    });
    ready_.Wait(10000);
  }
  ~QueueThread() { Stop(); }
  void Stop() {
    // The stop flag goes up before the post. In the other order the thread could fetch the
    // message, see no stop and go back to waiting.
    thread_.RequestStop();
    platform::PostToThread(thread_.Tid(), Msg(0));  // wakes its wait
    thread_.Join(10000);
  }
  int Tid() const { return thread_.Tid(); }
  bool WaitReceived(int count) {
    // The count is a total since the thread started, not since the last call. It is read again
    // after each wake, because one signal may stand for several messages; the time limit applies
    // to each wait, not to the sum.
    while (received_.load() < count) {
      if (!got_.Wait(10000)) return false;
    }
    return true;
  }

 private:
  Event ready_{Event::Mode::ManualReset};
  Event got_;
  std::atomic<int> received_{0};
  // Declared last, so it is destroyed first, while the events and the counter that its body uses
  // still exist.
  platform::Thread thread_;
};

TEST(MessageQueue, OwnQueueIsFirstInFirstOut) {
  ASSERT_TRUE(platform::PostToThread(platform::CurrentThreadId(), Msg(1, 11, -1)));
  ASSERT_TRUE(platform::PostToThread(platform::CurrentThreadId(), Msg(2)));
  Message m;
  ASSERT_TRUE(platform::FetchMessage(m, false));  // a peek leaves it waiting
  EXPECT_EQ(m.message, 1u);
  EXPECT_EQ(m.wParam, 11u);
  EXPECT_EQ(m.lParam, -1);
  EXPECT_EQ(platform::PendingMessageCount(), 2u);
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(platform::FetchMessage(m, true));
}

TEST(MessageQueue, QuitComesAfterPostedMessagesAndCarriesItsCode) {
  platform::PostQuit(7);
  // Posted after the quit, yet fetched before it; plain arrival order would give the quit first.
  platform::PostToThread(platform::CurrentThreadId(), Msg(100));
  Message m;
  ASSERT_TRUE(platform::FetchMessage(m, true));
  EXPECT_EQ(m.message, 100u);
  ASSERT_TRUE(platform::FetchMessage(m, true));
  EXPECT_EQ(m.message, platform::kWmQuit);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(platform::FetchMessage(m, true));
}

TEST(MessageQueue, FullQueueRefusesPostsButKeepsQuit) {
  const int self = platform::CurrentThreadId();
  for (size_t i = 0; i < platform::kMessageQueueLimit; ++i) {
    ASSERT_TRUE(platform::PostToThread(self, Msg(1024)));
  }
  EXPECT_FALSE(platform::PostToThread(self, Msg(1025)));
  platform::PostQuit(0);
  // The quit does not count against the limit, hence one more than a full queue.
  EXPECT_EQ(platform::PendingMessageCount(), platform::kMessageQueueLimit + 1);
  const auto seen = Drain();
  ASSERT_EQ(seen.size(), platform::kMessageQueueLimit + 1);
  EXPECT_EQ(seen.back(), platform::kWmQuit);
  EXPECT_TRUE(platform::PostToThread(self, Msg(1026)));  // room again
  Drain();
}

TEST(MessageQueue, PostsReachOnlyThreadsThatOwnAQueue) {
  platform::Thread plain;
  Event release(Event::Mode::ManualReset);
  // Kept alive until release is set, so the refused post is due to the missing queue and not to a
  // thread that has ended.
  plain.Start([&](const std::atomic<bool>&) { release.Wait(10000); });
  EXPECT_FALSE(platform::PostToThread(plain.Tid(), Msg(1)));
  release.Set();
  ASSERT_TRUE(plain.Join(10000));

  int gone;
  {
    QueueThread owner;
    EXPECT_TRUE(platform::PostToThread(owner.Tid(), Msg(1)));
    EXPECT_TRUE(owner.WaitReceived(1));
    gone = owner.Tid();
  }
  // The queue ends with its thread.
  EXPECT_FALSE(platform::PostToThread(gone, Msg(2)));
}

TEST(MessageQueue, PostWakesTheOwnersWait) {
  Event& arrived = platform::MessageArrivedEvent();
  // Earlier posts to this thread may have left the event set, and the wait below would then
  // succeed without the poster.
  arrived.Reset();
  const int self = platform::CurrentThreadId();
  platform::Thread poster;
  poster.Start([&](const std::atomic<bool>&) { platform::PostToThread(self, Msg(5)); });
  EXPECT_TRUE(arrived.Wait(10000));
  ASSERT_TRUE(poster.Join(10000));
  EXPECT_EQ(Drain(), std::vector<uint32_t>{5});
}

TEST(MessageQueue, TargetMessagesRunTheHandlerOnTheOwningThread) {
  QueueThread owner;
  std::atomic<int> handledOn{0};
  std::atomic<intptr_t> param{0};
  Event registered(Event::Mode::ManualReset);
  std::atomic<platform::MessageTarget> target{0};
  // Register on the owner thread, through a callback message.
  Message reg;
  reg.callback = [&](const Message&) {
    target = platform::RegisterMessageTarget([&](const Message& m) {
      handledOn = platform::CurrentThreadId();
      param = m.lParam;
    });
    registered.Set();
  };
  ASSERT_TRUE(platform::PostToThread(owner.Tid(), std::move(reg)));
  ASSERT_TRUE(registered.Wait(10000));
  ASSERT_NE(target.load(), 0u);

  ASSERT_TRUE(platform::PostToTarget(target, 1438, 0, 42));
  // Two in total: the callback message that registered the handler, then the message to the
  // target.
  ASSERT_TRUE(owner.WaitReceived(2));
  EXPECT_EQ(handledOn.load(), owner.Tid());
  EXPECT_EQ(param.load(), 42);

  platform::UnregisterMessageTarget(target);
  EXPECT_FALSE(platform::PostToTarget(target, 1438));
  // Like a message that was still queued when its target was unregistered: delivery finds no
  // handler and says so.
  Message stale;
  stale.target = target;
  EXPECT_FALSE(platform::DeliverMessage(stale));
  EXPECT_FALSE(platform::DeliverMessage(Msg(1)));  // a thread message has no handler
}

TEST(MessageQueue, ATargetsOwnerGetsPostsMadeBeforeItFirstPumps) {
  // A change reported to a watch whose thread has not pumped yet waits for
  // that thread's first pump; it is not lost.
  Event registered(Event::Mode::ManualReset);
  Event posted(Event::Mode::ManualReset);
  std::atomic<platform::MessageTarget> target{0};
  std::atomic<int> handled{0};
  platform::Thread owner;
  owner.Start([&](const std::atomic<bool>&) {
    target = platform::RegisterMessageTarget([&](const Message&) { ++handled; });
    registered.Set();
    // Holds the owner between registering and its first fetch, so the post below meets a queue
    // that has not been pumped.
    posted.Wait(10000);
    Message m;
    while (platform::FetchMessage(m, true)) platform::DeliverMessage(m);
  });
  ASSERT_TRUE(registered.Wait(10000));
  EXPECT_TRUE(platform::PostToTarget(target, 1438));
  // Set only after the post: the owner empties its queue once and ends, so a later message would
  // be missed.
  posted.Set();
  ASSERT_TRUE(owner.Join(10000));
  EXPECT_EQ(handled.load(), 1);
  platform::UnregisterMessageTarget(target);
}

}  // namespace
