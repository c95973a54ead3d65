// The PCI card interface of the card driver against the simulated card's
// firmware on in-process memory: the mailbox exchange, the waits and aborts,
// the card's I/O words and the input watch, the start and the card lock.
#include "interfaces/if_PCI64t.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <mutex>

#include "execution/ZVHandlers.h"
#include "interfaces/if_PCIt.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/ExpectRaises.h"
#include "support/PciCard.h"

namespace {

using platform::MemoryCard;
using testsupport::MemoryPciCard;
using testsupport::ProtLog;

using testsupport::ExpectRaises;

TEST(PCIStatusLine, FourStatusLettersFirstAndNoColonForm) {
  struct Row {
    std::string line;
    bool status;
  } rows[] = {{"@@@@.\r", true}, {"-@AC\r", true}, {"DFJST", true}, {"@@@@", false},
              {":MMMM\r", false}, {"@@M@\r", false}, {"", false},      {"12 34\r", false}};
  for (const Row& r : rows) EXPECT_EQ(IsPCIStatusLine(r.line), r.status) << r.line;
}

TEST(PCIFailureTexts, TheCommandThreadTellsTimeOutsAndRefusedCommandsApart) {
  EXPECT_TRUE(ZVIsReadTimeout(EReadIFACE(pci64text::kReadTimeout)));
  EXPECT_TRUE(ZVIsReadTimeout(EReadIFACE(pcittext::kReadTimeout)));
  EXPECT_FALSE(ZVIsReadTimeout(EReadIFACE(pcitext::kReadError)));
  EXPECT_TRUE(ZVIsReadTimeout(EReadIFACE(pci64text::kPosTimeout)));
  EXPECT_FALSE(ZVIsReadTimeout(EReadIFACE(pci64text::kAnalogTimeout)));
  EXPECT_TRUE(ZVIsRefusedLine(EWriteIFACE(pcitext::kWriteTooLong)));
  EXPECT_FALSE(ZVIsRefusedLine(EWriteIFACE(pcitext::kWriteError)));
  EXPECT_FALSE(ZVIsRefusedLine(EReadIFACE(pcitext::kWriteTooLong)));
}

// An interface started on a memory card with the firmware running.
struct Pci64 : ::testing::Test {
  void SetUp() override {
    card.Start();
    iface = std::make_unique<TIFACE_PCI64T>(nullptr, card.Opener());
    iface->Init("", testsupport::UniqueCardNumber());
    iface->SetOnAddProtStr(prot.Callback());
    card.Firmware().TakeCommands();
    card.Memory().TakeHostWrites();
  }
  void TearDown() override { iface.reset(); }

  std::string Query(const std::string& line) {
    iface->WriteString(line, false);
    std::string s;
    iface->ReadString(s);
    return s;
  }

