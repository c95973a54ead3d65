// The PCI card's interface after an exchange that ended before the card
// answered (a query aborted or timed out, a waited move aborted), on a card
// that answers late: the next exchange writes its line at once instead of
// waiting for what the card still owes (after a time-out, once the card has
// been quiet a moment), and gets its own answer (or an error), never the
// owed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/if_PCI64t.h"
#include "support/PciCard.h"

namespace pciearlyend {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait on the card; far beyond what any step needs.
constexpr std::chrono::milliseconds kBound{20000};
// The read time-out of an exchange that is aborted: an owed reply waited for
// as long as that would be seen at once.
constexpr uint32_t kAbortedReadMs = 60000;
// The read time-out of an exchange that runs out of time: long enough that
// waiting for its owed reply stands out beside kPromptMs.
constexpr uint32_t kTimedOutReadMs = 6000;
// How soon the next exchange's line reaches the card: it goes out at once,
// so this bound holds on a loaded machine, and it is well under
// kTimedOutReadMs.
constexpr std::chrono::milliseconds kPromptMs{3000};
// The next exchange's own read time-out: beyond the time until the card lets
// its replies go.
constexpr uint32_t kNextReadMs = 15000;

// The card's replies; what ends early and what comes next tell theirs apart.
const char* const kVersion = "Vers:ZP4 1.20\r";
const char* const kDetails = "515\r";
const char* const kStatus = "@@@-\r";         // four status letters, no "."
const char* const kEarlyMoveEnd = "@@-@.\r";  // the end line of the move that ended early
const char* const kNextMoveEnd = "@@@@.\r";   // the end line of the next move

class LateCard {
 public:
  LateCard() {
    card_.Reply("?det", kDetails);
    card_.Reply("?statusaxis", kStatus);
    card_.Reply("!moa 100", kEarlyMoveEnd);
    card_.Reply("!moa 5", kNextMoveEnd);
    card_.Start();
    iface_ = std::make_unique<TIFACE_PCI64T>(nullptr, card_.Opener());
    iface_->Init("", testsupport::UniqueCardNumber());
    card_.Firmware().TakeCommands();  // the greeting's
  }
  ~LateCard() { iface_.reset(); }

  TPciMailboxIface& Iface() { return *iface_; }
  testsupport::MemoryPciCard& Card() { return card_; }

