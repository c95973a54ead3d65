// What both PCI card interfaces share, run over each of them: the card
// driver's interface on the simulated card's firmware in memory, and the
// driver kit's interface on the tests' fake kit.  Lines the card sends while
// nobody waits for them never answer a later query.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "interfaces/DrvX_Dyn.h"
#include "interfaces/if_PCI64t.h"
#include "interfaces/if_PCIt.h"
#include "platform/DynLib.h"
#include "platform/PacketSocket.h"
#include "support/PciCard.h"
#include "support/RogueCard.h"

namespace {

// A started interface and the card behind it.
class CardUnderTest {
 public:
  virtual ~CardUnderTest() = default;
  virtual TPciMailboxIface& Iface() = 0;
  // The reply lines (each with its CR) to an exact command (without its CR).
  virtual void Reply(const std::string& command, const std::string& lines) = 0;
  // A line the card sends unasked.
  virtual void Send(const std::string& line) = 0;
  // Waits until every line the card has to send has left its queue for the
  // mailbox; false after the bound.
  virtual bool Settle() = 0;
};

class MemoryCardUnderTest final : public CardUnderTest {
 public:
  explicit MemoryCardUnderTest(uint32_t number = testsupport::UniqueCardNumber()) {
    card_.Start();
    iface_ = std::make_unique<TIFACE_PCI64T>(nullptr, card_.Opener());
    iface_->Init("", number);
  }
  ~MemoryCardUnderTest() override { iface_.reset(); }
  TPciMailboxIface& Iface() override { return *iface_; }
  void Reply(const std::string& command, const std::string& lines) override { card_.Reply(command, lines); }
  void Send(const std::string& line) override { card_.Firmware().Send(line); }
  bool Settle() override { return card_.Firmware().Sync(); }