  MemoryPciCard card;
  ProtLog prot;
  std::unique_ptr<TIFACE_PCI64T> iface;
};

TEST_F(Pci64, MailboxExchangeTable) {
  const std::string longReply = "0123456789012345678901234567890123456789\r";
  const std::string withBytes("a\0\x1b\x7f b\r", 7);
  const std::string longest(pcimailbox::kMaxCommandLength - 1, 'x');
  card.Reply("?pos", "1 2 3 4\r");
  card.Reply("?long", longReply);
  card.Reply("?bytes", withBytes);
  card.Reply("?two", "first\rsecond\r");
  card.Reply(longest, "ok\r");
  struct Row {
    std::string command;
    std::vector<std::string> answers;  // what the reads give, in order
    std::string error;                 // or the read's error
  } rows[] = {
      {"?pos\r", {"1 2 3 4\r"}, ""},
      // The answer area holds 33 bytes: a longer answer without its CR is cut.
      {"?long\r", {longReply.substr(0, 33)}, ""},
      {"?bytes\r", {withBytes}, ""},
      // Two answers of one command are both delivered, in order.
      {"?two\r", {"first\r", "second\r"}, ""},
      // The longest command that ends before the doorbell.
      {longest + "\r", {"ok\r"}, ""},
      {"!nothing 1\r", {}, pci64text::kReadTimeout},
  };
  for (const Row& r : rows) {
    iface->ReadWaitTimeRS232 = r.error.empty() ? 10000 : 200;
    iface->WriteString(r.command, false);
    for (const std::string& want : r.answers) {
      std::string got;
      iface->ReadString(got);
      EXPECT_EQ(got, want) << r.command;
    }
    if (!r.error.empty()) {
      std::string got;
      ExpectRaises<EReadIFACE>([&] { iface->ReadString(got); }, r.error);
    }
    // Text and zero in one request, then the flag given back, then the bell.
    const std::string text = r.command + '\0';
    auto writes = card.Memory().TakeHostWrites();
    ASSERT_GE(writes.size(), 3u) << r.command;
    EXPECT_EQ(writes[0], (MemoryCard::HostWrite{33, text})) << r.command;
    EXPECT_EQ(writes[1], (MemoryCard::HostWrite{32, std::string(1, '\0')}));
    EXPECT_EQ(writes[2], (MemoryCard::HostWrite{255, "\xFF"}));
    EXPECT_EQ(card.Firmware().TakeCommands(), std::vector<std::string>{r.command});
  }
  EXPECT_EQ(card.Firmware().ProtocolFaults(), 0);
}

TEST_F(Pci64, CommandLongerThanTheCommandAreaIsRefusedUnsent) {
  const std::string tooLong(pcimailbox::kMaxCommandLength + 1, 'x');
  ExpectRaises<EWriteIFACE>([&] { iface->WriteString(tooLong, false); }, pcitext::kWriteTooLong);
  EXPECT_TRUE(card.Memory().TakeHostWrites().empty());
  EXPECT_TRUE(prot.Take().empty());
}

TEST_F(Pci64, QueryAndAnswerAreReported) {
  card.Reply("?pos", "1 2\r");
  EXPECT_EQ(Query("?pos\r"), "1 2\r");
  EXPECT_EQ(prot.Take(), (std::vector<std::string>{"1 ?pos\r", "0 1 2\r"}));
}

TEST_F(Pci64, AMovesEndLineGoesToTheArmedMoveAndAnswersNoQuery) {
  iface->ReadWaitTimeRS232 = 10000;
  iface->InitWaitPosCmd();
  iface->WriteString("!moa 1\r", true);
  card.Firmware().Send("@@@@.\r");
  std::string s;
  iface->WaitForPosCmd(s);
  EXPECT_EQ(s, "@@@@.\r");
  EXPECT_FALSE(iface->WaitForAdStr->GetFlag());

  // Without an armed move the same line answers no query: the query's own
  // answer does.
  iface->WriteString("?status\r", false);
  card.Firmware().Send("@@@@.\r");
  card.Firmware().Send("OK\r");
  iface->ReadString(s);
  EXPECT_EQ(s, "OK\r");
}

TEST_F(Pci64, AnswerNobodyAskedForWhileAMoveWaitsIsDropped) {
  iface->ReadWaitTimeRS232 = 10000;
  iface->InitWaitPosCmd();
  iface->WriteString("!moa 1\r", true);
  card.Firmware().Send("stray\r");
  card.Firmware().Send("@@@@.\r");
  std::string s;
  iface->WaitForPosCmd(s);
  EXPECT_EQ(s, "@@@@.\r");
  EXPECT_EQ(iface->QueuedLineCount(), 0u);
  card.Reply("?pos", "5\r");
  EXPECT_EQ(Query("?pos\r"), "5\r");
}

TEST_F(Pci64, LateAnswerOfATimedOutQueryIsNotTheNextQuerysAnswer) {
  card.Firmware().SetSilent(true);
  iface->ReadWaitTimeRS232 = 100;
  iface->WriteString("?slow\r", false);
  std::string s;
  EXPECT_THROW(iface->ReadString(s), EReadIFACE);
  EXPECT_TRUE(iface->Passiert);
  // The late answer comes while nobody waits; the next query drops it.
  card.Firmware().SetSilent(false);
  card.Firmware().Send("late\r");
  ASSERT_TRUE(card.Firmware().Sync());
  card.Reply("?pos", "now\r");
  iface->ReadWaitTimeRS232 = 10000;
  EXPECT_EQ(Query("?pos\r"), "now\r");
}

TEST_F(Pci64, AbortWakesAWaitingPositionWait) {
  iface->ReadWaitTimeRS232 = 600000;
  iface->InitWaitPosCmd();
  iface->WriteString("!moa 1\r", true);
  auto waiting = std::async(std::launch::async, [&] {
    std::string s;
    iface->WaitForPosCmd(s);
  });
  // The wait may not have begun yet: the pulse must end it either way.
  iface->SetAbortFlag(true);
  EXPECT_THROW(waiting.get(), EAbort);
}

TEST_F(Pci64, AbortAimedAtNothingDoesNotEndTheNextCommandButAPendingOneDoes) {
  card.Reply("?pos", "1\r");
  iface->ReadWaitTimeRS232 = 10000;
  iface->SetAbortFlag(true);
  EXPECT_EQ(Query("?pos\r"), "1\r");

  iface->SetAbortFlag(false);
  EXPECT_THROW(Query("?pos\r"), EAbort);
  EXPECT_THROW(Query("?pos\r"), EAbort);
  iface->FlushBuffer(0);
  EXPECT_EQ(Query("?pos\r"), "1\r");
}

TEST_F(Pci64, CommandFlagThatNeverComesIsTakenAndNoted) {
  card.Firmware().SetCommandFlagStuck(true);
  card.Memory().Poke(pcimailbox::kCommandFlag, 0);
  iface->WriteString("!x 1\r", false);
  EXPECT_TRUE(iface->Passiert);
  EXPECT_EQ(prot.Take(), (std::vector<std::string>{"1 " + std::string(pci64text::kWriteFlag), "1 !x 1\r"}));
  auto writes = card.Memory().TakeHostWrites();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], (MemoryCard::HostWrite{32, "\xFF"}));
  EXPECT_EQ(writes[1], (MemoryCard::HostWrite{33, std::string("!x 1\r\0", 6)}));
}