  // Waits until the card has taken a command (with its CR) since the last
  // look; false after the bound.
  bool Took(const std::string& command, std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    for (;;) {
      for (const std::string& c : card_.Firmware().TakeCommands()) taken_.push_back(c);
      auto it = std::find(taken_.begin(), taken_.end(), command);
      if (it != taken_.end()) {
        taken_.erase(taken_.begin(), it + 1);
        return true;
      }
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  testsupport::MemoryPciCard card_;
  std::unique_ptr<TIFACE_PCI64T> iface_;
  std::vector<std::string> taken_;
};

// What ends before the card answers.
struct EarlyEnd {
  const char* what;
  const char* command;  // its line (with CR)
  bool move;
  bool abort;  // else its read time-out ends it
};
const EarlyEnd kEarlyEnds[] = {
    {"a query aborted", "?ver\r", false, true},
    {"a query timed out", "?ver\r", false, false},
    {"a waited move aborted", "!moa 100\r", true, true},
};

// The exchange that follows: its line, how it reads, and its own answer.
struct Next {
  const char* what;
  const char* command;
  std::function<std::string(TPciMailboxIface&)> read;
  const char* answer;
};
std::string ReadMoveEnd(TPciMailboxIface& i) {
  std::string s;
  i.WaitForPosCmd(s);
  // An earlier move ended as this one's line went out, so the line may be
  // its: as the command set does, the axes tell whether this move has ended.
  while (i.PosLineInDoubt()) {
    std::string letters;
    try {
      i.WriteString("?statusaxis\r", false);
      i.ReadReply(letters, TReplyKind::StatusAnswer);
    } catch (...) {
      std::string ignored;
      i.EndPosWait(ignored, false);
      throw;
    }
    if (letters.find('M') == std::string::npos) {
      i.EndPosWait(s, true);
      break;
    }
    i.WaitForPosCmd(s);
  }
  return s;
}

const Next kNexts[] = {
    {"a query", "?det\r",
     [](TPciMailboxIface& i) {
       std::string s;
       i.ReadString(s);
       return s;
     },
     kDetails},
    {"a status query", "?statusaxis\r",
     [](TPciMailboxIface& i) {
       std::string s;
       i.ReadReply(s, TReplyKind::StatusAnswer);
       return s;
     },
     kStatus},
    {"a waited move", "!moa 5\r", ReadMoveEnd, kNextMoveEnd},
};

// Runs one exchange; its reply, or "error <class>" when it raised.
std::string Exchange(TPciMailboxIface& iface, const char* command, bool move,
                     const std::function<std::string(TPciMailboxIface&)>& read) {
  try {
    if (move) iface.InitWaitPosCmd();
    iface.WriteString(command, move);
    return read(iface);
  } catch (const EAbort&) {
    return "error EAbort";
  } catch (const EReadIFACE&) {
    return "error EReadIFACE";
  }
}

std::string ReadAnswer(TPciMailboxIface& i) {
  std::string s;
  i.ReadString(s);
  return s;
}

TEST(PciEarlyEnd, TheNextExchangeGoesOutAtOnceAndGetsItsOwnAnswer) {
  for (const EarlyEnd& early : kEarlyEnds) {
    for (const Next& next : kNexts) {
      SCOPED_TRACE(std::string(early.what) + ", then " + next.what);
      LateCard card;
      TPciMailboxIface& iface = card.Iface();
      card.Card().HoldReplies();

      // The exchange that ends before its reply.
      iface.ReadWaitTimeRS232 = early.abort ? kAbortedReadMs : kTimedOutReadMs;
      auto ended = std::async(std::launch::async, [&] {
        return Exchange(iface, early.command, early.move, early.move ? ReadMoveEnd : ReadAnswer);
      });
      ASSERT_TRUE(card.Took(early.command, kBound));
      if (early.abort) iface.SetAbortFlag(true);
      ASSERT_EQ(ended.wait_for(kBound + std::chrono::milliseconds(kTimedOutReadMs)), std::future_status::ready);
      ASSERT_EQ(ended.get(), early.abort ? "error EAbort" : "error EReadIFACE");

      // The next exchange, while the card still owes the first reply.
      iface.ReadWaitTimeRS232 = kNextReadMs;
      const auto start = Clock::now();
      auto nextCall = std::async(std::launch::async,
                                 [&] { return Exchange(iface, next.command, next.command[0] == '!', next.read); });
      // A reply that timed out may never come, so the next line waits for a
      // quiet card first: the late reply comes meanwhile.  An aborted one
      // surely comes: the next line goes out at once, and the card answers
      // then, in order: what it owed, then the next exchange's own.
      if (!early.abort) card.Card().LetGo();
      const bool prompt = card.Took(next.command, kPromptMs);
      EXPECT_TRUE(prompt) << "the line waited for what the card owed";
      card.Card().LetGo();
      ASSERT_EQ(nextCall.wait_for(kBound + std::chrono::milliseconds(kNextReadMs)), std::future_status::ready);
      const std::string got = nextCall.get();
      EXPECT_TRUE(got == next.answer || got.rfind("error", 0) == 0)
          << "got \"" << got << "\", its own answer is \"" << next.answer << "\"";
      EXPECT_LT(Clock::now() - start, kBound);

      // And the card is in step again.
      iface.ReadWaitTimeRS232 = 10000;
      EXPECT_EQ(Exchange(iface, "?ver\r", false, ReadAnswer), kVersion);
    }
  }
}

// A waited move whose line went out while the card still owed an aborted
// move's end line, once it has taken that line (in doubt).  The card answers
// at once from now on; "!moa 5" gets no reply of its own unless sent.
void StartMoveInDoubt(LateCard& card) {
  TPciMailboxIface& iface = card.Iface();
  card.Card().Reply("!moa 5", "");
  card.Card().HoldReplies();
  iface.ReadWaitTimeRS232 = kAbortedReadMs;
  auto ended = std::async(std::launch::async, [&] { return Exchange(iface, "!moa 100\r", true, ReadMoveEnd); });
  ASSERT_TRUE(card.Took("!moa 100\r", kBound));
  iface.SetAbortFlag(true);
  ASSERT_EQ(ended.wait_for(kBound), std::future_status::ready);
  ASSERT_EQ(ended.get(), "error EAbort");

  iface.ReadWaitTimeRS232 = kNextReadMs;
  iface.InitWaitPosCmd();
  iface.WriteString("!moa 5\r", true);
  ASSERT_TRUE(card.Took("!moa 5\r", kBound));
  card.Card().LetGo();  // the aborted move's end line
  std::string s;
  iface.WaitForPosCmd(s);
  ASSERT_EQ(s, kEarlyMoveEnd);
  ASSERT_TRUE(iface.PosLineInDoubt());
}

// The move's own end line may already wait in the mailbox when the axes'
// query goes out.  Taken there, it is still the move's, not a stale line.
TEST(PciEarlyEnd, AMovesOwnLineTakenAsTheStatusQueryGoesOutEndsIt) {
  LateCard card;
  TPciMailboxIface& iface = card.Iface();
  ASSERT_NO_FATAL_FAILURE(StartMoveInDoubt(card));

  // In the mailbox before the reader looks.
  platform::MemoryCard& mem = card.Card().Memory();
  const std::string own = kNextMoveEnd;
  for (size_t i = 0; i < own.size(); ++i)
    mem.Poke(simcard::kAnswerText + static_cast<uint32_t>(i), static_cast<uint8_t>(own[i]));
  mem.Poke(simcard::kAnswerFlag, 0xFF);
  std::string letters;
  iface.WriteString("?statusaxis\r", false);
  iface.ReadReply(letters, TReplyKind::StatusAnswer);
  EXPECT_EQ(letters, kStatus);
  std::string s;
  iface.EndPosWait(s, true);
  EXPECT_EQ(s, kNextMoveEnd);
}

// The axes' answer (the letters alone) may come before its read begins; it
// is still that read's, not the move's line.
TEST(PciEarlyEnd, TheAxesAnswerBeforeItsReadBeginsIsItsOwn) {
  LateCard card;
  TPciMailboxIface& iface = card.Iface();
  ASSERT_NO_FATAL_FAILURE(StartMoveInDoubt(card));

  iface.WriteString("?statusaxis\r", false);
  // Until the reader has handed the answer on, to the read's queue or to the
  // move's wait.
  const auto until = Clock::now() + kBound;
  std::string got;
  while (iface.QueuedLineCount() == 0 && !iface.WaitForAdStr->Take(0, got) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(got, "") << "the move's wait took the axes' answer";
  iface.ReadWaitTimeRS232 = 2000;
  std::string letters;
  EXPECT_NO_THROW(iface.ReadReply(letters, TReplyKind::StatusAnswer));
  EXPECT_EQ(letters, kStatus);
  std::string s = kEarlyMoveEnd;
  iface.EndPosWait(s, true);
  EXPECT_EQ(s, kEarlyMoveEnd);  // no newer line came
}

}  // namespace
}  // namespace pciearlyend
