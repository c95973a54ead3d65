#include "platform/CardDevice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "platform/CardLock.h"
#include "platform/Event.h"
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

TEST(SharedMemoryCard, HostAndCardShareTheMailboxDoorbellAndInterrupt) {
  const uint32_t n = UniqueCard();
  platform::SharedMemoryCard card;
  ASSERT_TRUE(card.Create(n)) << errno;
  EXPECT_EQ(card.Path(), "/dev/shm/ZelvoPci" + std::to_string(n));
  struct stat st {};
  ASSERT_EQ(::stat(card.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the own user's only

  CardOpenResult r;
  auto dev = platform::OpenSharedMemoryCard(n, r);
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
  EXPECT_TRUE(card.WaitDoorbell(10000));
  card.RaiseInterrupt();
  EXPECT_EQ(dev->WaitForInterrupt(10000), Wait::Interrupt);
  EXPECT_EQ(dev->WaitForInterrupt(0), Wait::TimedOut);

  // One host per card; a second card cannot serve the same number.
  CardOpenResult second;
  EXPECT_FALSE(platform::OpenSharedMemoryCard(n, second));
  EXPECT_EQ(second, CardOpenResult::Busy);
  platform::SharedMemoryCard twin;
  EXPECT_FALSE(twin.Create(n));
  dev->Close();
  auto again = platform::OpenSharedMemoryCard(n, second);
  EXPECT_EQ(second, CardOpenResult::Ok);
}

TEST(SharedMemoryCard, ItsFileGoesWithTheCard) {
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
  EXPECT_FALSE(platform::OpenSharedMemoryCard(n, r));
  EXPECT_EQ(r, CardOpenResult::Missing);
}

TEST(SharedMemoryCard, ClosedHostEndsItsWaitAndFailsAfterwards) {
  const uint32_t n = UniqueCard();
  platform::SharedMemoryCard card;
  ASSERT_TRUE(card.Create(n));
  CardOpenResult r;
  auto dev = platform::OpenSharedMemoryCard(n, r);
  ASSERT_TRUE(dev);
  auto waiting = std::async(std::launch::async, [&] { return dev->WaitForInterrupt(platform::kInfinite); });
  dev->Close();
  EXPECT_EQ(waiting.get(), Wait::Failed);
  uint8_t b = 0;
  EXPECT_FALSE(dev->Read(0, {&b, 1}));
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
  EXPECT_EQ(errno, EADDRINUSE);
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
}

}  // namespace