TEST_F(Pci64, DigitalOutputsAndInputsAreCardWords) {
  iface->WriteDigitalOutputs(0x0001);
  iface->WriteDigitalOutput(3, true);
  EXPECT_EQ(card.Memory().Peek(2), 0x09);
  EXPECT_EQ(card.Memory().Peek(3), 0x00);
  iface->WriteDigitalOutput(0, false);
  EXPECT_EQ(card.Memory().Peek(2), 0x08);
  EXPECT_THROW(iface->WriteDigitalOutput(16, true), EWrongParaValue);
  card.Firmware().SetDigitalInputs(0x8001);
  ASSERT_TRUE(card.Firmware().Sync());
  EXPECT_EQ(iface->ReadDigitalInputs(), 0x8001);
  EXPECT_EQ(prot.Take(), (std::vector<std::string>{
                             "1 DPRAM digout 1000000000000000", "1 DPRAM digout 1001000000000000",
                             "1 DPRAM digout 0001000000000000", "0 DPRAM digin 1000000000000001"}));
}

TEST_F(Pci64, AnalogValuesAfterTheCardsHandshake) {
  card.Firmware().SetAnalogInput(10, 1234);
  card.Firmware().SetAnalogInput(4, 40);  // the pt100 value
  card.Firmware().SetAnalogInput(5, 50);
  card.Firmware().SetAnalogInput(6, 60);
  card.Memory().Poke(pcimailbox::kAnalogReady, 0);  // the card refreshes them
  card.Memory().TakeHostWrites();
  EXPECT_EQ(iface->ReadAnalogInput(10), 1234);
  // The values are given back to the card.
  EXPECT_EQ(card.Memory().TakeHostWrites(), (std::vector<MemoryCard::HostWrite>{{4, std::string(1, '\0')}}));
  uint16_t pt100 = 0, mv = 0, v24 = 0;
  iface->ReadInputs2(pt100, mv, v24);
  EXPECT_EQ(pt100, 40);
  EXPECT_EQ(mv, 50);
  EXPECT_EQ(v24, 60);
  EXPECT_EQ(prot.Take(), (std::vector<std::string>{"0 DPRAM anain c10 1234", "0 DPRAM An 40 50 60"}));
  // An index the card does not have: 0, the card untouched.
  card.Memory().FailReads(true);
  EXPECT_EQ(iface->ReadAnalogInput(11), 0);
  EXPECT_EQ(iface->ReadAnalogInput(-1), 0);
}

TEST_F(Pci64, AnalogValuesThatNeverComeTimeOut) {
  card.Firmware().SetAnalogReady(false);
  card.Memory().Poke(pcimailbox::kAnalogReady, 0);
  ExpectRaises<EReadIFACE>([&] { iface->ReadAnalogInput(0); }, pci64text::kAnalogTimeout);
  uint16_t a, b, c;
  ExpectRaises<EReadIFACE>([&] { iface->ReadInputs2(a, b, c); }, pci64text::kInputs2Timeout);
  EXPECT_EQ(iface->ReadWaitTimeRS232, 500u);
}

