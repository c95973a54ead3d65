#include "platform/CardDevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "platform/CardLock.h"
#include "platform/Event.h"
#include "support/RogueCard.h"
#include "support/TempDir.h"

namespace {

using platform::CardDevice;
using platform::CardOpenResult;
using Wait = CardDevice::WaitResult;

uint32_t UniqueCard() {
  static uint32_t next = 0;
  // Apart from the range of tests/support/PciCard.h.
  return 5000000u + static_cast<uint32_t>(::getpid() % 400000) * 10u + next++ % 10u;
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(MemoryCard, RangesInsideTheMailboxOnlyAndTheHostsWritesLogged) {
  auto card = platform::MemoryCard::Create();
  auto dev = card->OpenHost();
  struct Row {
    uint32_t offset;
    size_t size;
    bool ok;
  } rows[] = {{0, 1, true}, {254, 2, true}, {255, 2, false}, {256, 0, true}, {256, 1, false}, {0, 256, true},
              {0, 257, false}, {0xFFFFFFFF, 1, false}};
  for (const Row& r : rows) {
    std::vector<uint8_t> buf(r.size, 7);
    EXPECT_EQ(dev->Read(r.offset, buf), r.ok) << r.offset << "+" << r.size;
    EXPECT_EQ(dev->Write(r.offset, buf), r.ok) << r.offset << "+" << r.size;
  }
  card->TakeHostWrites();
  const auto text = Bytes("?ver\r");
  ASSERT_TRUE(dev->Write(33, text));
  EXPECT_EQ(card->Peek(33), '?');
  card->Poke(64, 0xFF);
  uint8_t flag = 0;
  ASSERT_TRUE(dev->Read(64, {&flag, 1}));
  EXPECT_EQ(flag, 0xFF);
  EXPECT_EQ(card->TakeHostWrites(), (std::vector<platform::MemoryCard::HostWrite>{{33, "?ver\r"}}));
}

TEST(MemoryCard, DoorbellReachesTheCardAndTheInterruptTheHost) {
  auto card = platform::MemoryCard::Create();
  auto dev = card->OpenHost();
  EXPECT_FALSE(card->WaitDoorbell(0));
  const uint8_t ring = 0xFF;
  ASSERT_TRUE(dev->Write(platform::kCardDoorbell, {&ring, 1}));
  EXPECT_TRUE(card->WaitDoorbell(10000));
  EXPECT_FALSE(card->WaitDoorbell(0));  // taken

  EXPECT_EQ(dev->WaitForInterrupt(0), Wait::TimedOut);
  // Raised while nobody waits: kept for the next wait, as one.
  card->RaiseInterrupt();
  card->RaiseInterrupt();
  EXPECT_EQ(dev->WaitForInterrupt(10000), Wait::Interrupt);
  EXPECT_EQ(dev->WaitForInterrupt(0), Wait::TimedOut);
}

TEST(MemoryCard, WakeAndCloseEndAWaitInProgress) {
  auto card = platform::MemoryCard::Create();
  auto dev = card->OpenHost();
  auto woken = std::async(std::launch::async, [&] { return dev->WaitForInterrupt(platform::kInfinite); });
  dev->Wake();
  EXPECT_EQ(woken.get(), Wait::Woken);

  auto closed = std::async(std::launch::async, [&] { return dev->WaitForInterrupt(platform::kInfinite); });
  dev->Close();
  EXPECT_EQ(closed.get(), Wait::Failed);
  uint8_t b = 0;
  EXPECT_FALSE(dev->Read(0, {&b, 1}));
  EXPECT_FALSE(dev->Write(0, {&b, 1}));
  EXPECT_EQ(dev->WaitForInterrupt(0), Wait::Failed);

  card->WakeCard();
  EXPECT_FALSE(card->WaitDoorbell(platform::kInfinite));
}

TEST(MemoryCard, FailingAccessesAnswerFalse) {
  auto card = platform::MemoryCard::Create();
  auto dev = card->OpenHost();
  uint8_t b = 1;
  card->FailReads(true);
  EXPECT_FALSE(dev->Read(0, {&b, 1}));
  EXPECT_TRUE(dev->Write(0, {&b, 1}));
  card->FailReads(false);
  card->FailWrites(true);
  EXPECT_TRUE(dev->Read(0, {&b, 1}));
  EXPECT_FALSE(dev->Write(0, {&b, 1}));
}

// The simulated card's side served on a thread: it takes hosts and counts
// the doorbells they ring.
struct Serving {
  explicit Serving(platform::SharedMemoryCard& c) : card(c) {
    thread = std::thread([this] {
      while (!stop) {
        if (card.WaitDoorbell(platform::kInfinite)) {
          ++rings;
          rang.Set();
        }
      }
    });
  }
  ~Serving() {
    stop = true;
    card.WakeCard();
    thread.join();
  }
  bool WaitRings(int n) {
    for (int i = 0; i < 1000 && rings < n; ++i) rang.Wait(10);
    return rings >= n;
  }
  platform::SharedMemoryCard& card;
  std::atomic<bool> stop{false};
  std::atomic<int> rings{0};
  platform::Event rang{platform::Event::Mode::AutoReset};
  std::thread thread;
};

TEST(SharedMemoryCard, HostAndCardShareTheMailboxDoorbellAndInterrupt) {
  const uint32_t n = UniqueCard();
  platform::SharedMemoryCard card;
  ASSERT_TRUE(card.Create(n)) << errno;
  EXPECT_EQ(card.Path(), platform::CardSocketPath(n, false));
  struct stat st {};
  ASSERT_EQ(::stat(card.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the own user's only
  Serving serving(card);

  CardOpenResult r;
  auto dev = platform::OpenCardDevice(n, r);
  ASSERT_EQ(r, CardOpenResult::Ok);
  ASSERT_TRUE(dev);
  card.Poke(0, 0x5A);
  uint8_t b = 0;
  ASSERT_TRUE(dev->Read(0, {&b, 1}));
  EXPECT_EQ(b, 0x5A);
  const auto text = Bytes("?pos\r");
  ASSERT_TRUE(dev->Write(33, text));
  EXPECT_EQ(card.Peek(36), 's');

  const uint8_t ring = 0xFF;
  ASSERT_TRUE(dev->Write(platform::kCardDoorbell, {&ring, 1}));
  EXPECT_TRUE(serving.WaitRings(1));
  card.RaiseInterrupt();
  EXPECT_EQ(dev->WaitForInterrupt(10000), Wait::Interrupt);
  EXPECT_EQ(dev->WaitForInterrupt(0), Wait::TimedOut);

  // One host per card; a second card cannot serve the same number.
  CardOpenResult second;
  EXPECT_FALSE(platform::OpenSocketCard(card.Path(), second));
  EXPECT_EQ(second, CardOpenResult::Busy);
  platform::SharedMemoryCard twin;
  EXPECT_FALSE(twin.Create(n));
  dev->Close();
  auto again = platform::OpenSocketCard(card.Path(), second);
  EXPECT_EQ(second, CardOpenResult::Ok);
}

TEST(SharedMemoryCard, ItsSocketGoesWithTheCard) {
  const uint32_t n = UniqueCard();
  std::string path;
  {
    platform::SharedMemoryCard card;
    ASSERT_TRUE(card.Create(n));
    path = card.Path();
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  CardOpenResult r;
  EXPECT_FALSE(platform::OpenSocketCard(path, r));
  EXPECT_EQ(r, CardOpenResult::Missing);
}

TEST(SharedMemoryCard, ClosedHostEndsItsWaitAndFailsAfterwards) {
  const uint32_t n = UniqueCard();
  platform::SharedMemoryCard card;
  ASSERT_TRUE(card.Create(n));
  Serving serving(card);
  CardOpenResult r;
  auto dev = platform::OpenSocketCard(card.Path(), r);
  ASSERT_TRUE(dev);
  auto waiting = std::async(std::launch::async, [&] { return dev->WaitForInterrupt(platform::kInfinite); });
  dev->Close();
  EXPECT_EQ(waiting.get(), Wait::Failed);
  uint8_t b = 0;
  EXPECT_FALSE(dev->Read(0, {&b, 1}));
}

// A card that goes, whichever the back end: the host learns it by a look
// (Gone) or by its wait, which ends at once; from then on every wait ends with
// Gone at once and reads and writes fail, while the card's memory may still be
// there.  The in-process card must behave as the simulated card's socket.
class GoingCard {
 public:
  virtual ~GoingCard() = default;
  virtual bool Ready() const { return true; }
  virtual CardDevice& Host() = 0;
  virtual void Raise() = 0;
  virtual void Go() = 0;
};

class GoingMemoryCard final : public GoingCard {
 public:
  CardDevice& Host() override { return *dev_; }
  void Raise() override { card_->RaiseInterrupt(); }
  void Go() override { card_->Vanish(); }

 private:
  std::shared_ptr<platform::MemoryCard> card_ = platform::MemoryCard::Create();
  std::unique_ptr<CardDevice> dev_ = card_->OpenHost();
};

// The simulated card at its socket; its program ends (the card and its
// connections go) or its side hangs up on the host.
class GoingSocketCard final : public GoingCard {
 public:
  explicit GoingSocketCard(bool programEnds) : programEnds_(programEnds) {
    card_ = std::make_unique<platform::SharedMemoryCard>();
    if (!card_->Create(UniqueCard())) return;
    serving_ = std::make_unique<Serving>(*card_);
    CardOpenResult r;
    dev_ = platform::OpenSocketCard(card_->Path(), r);
  }
  bool Ready() const override { return dev_ != nullptr; }
  CardDevice& Host() override { return *dev_; }
  void Raise() override { card_->RaiseInterrupt(); }
  void Go() override {
    if (!programEnds_) return card_->HangUp();
    serving_.reset();
    card_.reset();
  }
  platform::SharedMemoryCard* Card() { return card_.get(); }

 private:
  bool programEnds_;
  std::unique_ptr<platform::SharedMemoryCard> card_;
  std::unique_ptr<Serving> serving_;
  std::unique_ptr<CardDevice> dev_;
};

TEST(CardGone, EndsTheWaitAtOnceAndEveryCallAfterwards) {
  struct Row {
    const char* what;
    std::function<std::unique_ptr<GoingCard>()> make;
  } rows[] = {
      {"in-process memory", [] { return std::make_unique<GoingMemoryCard>(); }},
      {"simulated card, its program ends", [] { return std::make_unique<GoingSocketCard>(true); }},
      {"simulated card, its side hangs up", [] { return std::make_unique<GoingSocketCard>(false); }},
  };
  // The bound of every wait here: a wait that does not end at once ends
  // with TimedOut after it, and the test fails.
  constexpr uint32_t kBound = 20000;
  enum class When { WaitRuns, NobodyWaits, InterruptKept };
  const std::pair<When, const char*> whens[] = {{When::WaitRuns, "while a wait runs"},
                                                {When::NobodyWaits, "while nobody waits"},
                                                // Raised just before: not an answer of a card that has gone.
                                                {When::InterruptKept, "after it raised an interrupt"}};
  for (const Row& r : rows) {
    for (const auto& [when, whenText] : whens) {
      SCOPED_TRACE(std::string(r.what) + ", " + whenText);
      auto card = r.make();
      ASSERT_TRUE(card->Ready());
      CardDevice& dev = card->Host();
      EXPECT_FALSE(dev.Gone());
      EXPECT_EQ(dev.WaitForInterrupt(0), Wait::TimedOut);
      if (when == When::WaitRuns) {
        auto wait = std::async(std::launch::async, [&] { return dev.WaitForInterrupt(kBound); });
        card->Go();
        EXPECT_EQ(wait.get(), Wait::Gone);
      } else {
        if (when == When::InterruptKept) card->Raise();
        card->Go();
      }
      EXPECT_TRUE(dev.Gone());
      EXPECT_EQ(dev.WaitForInterrupt(kBound), Wait::Gone);
      uint8_t b = 0;
      EXPECT_FALSE(dev.Read(0, {&b, 1}));
      EXPECT_FALSE(dev.Write(0, {&b, 1}));
      // Still gone after a wake-up; the host's own close fails what follows.
      dev.Wake();
      EXPECT_EQ(dev.WaitForInterrupt(kBound), Wait::Gone);
      dev.Close();
      EXPECT_EQ(dev.WaitForInterrupt(0), Wait::Failed);
    }
  }
}

// A card whose side hung up on one host serves the next.
TEST(SharedMemoryCard, HostThatWasHungUpOnLetsTheNextHostIn) {
  GoingSocketCard card(false);
  ASSERT_TRUE(card.Ready());
  card.Go();
  EXPECT_TRUE(card.Host().Gone());
  CardOpenResult r;
  auto next = platform::OpenSocketCard(card.Card()->Path(), r);
  ASSERT_EQ(r, CardOpenResult::Ok);
  EXPECT_FALSE(next->Gone());
  card.Card()->RaiseInterrupt();
  EXPECT_EQ(next->WaitForInterrupt(20000), Wait::Interrupt);
}

// What a card's side hands over is mapped only when it is this user's and
// sealed against shrinking; then the side cannot shrink it under the host.
struct PeerRow {
  const char* what;
  testsupport::RogueCard::Options options;
  CardOpenResult result;
};

void CheckPeer(const PeerRow& row) {
  SCOPED_TRACE(row.what);
  testsupport::TempDir dir;
  // Another user's card must be able to make its socket there.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::string path = (dir / "card").string();
  testsupport::RogueCard rogue(path, row.options);
  ASSERT_TRUE(rogue.Ready());
  CardOpenResult r;
  auto dev = platform::OpenSocketCard(path, r);
  EXPECT_EQ(r, row.result);
  EXPECT_EQ(dev != nullptr, row.result == CardOpenResult::Ok);
  if (!dev) return;
  EXPECT_FALSE(rogue.TryShrink());
  // The whole mailbox is still there.
  std::vector<uint8_t> all(platform::kCardMemorySize);
  EXPECT_TRUE(dev->Read(0, all));
  EXPECT_TRUE(dev->Write(0, all));
}

TEST(SharedMemoryCard, OnlyThisUsersSealedMemoryIsMapped) {
  const PeerRow rows[] = {
      {"sealed", {true, false}, CardOpenResult::Ok},
      {"not sealed: it could shrink", {false, false}, CardOpenResult::Unsealed},
  };
  for (const PeerRow& r : rows) CheckPeer(r);
}

TEST(SharedMemoryCard, AnotherUsersCardIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a card as another user";
  const PeerRow rows[] = {
      {"another user's sealed card", {true, true}, CardOpenResult::NotOwn},
      {"another user's card that could shrink", {false, true}, CardOpenResult::NotOwn},
  };
  for (const PeerRow& r : rows) CheckPeer(r);
}

// A character device of this test alone (a pseudo-terminal's other side),
// standing in for the driver's device node.
struct OwnCharDevice {
  OwnCharDevice() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) path = ::ptsname(master);
  }
  ~OwnCharDevice() {
    if (master >= 0) ::close(master);
  }
  int master = -1;
  std::string path;
};

// A real driver's device through a recording stand-in for its requests.
TEST(CharCardDevice, RequestsCarryTheirRecordAndTheWaitItsTimeOut) {
  OwnCharDevice node;
  ASSERT_FALSE(node.path.empty());
  struct Sent {
    unsigned long code;
    uint32_t index, timeout, byteCount;
  };
  std::vector<Sent> sent;
  int waitResult = 0;
  auto request = [&](int, unsigned long code, platform::CardDeviceBuffer& buf) {
    sent.push_back({code, buf.index, buf.timeout, buf.byteCount});
    if (code == platform::kCardRequestRead) buf.data[0] = 0x42;
    if (code == platform::kCardRequestWaitInterrupt && waitResult != 0) {
      errno = waitResult;
      return -1;
    }
    return 0;
  };
  CardOpenResult r;
  auto dev = platform::OpenCharCardDevice(node.path, r, request);
  ASSERT_EQ(r, CardOpenResult::Ok);
  uint8_t b = 0;
  ASSERT_TRUE(dev->Read(64, {&b, 1}));
  EXPECT_EQ(b, 0x42);
  ASSERT_TRUE(dev->Write(33, Bytes("ab")));
  EXPECT_EQ(dev->WaitForInterrupt(50), Wait::Interrupt);
  waitResult = ETIMEDOUT;
  EXPECT_EQ(dev->WaitForInterrupt(700), Wait::TimedOut);
  // A wake-up that came first ends the next wait unsent.
  dev->Wake();
  EXPECT_EQ(dev->WaitForInterrupt(10), Wait::Woken);
  EXPECT_FALSE(dev->Gone());
  ASSERT_EQ(sent.size(), 4u);
  const std::pair<unsigned long, uint32_t> want[] = {{platform::kCardRequestRead, 0},
                                                     {platform::kCardRequestWrite, 0},
                                                     {platform::kCardRequestWaitInterrupt, 50},
                                                     {platform::kCardRequestWaitInterrupt, 700}};
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].code, want[i].first) << i;
    EXPECT_EQ(sent[i].timeout, want[i].second) << i;
  }
  EXPECT_EQ(sent[0].index, 64u);
  EXPECT_EQ(sent[0].byteCount, 1u);
  EXPECT_EQ(sent[1].index, 33u);
  EXPECT_EQ(sent[1].byteCount, 2u);
}