 private:
  testsupport::MemoryPciCard card_;
  std::unique_ptr<TIFACE_PCI64T> iface_;
};

class KitCardUnderTest final : public CardUnderTest {
 public:
  explicit KitCardUnderTest(uint32_t number = testsupport::UniqueCardNumber()) : fake_(drvx::kKitFileName) {
    bound_ = drvx::BindDriverKit() && fake_.IsOpen();
    if (!bound_) return;
    fake_.Function<void (*)(int, int, const char*)>("FakeKit_Reset")(1, 1, "");
    iface_ = std::make_unique<TIFACE_PCIT>(nullptr);
    iface_->Init("", number);
  }
  ~KitCardUnderTest() override {
    iface_.reset();
    drvx::UnbindDriverKit();
  }
  bool Bound() const { return bound_; }
  TPciMailboxIface& Iface() override { return *iface_; }
  void Reply(const std::string& command, const std::string& lines) override {
    fake_.Function<void (*)(const char*, const char*)>("FakeKit_Reply")(command.c_str(), lines.c_str());
  }
  void Send(const std::string& line) override {
    fake_.Function<void (*)(const char*)>("FakeKit_Send")(line.c_str());
  }
  bool Settle() override {
    auto pending = fake_.Function<int (*)()>("FakeKit_Pending");
    // The fake card serves every half millisecond; ten seconds is generous.
    for (int i = 0; i < 10000; ++i) {
      if (pending() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  platform::DynLib fake_;
  bool bound_ = false;
  std::unique_ptr<TIFACE_PCIT> iface_;
};

enum class Kind { MemoryCard, DriverKit };

struct BothCards : ::testing::TestWithParam<Kind> {
  void SetUp() override {
    if (GetParam() == Kind::MemoryCard) {
      card = std::make_unique<MemoryCardUnderTest>();
    } else {
      auto kit = std::make_unique<KitCardUnderTest>();
      ASSERT_TRUE(kit->Bound()) << "the fake kit is not on the library search path";
      card = std::move(kit);
    }
    card->Reply("?det", "515\r");
    card->Iface().ReadWaitTimeRS232 = 10000;
  }
  void TearDown() override { card.reset(); }

  std::string Query(const std::string& line) {
    card->Iface().WriteString(line, false);
    std::string s;
    card->Iface().ReadString(s);
    return s;
  }

  std::unique_ptr<CardUnderTest> card;
};

TEST_P(BothCards, LinesNobodyWaitsForNeverAnswerTheNextQueries) {
  struct Row {
    const char* what;
    std::function<void(BothCards&)> before;
  } rows[] = {
      {"an unasked line", [](BothCards& t) { t.card->Send("stray\r"); }},
      // The card hands out the second only once the first is taken.
      {"two unasked lines",
       [](BothCards& t) {
         t.card->Send("stray 1\r");
         t.card->Send("stray 2\r");
       }},
      {"the second line of a two-line answer",
       [](BothCards& t) {
         t.card->Reply("?two", "first\rsecond\r");
         EXPECT_EQ(t.Query("?two\r"), "first\r");
       }},
      {"the status line of an aborted move, after the next query",
       [](BothCards& t) {
         TPciMailboxIface& i = t.card->Iface();
         i.InitWaitPosCmd();
         i.WriteString("!moa 100\r", true);
         auto waiting = std::async(std::launch::async, [&i] {
           std::string s;
           i.WaitForPosCmd(s);
         });
         i.SetAbortFlag(true);
         EXPECT_THROW(waiting.get(), EAbort);
         EXPECT_EQ(t.Query("?det\r"), "515\r");
         t.card->Send("@@@@.\r");
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.before(*this);
    ASSERT_TRUE(card->Settle());
    EXPECT_EQ(Query("?ver\r"), "Vers:ZP4 1.20\r");
    EXPECT_EQ(Query("?det\r"), "515\r");
    EXPECT_EQ(Query("?ver\r"), "Vers:ZP4 1.20\r");
  }
}

TEST_P(BothCards, AnswerThatComesBeforeItsReadBeginsIsKept) {
  card->Reply("?pos", "1 2\r");
  card->Iface().WriteString("?pos\r", false);
  ASSERT_TRUE(card->Settle());
  // The reader takes it from the mailbox while no read waits yet.
  bool taken = false;
  for (int i = 0; i < 10000 && !taken; ++i) {
    taken = card->Iface().GetDPRAM(pcimailbox::kAnswerFlag) != 0xFF;
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(taken);
  std::string s;
  card->Iface().ReadString(s);
  EXPECT_EQ(s, "1 2\r");
}

// A card that answers late: an exchange that ended before its line came (an
// abort, a time-out) leaves the card owing it, and the next query's answer
// is its own all the same.
TEST(PciCardLateLines, EveryLaterQueryGetsItsOwnAnswer) {
  struct Row {
    const char* what;
    bool move;   // a move's wait ends early; else a query's read
    bool abort;  // ended by an abort; else by its time-out
  } rows[] = {
      {"an abort, and a late answer", false, true},
      {"a time-out, and a late answer", false, false},
      {"an aborted move, and its status line", true, true},
      {"a timed-out move, and its status line", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::MemoryPciCard card;
    card.Reply("?det", "515\r");
    card.Start();
    TIFACE_PCI64T iface(nullptr, card.Opener());
    iface.Init("", testsupport::UniqueCardNumber());
    auto query = [&](const std::string& line) {
      iface.WriteString(line, false);
      iface.ReadWaitTimeRS232 = 10000;
      std::string s;
      iface.ReadString(s);
      return s;
    };
    card.HoldReplies();
    std::string s;
    if (row.move) {
      iface.InitWaitPosCmd();
      iface.WriteString("!moa 100\r", true);
    } else {
      iface.WriteString("?ver\r", false);
    }
    auto end = [&] {
      if (row.move) iface.WaitForPosCmd(s);
      else iface.ReadString(s);
    };
    iface.ReadWaitTimeRS232 = row.abort ? 10000 : 100;
    if (row.abort) {
      auto waiting = std::async(std::launch::async, end);
      iface.SetAbortFlag(true);
      EXPECT_THROW(waiting.get(), EAbort);
    } else {
      EXPECT_THROW(end(), EReadIFACE);
    }
    // The next query goes out; what the card still owes comes before its
    // answer.
    auto next = std::async(std::launch::async, [&] { return query("?det\r"); });
    if (row.move) {
      std::vector<std::string> taken;
      for (int i = 0; i < 10000 && std::find(taken.begin(), taken.end(), "?det\r") == taken.end(); ++i) {
        for (const std::string& c : card.Firmware().TakeCommands()) taken.push_back(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      card.Firmware().Send("@@@@.\r");
    }
    card.LetGo();
    EXPECT_EQ(next.get(), "515\r");
    card.LetGo();
    EXPECT_EQ(query("?ver\r"), "Vers:ZP4 1.20\r");
  }
}

// Whatever another user holds under a card's name, the card stays this
// host's: neither the names any user could once bind nor the lock files in
// this user's private folder are within its reach.
TEST(CardLockOfAnotherUser, DoesNotBlockTheCard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  const uint32_t n = testsupport::UniqueCardNumber();
  const std::string folder = platform::PrivateRuntimeFolder(true);
  ASSERT_FALSE(folder.empty());
  struct Held {
    std::string abstractName;  // the name the lock once was
    std::string lockFile;
  };
  std::vector<Held> held;
  for (const std::string& name : {"ZelvoPci" + std::to_string(n), "ZelvoPCI" + std::to_string(n)})
    held.push_back({"Zelvo4.CardLock/" + name, folder + "/" + name + ".lock"});
  int ready[2], done[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls here: the parent may have other threads.
    ::close(ready[0]);
    ::close(done[1]);  // the parent's close ends the child
    const uid_t other = testsupport::kOtherUser;
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, other, other, other) != 0 ||
        ::syscall(SYS_setresuid, other, other, other) != 0)
      ::_exit(10);
    for (const Held& h : held) {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path + 1, h.abstractName.data(), h.abstractName.size());
      const int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
      if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr),
                          static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + h.abstractName.size())) != 0)
        ::_exit(11);
      const int f = ::open(h.lockFile.c_str(), O_RDWR | O_CREAT, 0600);
      if (f >= 0) ::flock(f, LOCK_EX | LOCK_NB);
    }
    (void)!::write(ready[1], "r", 1);
    char c;
    (void)!::read(done[0], &c, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char c = 0;
  pollfd p{ready[0], POLLIN, 0};
  const bool holding = ::poll(&p, 1, 30000) == 1 && ::read(ready[0], &c, 1) == 1;
  if (holding) {
    MemoryCardUnderTest card(n);
    EXPECT_EQ(card.Iface().FCardIndex, static_cast<int32_t>(n));
    KitCardUnderTest kit(n);
    EXPECT_TRUE(kit.Bound());
  }
  ::close(done[1]);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(holding) << "the other user's program could not start";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

INSTANTIATE_TEST_SUITE_P(CardInterfaces, BothCards, ::testing::Values(Kind::MemoryCard, Kind::DriverKit),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::MemoryCard ? std::string("CardDriver")
                                                                 : std::string("DriverKit");
                         });

}  // namespace