struct CallbackSeen {
  std::mutex lock;
  std::vector<std::string> data;
  std::vector<int> kinds;
  platform::Event arrived{platform::Event::Mode::AutoReset};
  static int32_t Fn(const char* d, int32_t len, int32_t kind, void* self) {
    auto* me = static_cast<CallbackSeen*>(self);
    std::lock_guard<std::mutex> g(me->lock);
    me->data.emplace_back(d, static_cast<size_t>(len));
    me->kinds.push_back(kind);
    me->arrived.Set();
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return data.size();
  }
};

TEST_F(Pci64, DigitalInputChangesReachTheHostsCallback) {
  CallbackSeen seen;
  iface->SetExtCallBackObjectPointer(&seen);
  iface->SetExtCallBackFct(&CallbackSeen::Fn);
  // As the command thread does after each of its waits.
  auto poll = [&](uint16_t bits, size_t reports) {
    card.Firmware().SetDigitalInputs(bits);
    ASSERT_TRUE(card.Firmware().Sync());
    iface->ReadDigitalInputsForCallback();
    for (int i = 0; i < 1000 && seen.Count() < reports; ++i) seen.arrived.Wait(10);
    ASSERT_EQ(seen.Count(), reports);
  };
  poll(0x0005, 1);
  poll(0x0005, 1);  // unchanged: no second report
  poll(0x0000, 2);
  ASSERT_TRUE(prot.WaitFor("0 CALLBACK digin 0000000000000000"));
  iface.reset();  // its threads end before what they call goes
  EXPECT_EQ(seen.data, (std::vector<std::string>{"0 1010000000000000", "0 0000000000000000"}));
  EXPECT_EQ(seen.kinds, (std::vector<int>{4, 4}));
}

// The last hold on the interface may go on its own input watch, inside the
// host's callback (a host that ends its connection there): the watch cannot
// wait for itself, and nothing of the interface is touched afterwards.
TEST_F(Pci64, AnInterfaceFreedInsideItsInputCallbackEndsWithoutWaitingForItself) {
  struct Freeing {
    std::unique_ptr<TIFACE_PCI64T>* iface;
    platform::Event done{platform::Event::Mode::ManualReset};
    static int32_t Fn(const char*, int32_t, int32_t, void* self) {
      auto* me = static_cast<Freeing*>(self);
      me->iface->reset();
      me->done.Set();
      return 0;
    }
  } freeing{&iface};
  iface->SetExtCallBack({&Freeing::Fn, &freeing});
  card.Firmware().SetDigitalInputs(0x0003);
  ASSERT_TRUE(card.Firmware().Sync());
  iface->ReadDigitalInputsForCallback();
  ASSERT_TRUE(freeing.done.Wait(20000)) << "the interface's end waited for its own watch";
  EXPECT_EQ(iface, nullptr);
}

TEST_F(Pci64, CardThatFailsEndsTheWaitingReadAtOnce) {
  iface->ReadWaitTimeRS232 = 600000;
  iface->WriteString("?pos\r", false);
  card.Memory().FailReads(true);
  std::string s;
  ExpectRaises<EReadIFACE>([&] { iface->ReadString(s); }, pcitext::kReadError);
}

TEST_F(Pci64, ClosingTheCardEndsWaitsAndLetsTheCardGo) {
  iface->ReadWaitTimeRS232 = 600000;
  iface->InitWaitPosCmd();
  iface->WriteString("!moa 1\r", true);
  auto waiting = std::async(std::launch::async, [&] {
    std::string s;
    iface->WaitForPosCmd(s);
  });
  iface->CloseCard();
  try {
    waiting.get();
    ADD_FAILURE() << "the wait went on";
  } catch (const EReadIFACE& e) {
    EXPECT_STREQ(e.what(), pcitext::kReadError);
  }
  EXPECT_THROW(iface->WriteString("?pos\r", false), EWriteIFACE);
  // The card number is free again.
  TIFACE_PCI64T next(nullptr, card.Opener());
  next.Init("", static_cast<uint32_t>(iface->FCardIndex));
}