// The driver tells that its card has gone by failing: a wait that fails for
// any reason but its time-out, or any request that finds no device.  From
// then on nothing more goes to the driver.
TEST(CharCardDevice, DriverThatLostItsCardMakesItGone) {
  OwnCharDevice node;
  ASSERT_FALSE(node.path.empty());
  struct Row {
    const char* what;
    unsigned long failing;  // the request that fails
    int error;
    bool gone;
  } rows[] = {
      {"the wait finds no device", platform::kCardRequestWaitInterrupt, ENODEV, true},
      {"the wait fails otherwise", platform::kCardRequestWaitInterrupt, EIO, true},
      {"a read finds no device", platform::kCardRequestRead, ENODEV, true},
      {"a write finds no device", platform::kCardRequestWrite, ENXIO, true},
      {"a read fails otherwise", platform::kCardRequestRead, EIO, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int requests = 0;
    auto request = [&](int, unsigned long code, platform::CardDeviceBuffer&) {
      ++requests;
      if (code != r.failing) return 0;
      errno = r.error;
      return -1;
    };
    CardOpenResult res;
    auto dev = platform::OpenCharCardDevice(node.path, res, request);
    ASSERT_EQ(res, CardOpenResult::Ok);
    EXPECT_FALSE(dev->Gone());
    uint8_t b = 0;
    if (r.failing == platform::kCardRequestWaitInterrupt) {
      EXPECT_EQ(dev->WaitForInterrupt(10), r.gone ? Wait::Gone : Wait::Failed);
    } else if (r.failing == platform::kCardRequestRead) {
      EXPECT_FALSE(dev->Read(0, {&b, 1}));
    } else {
      EXPECT_FALSE(dev->Write(0, {&b, 1}));
    }
    EXPECT_EQ(dev->Gone(), r.gone);
    if (!r.gone) continue;
    const int before = requests;
    EXPECT_EQ(dev->WaitForInterrupt(10000), Wait::Gone);
    EXPECT_FALSE(dev->Read(0, {&b, 1}));
    EXPECT_FALSE(dev->Write(0, {&b, 1}));
    EXPECT_EQ(requests, before);
  }
}

TEST(CharCardDevice, TheDeviceIsTheCardsLock) {
  OwnCharDevice node;
  ASSERT_FALSE(node.path.empty());
  CardOpenResult r;
  auto first = platform::OpenCharCardDevice(node.path, r);
  ASSERT_EQ(r, CardOpenResult::Ok);
  EXPECT_FALSE(platform::OpenCharCardDevice(node.path, r));
  EXPECT_EQ(r, CardOpenResult::Locked);
  first.reset();
  EXPECT_TRUE(platform::OpenCharCardDevice(node.path, r));
}

TEST(CharCardDevice, RefusesWhatIsNoDevice) {
  testsupport::TempDir dir;
  CardOpenResult r;
  EXPECT_FALSE(platform::OpenCharCardDevice((dir / "none").string(), r));
  EXPECT_EQ(r, CardOpenResult::Missing);
  EXPECT_FALSE(platform::OpenCharCardDevice(dir.Write("file", "x").string(), r));
  EXPECT_EQ(r, CardOpenResult::Failed);
}

TEST(CardLock, OneHolderAtATimeFreedWithItsHolder) {
  const std::string name = "ZelvoPci" + std::to_string(UniqueCard());
  platform::CardLock a, b;
  ASSERT_TRUE(a.TryAcquire(name));
  EXPECT_TRUE(a.TryAcquire(name));  // the holder again
  EXPECT_FALSE(b.TryAcquire(name));
  EXPECT_EQ(errno, EWOULDBLOCK);
  // Names differ by case: the two card interfaces' locks are two.
  platform::CardLock other;
  std::string upper = name;
  upper.replace(5, 3, "PCI");
  EXPECT_TRUE(other.TryAcquire(upper));
  a.Release();
  EXPECT_TRUE(b.TryAcquire(name));
  {
    platform::CardLock scoped;
    EXPECT_FALSE(scoped.TryAcquire(name));
  }
  EXPECT_FALSE(platform::CardLock().TryAcquire(""));
  EXPECT_FALSE(platform::CardLock().TryAcquire("../ZelvoPci0"));
}

}  // namespace