// What fails at once on a card that has gone: a read or wait with the read
// error (its own time-out, 20 s here, would give another text), a write
// with the write error, and nothing more reaches the card.
void ExpectEveryCallFails(TIFACE_PCI64T& iface, MemoryCard& memory) {
  iface.ReadWaitTimeRS232 = 20000;
  memory.TakeHostWrites();
  struct Call {
    const char* what;
    bool write;  // fails with the write error, else with the read error
    std::function<void()> run;
  } calls[] = {
      {"a query", true, [&] { iface.WriteString("?ver\r", false); }},
      {"a read", false,
       [&] {
         std::string s;
         iface.ReadString(s);
       }},
      {"a move's wait", false,
       [&] {
         iface.InitWaitPosCmd();
         std::string s;
         iface.WaitForPosCmd(s);
       }},
      {"the inputs", false, [&] { iface.ReadDigitalInputs(); }},
      {"the outputs", true, [&] { iface.WriteDigitalOutputs(1); }},
      {"an output", true, [&] { iface.WriteDigitalOutput(2, true); }},
      {"an analog value", false, [&] { iface.ReadAnalogInput(0); }},
      {"the pt100 values", false,
       [&] {
         uint16_t a, b, c;
         iface.ReadInputs2(a, b, c);
       }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    if (c.write) {
      ExpectRaises<EWriteIFACE>(c.run, pcitext::kWriteError);
    } else {
      ExpectRaises<EReadIFACE>(c.run, pcitext::kReadError);
    }
  }
  EXPECT_TRUE(memory.TakeHostWrites().empty());
}

// A card whose program has gone ends the wait on it at once with the read
// error, whether the reader waits for the card's interrupt or polls; every
// later call fails at once, and a new interface reaches a new card on the
// same number.
TEST(Pci64CardGone, EndsTheWaitAtOnceAndEveryLaterCall) {
  struct Row {
    const char* what;
    std::function<void(TIFACE_PCI64T&)> begin;
    std::function<void(TIFACE_PCI64T&)> wait;
  } rows[] = {
      {"a waited move",
       [](TIFACE_PCI64T& i) {
         i.InitWaitPosCmd();
         i.WriteString("!moa 1\r", true);
       },
       [](TIFACE_PCI64T& i) {
         std::string s;
         i.WaitForPosCmd(s);
       }},
      {"a query", [](TIFACE_PCI64T& i) { i.WriteString("?unanswered\r", false); },
       [](TIFACE_PCI64T& i) {
         std::string s;
         i.ReadString(s);
       }},
  };
  for (bool interrupts : {true, false}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + (interrupts ? ", interrupts" : ", polled"));
      const uint32_t n = testsupport::UniqueCardNumber();
      {
        MemoryPciCard card(interrupts);
        card.Start();
        TIFACE_PCI64T iface(nullptr, card.Opener());
        iface.Init("", n);
        // The move's or the read's own time-out ends it with another text.
        iface.ReadWaitTimeRS232 = 20000;
        r.begin(iface);
        auto waiting = std::async(std::launch::async, [&] { r.wait(iface); });
        card.Memory().Vanish();
        ExpectRaises<EReadIFACE>([&] { waiting.get(); }, pcitext::kReadError);
        ExpectEveryCallFails(iface, card.Memory());
      }
      MemoryPciCard next(interrupts);
      next.Reply("?pos", "1 2\r");
      next.Start();
      TIFACE_PCI64T iface(nullptr, next.Opener());
      iface.Init("", n);
      iface.ReadWaitTimeRS232 = 20000;
      iface.WriteString("?pos\r", false);
      std::string s;
      iface.ReadString(s);
      EXPECT_EQ(s, "1 2\r");
    }
  }
}

// The card may go while nobody waits: the next call learns it.
TEST(Pci64CardGone, CardThatWentWhileIdleFailsTheNextCall) {
  for (bool interrupts : {true, false}) {
    SCOPED_TRACE(interrupts ? "interrupts" : "polled");
    MemoryPciCard card(interrupts);
    card.Start();
    TIFACE_PCI64T iface(nullptr, card.Opener());
    iface.Init("", testsupport::UniqueCardNumber());
    card.Memory().Vanish();
    ExpectEveryCallFails(iface, card.Memory());
  }
}

TEST(Pci64Lifetime, DestroyingARunningInterfaceEndsItsThreads) {
  // Every wait of the reader and the input watch is woken: the destructor
  // returns although the reader sits in its interrupt wait and a read of
  // ten minutes was cut short.
  MemoryPciCard card;
  card.Start();
  auto iface = std::make_unique<TIFACE_PCI64T>(nullptr, card.Opener());
  iface->Init("", testsupport::UniqueCardNumber());
  iface->ReadWaitTimeRS232 = 600000;
  auto reading = std::async(std::launch::async, [&] {
    std::string s;
    iface->ReadString(s);
  });
  iface->SetAbortFlag(true);
  EXPECT_THROW(reading.get(), EAbort);
  iface.reset();
  SUCCEED();
}

TEST(Pci64Init, StartsTheCardAndSaysWhetherItInterrupts) {
  for (bool interrupts : {true, false}) {
    MemoryPciCard card(interrupts);
    card.Start();
    TIFACE_PCI64T iface(nullptr, card.Opener());
    const uint32_t n = testsupport::UniqueCardNumber();
    iface.Init("", n);
    EXPECT_EQ(iface.FCardName, "ZelvoPci" + std::to_string(n));
    EXPECT_EQ(iface.FCardIndex, static_cast<int32_t>(n));
    EXPECT_EQ(iface.ISREnabled, interrupts);
    EXPECT_EQ(iface.IFACE_Typ, TIFACE_Typ::PCI);
    EXPECT_EQ(card.Firmware().TakeCommands(), (std::vector<std::string>{"!intcom 1\r", "?ver\r"}));
  }
}

TEST(Pci64Init, FailuresNameTheCard) {
  const uint32_t n = testsupport::UniqueCardNumber();
  const std::string name = "ZelvoPci" + std::to_string(n);
  auto opener = [](platform::CardOpenResult res) {
    return [res](uint32_t, platform::CardOpenResult& r) -> std::unique_ptr<platform::CardDevice> {
      r = res;
      return nullptr;
    };
  };
  struct Row {
    TIFACE_PCI64T::DeviceOpener opener;
    std::string reply;  // the card's answer to "?ver" (when a card is there)
    std::string text;
  } rows[] = {
      {opener(platform::CardOpenResult::Busy), "", name + " allready used in another Application!!"},
      {opener(platform::CardOpenResult::Missing), "", "Can't connect to " + name + " !!"},
      {opener(platform::CardOpenResult::Failed), "", "Can't connect to " + name + " !!"},
      {nullptr, "", name + " does not respond!!"},
      {nullptr, "ERR 4\r", name + " does not respond!!"},
  };
  for (Row& r : rows) {
    MemoryPciCard card;
    card.Reply("?ver", r.reply);
    card.Start();
    TIFACE_PCI64T iface(nullptr, r.opener ? r.opener : card.Opener());
    ExpectRaises<EInitIFACE>([&] { iface.Init("", n); }, r.text);
  }
}

TEST(Pci64Init, SecondConnectionToTheSameCardFailsWithTheLockText) {
  MemoryPciCard card;
  card.Start();
  const uint32_t n = testsupport::UniqueCardNumber();
  TIFACE_PCI64T first(nullptr, card.Opener());
  first.Init("", n);
  TIFACE_PCI64T second(nullptr, card.Opener());
  ExpectRaises<EInitIFACE>(
      [&] { second.Init("", n); },
      "Failed to create mutex for ZelvoPci" + std::to_string(n) +
          " !! (Card is in use. Maybe by an other application?)");
}

TEST(Pci64Init, TwoProcessesCannotHoldOneCard) {
  MemoryPciCard card;
  card.Start();
  const uint32_t n = testsupport::UniqueCardNumber();
  TIFACE_PCI64T held(nullptr, card.Opener());
  held.Init("", n);
  const std::string text = "Failed to create mutex for ZelvoPci" + std::to_string(n) +
                           " !! (Card is in use. Maybe by an other application?)";
  // The other process fails at the lock, before it starts any thread.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    try {
      TIFACE_PCI64T other(nullptr, [](uint32_t, platform::CardOpenResult& r) -> std::unique_ptr<platform::CardDevice> {
        r = platform::CardOpenResult::Missing;
        return nullptr;
      });
      other.Init("", n);
    } catch (const EInitIFACE& e) {
      code = std::string(e.what()) == text ? 0 : 2;
    } catch (...) {
      code = 3;  // any other throw: the parent reports the code
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
