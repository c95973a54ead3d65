// The ISA card interface against a simulated card in a simulated port space:
// the command and answer mailboxes, the version query at start, the analog,
// digital and position blocks, time-outs and aborts; the port-access handlers
// and the port seam's back ends.
#include "interfaces/if_DPRAM.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commandsets/St_zlvpc.h"
#include "interfaces/VIo32.h"
#include "platform/Event.h"
#include "platform/PortIO.h"
#include "support/ScopedEnv.h"
#include "tools/SimController.h"

using namespace std::string_literals;

namespace {

// Counts the accesses that reach the port space.
class CountingPorts final : public platform::PortIO {
 public:
  // The wrapped port space stays shared with the fixture, which can still reach it directly
  // without being counted.
  explicit CountingPorts(std::shared_ptr<platform::PortIO> inner) : inner_(std::move(inner)) {}
  // Answered from the switch below and not from the wrapped ports, so a test can take port access
  // away while the simulated space stays as it is.
  bool Available() override { return available; }
  bool OpenWindow(uint16_t base, uint32_t size) override { return inner_->OpenWindow(base, size); }
  // The comma raises the count before the access is passed on, so a refused access counts as well.
  // OpenWindow above is not counted.
  bool InByte(uint16_t p, uint8_t& v) override { return ++count, inner_->InByte(p, v); }
  bool InWord(uint16_t p, uint16_t& v) override { return ++count, inner_->InWord(p, v); }
  bool OutByte(uint16_t p, uint8_t v) override { return ++count, inner_->OutByte(p, v); }
  bool OutWord(uint16_t p, uint16_t v) override { return ++count, inner_->OutWord(p, v); }
  // Atomic because one test lets a second thread write to the card through these ports.
  std::atomic<int> count{0};
  std::atomic<bool> available{true};

 private:
  std::shared_ptr<platform::PortIO> inner_;
};

// Puts a simulated port space under the interface for one test. Accesses run from io through the
// counting ports into the space, and from there to whatever Card() attached.
class Dpram : public ::testing::Test {
 protected:
  // The ports go in before the handlers are freed: a handler made from now on can then only meet
  // the new ports. The ports that were in use are kept for TearDown.
  void SetUp() override {
    space = std::make_shared<platform::SimPortSpace>();
    ports = std::make_shared<CountingPorts>(space);
    old = platform::SetPortIO(ports);
    FreePortHandlers();  // asked afresh for this port space
  }
  // The handlers go first, so that none made under this test's ports is left when the old ports
  // come back.
  void TearDown() override {
    FreePortHandlers();
    platform::SetPortIO(old);
  }
  // Attaches a simulated card over kWindowSize ports from the base. The result of FindModel is
  // dereferenced unchecked, so the model name must be one it knows.
  std::shared_ptr<simctl::SimIsaCard> Card(uint16_t base = dpram::kDefaultBase, const char* model = "pc3u") {
    auto card = std::make_shared<simctl::SimIsaCard>(*simctl::FindModel(model), 100);
    space->Attach(base, dpram::kWindowSize, card);
    return card;
  }
  // Reads the card's memory as the host sees it.
  uint8_t Peek(uint16_t base, uint32_t offset) {
    uint8_t v = 0;
    // Goes to the space itself and past the counting ports, so that a look at the memory does not
    // change the count.
    space->InByte(platform::PortAt(base, offset), v);
    return v;
  }

  std::shared_ptr<platform::SimPortSpace> space;
  std::shared_ptr<CountingPorts> ports;
  std::shared_ptr<platform::PortIO> old;
  // Built with the fixture, before SetUp has put the ports in, and destroyed after TearDown; port
  // access is therefore only to be expected between the two, from Init on.
  TIFACE_DPRAM io{nullptr};
};

// A BR of 0 selects the default base 832. The query counts as two commands for the card, the
// second beginning at the U after the first CR.
TEST_F(Dpram, StartsWithTheLegacyVersionQueryAsTwoCommands) {
  auto card = Card();
  io.Init("", 0);
  EXPECT_EQ(io.BasisAdr, 832);
  EXPECT_EQ(io.IFACE_Typ, TIFACE_Typ::DPRAM);
  // The literal is split after \x07 because b is a hex digit too: written in one, \x07b would be
  // the single character 0x7B.
  EXPECT_EQ(card->Commands(), (std::vector<std::string>{"U\x07" "b\r", "UP\r"}));
  EXPECT_EQ(io.ReadWaitTimeRS232, 500u);
}

// 640 is taken as the base and 639 is not. The second interface therefore looks at 832 while the
// only card sits at 640, and its start fails with BasisAdr left at 832.
TEST_F(Dpram, BaseAddressFromBR) {
  auto card = Card(640);
  io.Init("", 640);
  EXPECT_EQ(io.BasisAdr, 640);
  TIFACE_DPRAM other(nullptr);
  EXPECT_THROW(other.Init("", 639), EInitIFACE) << "639 keeps 832, where no card is";
  EXPECT_EQ(other.BasisAdr, 832);
}

// 0x300 is 768, so it is used as the base, but nothing is attached there. Port access itself
// works, which is why the text differs from the one for a missing driver.
TEST_F(Dpram, NoCardAtThePort) {
  try {
    io.Init("", 0x300);
    FAIL();
  } catch (const EInitIFACE& e) {
    EXPECT_EQ(e.Message(), "No ZELVO-PC found at this port");
  }
}

// This card sits at the right base and has the full window, so only its answer to the version
// query can make the start fail.
TEST_F(Dpram, ACardWhoseVersionIsNoVIsNotTheCard) {
  Card(dpram::kDefaultBase, "zv3u");
  EXPECT_THROW(io.Init("", 0), EInitIFACE);
}

TEST_F(Dpram, NoPortAccessNoStart) {
  ports->available = false;
  // Freed after the switch is turned, so that Init has to ask for port access again and meets the
  // refusal.
  FreePortHandlers();
  try {
    io.Init("", 0);
    FAIL();
  } catch (const EInitIFACE& e) {
    EXPECT_EQ(e.Message(), "GIVEIO driver not installed");
  }
}

// One write carries three commands, of which only the last leaves an answer to read. The position
// given with the first, 12345, comes back later as the answer to UC.
TEST_F(Dpram, CommandAndAnswerExchange) {
  auto card = Card();
  io.Init("", 0);
  std::vector<std::pair<int, std::string>> prot;
  // Set after Init, so the start's own traffic is not in the list. Mode 1 marks what was written,
  // mode 0 what was read.
  io.SetOnAddProtStr([&](TIFACE_GER*, int mode, const std::string& s) { prot.emplace_back(mode, s); });
  // A position target for axis 1 begins with a NUL byte.
  io.WriteString("U\0" "12345\rU\x07p\rUP\r"s, false);
  std::string s;
  // A single read for three commands: were another answer pending, the read after UC would return
  // that one and not the position.
  io.ReadString(s);
  EXPECT_EQ(s, "0\r");
  io.WriteString("UC\r", false);
  io.ReadString(s);
  EXPECT_EQ(s, "12345\r");
  const auto cmds = card->Commands();
  // Two commands from the start, three cut from the one write, and UC.
  ASSERT_EQ(cmds.size(), 6u);
  // The s suffix keeps the text behind the NUL, where a plain literal would end. The split after
  // \0 is needed as well: \012 would be read as one octal character, a line feed.
  EXPECT_EQ(cmds[2], "U\0" "12345\r"s);
  EXPECT_EQ(cmds[3], "U\x07p\r");
  EXPECT_EQ(cmds[4], "UP\r");
  // The whole text once per write, each answer once.
  ASSERT_EQ(prot.size(), 4u);
  EXPECT_EQ(prot[0], (std::pair<int, std::string>{1, "U\0" "12345\rU\x07p\rUP\r"s}));
  EXPECT_EQ(prot[1], (std::pair<int, std::string>{0, "0\r"}));
  EXPECT_EQ(Peek(832, dpram::kAnswerFlag), 0) << "the host clears the answer flag";
}

// With no CR among the 40 bytes the read can only end by length: the first 33 are returned and the
// other 7 do not appear in the result.
TEST_F(Dpram, AnswerWithoutCRIsCutAt33Bytes) {
  auto card = Card();
  io.Init("", 0);
  // Muted first, so that the text put in by hand is the only answer the host can find.
  card->SetMute(true);
  card->PutAnswer(std::string(40, 'x'));
  std::string s;
  io.ReadString(s);
  EXPECT_EQ(s, std::string(33, 'x'));
}

TEST_F(Dpram, TimeOuts) {
  auto card = Card();
  io.Init("", 0);
  // Shortened only after Init, since the start leaves it at 500. The limit is in milliseconds.
  io.ReadWaitTimeRS232 = 30;
  // A mute card still takes commands but gives no answer, so the read is what runs out of time. A
  // deaf card, further down, does not even take the command, so the write does.
  card->SetMute(true);
  std::string s;
  try {
    io.ReadString(s);
    FAIL();
  } catch (const EReadIFACE& e) {
    EXPECT_EQ(e.Message(), "DPRAM Read Timeout !!");
  }
  card->SetDeaf(true);
  try {
    io.WriteString("UF\r", false);
    FAIL();
  } catch (const EWriteIFACE& e) {
    EXPECT_EQ(e.Message(), "DPRAM Write Timeout !!");
  }
}

// The abort falls between write and read, when nothing is waiting. The read must still find it;
// were it lost, the read would run for its full minute and end in EReadIFACE.
TEST_F(Dpram, AnAbortJustBeforeTheReadIsKept) {
  auto card = Card();
  io.Init("", 0);
  card->SetMute(true);
  io.ReadWaitTimeRS232 = 60000;
  io.WriteString("UF\r", false);
  io.SetAbortFlag(true);
  std::string s;
  EXPECT_THROW(io.ReadString(s), EAbort);
  // Spent: the next exchange is not aborted by it.
  io.ReadWaitTimeRS232 = 30;
  // The card is still mute, so this exchange can end in two ways only: EAbort if the old request
  // were still pending, or the time-out that is expected.
  io.WriteString("UF\r", false);
  EXPECT_THROW(io.ReadString(s), EReadIFACE);
}

// The counterpart of the test before: the same request is made, but with aborts switched off the
// read ends by its 30 ms limit.
TEST_F(Dpram, AbortsDisabledLetTheReadRunItsTime) {
  auto card = Card();
  io.Init("", 0);
  card->SetMute(true);
  io.ReadWaitTimeRS232 = 30;
  io.WriteString("UF\r", false);
  // Returns the setting it replaces, which is true after a start.
  EXPECT_TRUE(io.AbortEnable(false));
  io.SetAbortFlag(true);
  std::string s;
  EXPECT_THROW(io.ReadString(s), EReadIFACE);
}

TEST_F(Dpram, AWriteToACardThatTakesNothingCanBeAborted) {
  auto card = Card();
  io.Init("", 0);
  card->SetDeaf(true);
  // More than half an hour, so within any sensible test time only the abort can end the write.
  io.ReadWaitTimeRS232 = 2000000;  // a move's wait
  // The result is true only for EAbort. A write that returns normally gives false, and any other
  // exception is kept in the future and thrown again by get().
  auto write = std::async(std::launch::async, [&] {
    try {
      io.WriteString("UF\r", false);
    } catch (const EAbort&) {
      return true;
    }
    return false;
  });
  while (write.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) io.SetAbortFlag(true);
  // The loop above repeats the request every 10 ms until the write has ended, so the test need not
  // know when the write began to wait.
  EXPECT_TRUE(write.get());
}

// The limit is inclusive: kMaxCommand bytes go through, one more is refused.
TEST_F(Dpram, ACommandLongerThanTheMailboxIsRefusedWhole) {
  auto card = Card();
  io.Init("", 0);
  EXPECT_THROW(io.WriteString(std::string(dpram::kMaxCommand + 1, 'x'), false), EWriteIFACE);
  // The leading UF would fit by itself. That it does not reach the card shows that the lengths are
  // checked before the first piece is sent.
  EXPECT_THROW(io.WriteString("UF\r" + std::string(dpram::kMaxCommand + 1, 'U'), false), EWriteIFACE);
  EXPECT_EQ(card->Commands().size(), 2u) << "only the start's";
  EXPECT_NO_THROW(io.WriteString(std::string(dpram::kMaxCommand, 'x'), false));
}

TEST_F(Dpram, PositionsAre24BitsUnsigned) {
  auto card = Card();
  io.Init("", 0);
  // 65538 is 0x010002, so a read that dropped the third byte would give 2. 0xFFFFFF must come back
  // as 16777215; with its top bit taken as a sign it would be -1.
  card->SetPositions(65538, 1, 0xFFFFFF);
  int32_t x = -1, y = -1, z = -1;
  io.ReadIPOS(x, y, z);
  EXPECT_EQ(x, 65538);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(z, 16777215);
}

// The device answers 0 to every read, so the request is not acknowledged. The read then throws,
// and the coordinates, each 1 before the call, have been set to 0.
TEST_F(Dpram, PositionRequestTimesOutAndReleases) {
  TIFACE_DPRAM bare(nullptr);
  // This interface is used without Init, so the handlers that its port accesses need are made by
  // hand.
  CreatePortHandlers();
  bare.BasisAdr = 0x200;  // nothing there
  struct Zero final : platform::PortDevice {
    uint8_t In(uint32_t) override { return 0; }
    // The mask keeps the index inside the 4096 bytes, whatever offset is written.
    void Out(uint32_t o, uint8_t v) override { last[o & 0xFFF] = v; }
    uint8_t last[0x1000]{};
  };
  auto dev = std::make_shared<Zero>();
  space->Attach(0x200, dpram::kWindowSize, dev);
  int32_t x = 1, y = 1, z = 1;
  EXPECT_THROW(bare.ReadIPOS(x, y, z), EReadIFACE);
  EXPECT_EQ(x + y + z, 0);
  EXPECT_THROW(bare.ReadAnalogInput(0), EReadIFACE);
}

TEST_F(Dpram, AnalogAndDigitalValues) {
  auto card = Card();
  io.Init("", 0);
  card->SetAnalog(1, 1234);
  // 65535 uses all 16 bits and must not come back negative.
  card->SetAnalog(3, 65535);
  EXPECT_EQ(io.ReadAnalogInput(1), 1234);
  EXPECT_EQ(io.ReadAnalogInput(3), 65535);
  card->SetInputs2(100, 200, 300);
  uint16_t a = 0, b = 0, c = 0;
  io.ReadInputs2(a, b, c);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 200);
  EXPECT_EQ(c, 300);
  card->SetDigitalInputs(0xA55A);
  EXPECT_EQ(io.ReadDigitalInputs(), 0xA55A);
  io.WriteDigitalOutputs(0x1234);
  EXPECT_EQ(card->DigitalOutputs(), 0x1234);
  // Taken after the valid exchanges, so that only the two calls with a bad channel can change it.
  // Both answer 0 before they touch the card.
  const int before = ports->count;
  EXPECT_EQ(io.ReadAnalogInput(4), 0);
  EXPECT_EQ(io.ReadAnalogInput(-1), 0);
  EXPECT_EQ(ports->count, before) << "no port access";
}

// ---------------------------------------------------------------------------

struct PiecesCase {
  const char* name;
  std::string text;
  std::vector<std::string> pieces;
};
// GoogleTest finds this by argument type and shows the case's name. Without it the failure output
// would carry the raw contents, control bytes included.
void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }
// Needs neither card nor ports, since the cutting works on the text alone; hence no Dpram fixture.
class DpramPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(DpramPieces, CutAsTheCardTakesThem) {
  std::vector<std::string> got;
  for (auto p : DpramCommandPieces(GetParam().text)) got.emplace_back(p);
  EXPECT_EQ(got, GetParam().pieces);
}

// The cuts fall between a CR and the U behind it: the version query gives two pieces. UU5 stays
// whole because no CR stands between its two U. A text that does not begin with U stays in one
// piece, although a U follows inside.
INSTANTIATE_TEST_SUITE_P(
    Texts, DpramPieces,
    ::testing::Values(PiecesCase{"VersionQuery", "U\x07" "b\rUP\r", {"U\x07" "b\r", "UP\r"}},
                      PiecesCase{"TwoUInARowAreOne", "UU5\rUP\r", {"UU5\r", "UP\r"}},
                      PiecesCase{"OneCommand", "UC\r", {"UC\r"}},
                      PiecesCase{"NotBeginningWithUIsOne", "aU\x07r\r", {"aU\x07r\r"}},
                      PiecesCase{"NulByteStays", "U\0" "1\rU\x07r\r"s, {"U\0" "1\r"s, "U\x07r\r"}}));

// ---------------------------------------------------------------------------
// Port access.

TEST(VIo32, HandlersAnswerDoneOrNotAvailable) {
  auto space = std::make_shared<platform::SimPortSpace>();
  auto old = platform::SetPortIO(space);
  // Starts with the opposite of the expected result, so that the check proves the constructor
  // wrote it.
  TFCTRET init = FCT_Abort;
  TIoHandler base(init);
  EXPECT_EQ(init, FCT_Okay);
  uint8_t b = 7;
  // The base class starts with FCT_Okay and yet refuses the access; only the derived handler below
  // reaches the port space.
  EXPECT_EQ(base.Readport(0x340, b), FCT_Abort);
  T311IoHandler h(init);
  EXPECT_EQ(h.Readport(0x340, b), FCT_Okay);
  EXPECT_EQ(b, 0xFF) << "an empty bus";
  // Set only while an access runs, so it must be down again once the read has returned.
  EXPECT_FALSE(h.Sperre);
  platform::SetPortIO(old);
}

// The seam's calls, in order, as "InByte 832", "OutWord 832 4660", ...
class RecordingPorts final : public platform::PortIO {
 public:
  bool Available() override { return true; }
  bool OpenWindow(uint16_t, uint32_t) override { return true; }
  // The access is noted, the fixed value is stored and true is returned, all in one expression.
  // Byte and word reads give different values, so a result also shows which width was used.
  bool InByte(uint16_t p, uint8_t& v) override { return Note("InByte", p), v = 0x5A, true; }
  bool InWord(uint16_t p, uint16_t& v) override { return Note("InWord", p), v = 0x5AA5, true; }
  bool OutByte(uint16_t p, uint8_t v) override { return Note("OutByte", p, v), true; }
  bool OutWord(uint16_t p, uint16_t v) override { return Note("OutWord", p, v), true; }
  // Hands the list over and leaves an empty one, so that each case sees only its own accesses.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(lock_);
    return std::exchange(calls_, {});
  }

 private:
  // A negative value stands for a read, which has nothing to show. Written bytes and words are
  // unsigned and so are not mistaken for it.
  void Note(const char* what, uint16_t port, int value = -1) {
    std::lock_guard<std::mutex> g(lock_);
    calls_.push_back(std::string(what) + " " + std::to_string(port) +
                     (value < 0 ? "" : " " + std::to_string(value)));
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

TEST(VIo32, EachPrimitiveIsOneAccessOfItsWidth) {
  auto rec = std::make_shared<RecordingPorts>();
  auto old = platform::SetPortIO(rec);
  struct Case {
    std::function<int()> call;
    int result;
    std::string access;
  } cases[] = {
      {[] { return int{PortInByte(832)}; }, 0x5A, "InByte 832"},
      {[] { return int{PortInWord(832)}; }, 0x5AA5, "InWord 832"},
      {[] { return PortOutByte(833, 18), 0; }, 0, "OutByte 833 18"},
      {[] { return PortOutWord(832, 4660), 0; }, 0, "OutWord 832 4660"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.access;
    // Compared with a list of exactly one entry: a word access split into two byte accesses would
    // fail here even if its value were right.
    EXPECT_EQ(rec->Take(), std::vector<std::string>{c.access});
  }
  platform::SetPortIO(old);
}

// 4660 is 0x1234: its low byte 52 goes to the lower port.
TEST(VIo32, AWordOutputPutsItsLowByteOnThePortAndItsHighByteOnTheNext) {
  auto space = std::make_shared<platform::SimPortSpace>();
  // Four bytes for the four ports attached below, so the offsets run from 0 to 3.
  struct Mem final : platform::PortDevice {
    uint8_t In(uint32_t o) override { return m[o]; }
    void Out(uint32_t o, uint8_t v) override { m[o] = v; }
    uint8_t m[4]{};
  };
  auto mem = std::make_shared<Mem>();
  space->Attach(832, 4, mem);
  auto old = platform::SetPortIO(space);
  PortOutWord(832, 4660);
  EXPECT_EQ(mem->m[0], 52);
  EXPECT_EQ(mem->m[1], 18);
  // Reading puts the bytes together the same way: 18 * 256 + 52 = 4660.
  EXPECT_EQ(PortInWord(832), 4660);
  platform::SetPortIO(old);
}

// Two ISA controllers' command threads share the one handler: an access that
// meets another in progress must wait for it, not be dropped as busy.
TEST(VIo32, AnAccessMeetingAnotherWaitsInsteadOfBeingSkipped) {
  struct Holding final : platform::PortIO {
    bool Available() override { return true; }
    bool OpenWindow(uint16_t, uint32_t) override { return true; }
    // Stops inside the port access: it reports that it was entered and stays there until the test
    // lets it go, which keeps the handler busy for as long as the test needs.
    bool InByte(uint16_t, uint8_t& v) override {
      entered.Set();
      release.Wait(20000);  // bounded: a failed assertion never sets it
      v = 1;
      return true;
    }
    bool InWord(uint16_t, uint16_t&) override { return false; }
    bool OutByte(uint16_t p, uint8_t v) override { return written.push_back({p, v}), true; }
    bool OutWord(uint16_t, uint16_t) override { return false; }
    // Manual reset keeps each event set once signalled, so it does not matter whether the waiting
    // side arrives before or after the signal.
    platform::Event entered{platform::Event::Mode::ManualReset};
    platform::Event release{platform::Event::Mode::ManualReset};
    std::vector<std::pair<uint16_t, uint8_t>> written;  // only the second thread writes
  };
  auto ports = std::make_shared<Holding>();
  auto old = platform::SetPortIO(ports);
  TFCTRET init = FCT_Abort;
  T311IoHandler h(init);

  auto first = std::async(std::launch::async, [&] {
    uint8_t b = 0;
    return h.Readport(0x340, b);
  });
  // The second access may start only when the first is known to be inside the port; otherwise the
  // two might not meet at all.
  ASSERT_TRUE(ports->entered.Wait(10000));
  EXPECT_TRUE(h.Sperre) << "an access is in progress";
  // Uses another port than the first. It has to wait all the same, because the lock belongs to the
  // handler and not to a port.
  auto second = std::async(std::launch::async, [&] { return h.WritePort(0x341, 7); });
  // Give the second access the chance to meet the first; it must not end
  // before the first has.
  EXPECT_NE(second.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
  ports->release.Set();
  EXPECT_EQ(first.get(), FCT_Okay);
  EXPECT_EQ(second.get(), FCT_Okay);
  // Exactly one entry: the write that had to wait was neither dropped nor done twice.
  EXPECT_EQ(ports->written, (std::vector<std::pair<uint16_t, uint8_t>>{{0x341, 7}}));
  EXPECT_FALSE(h.Sperre);
  platform::SetPortIO(old);
}

TEST(VIo32, ProtectedPortsNeedTheRight) {
  struct Closed final : platform::PortIO {
    bool Available() override { return false; }
    bool OpenWindow(uint16_t, uint32_t) override { return false; }
    bool InByte(uint16_t, uint8_t&) override { return false; }
    bool InWord(uint16_t, uint16_t&) override { return false; }
    bool OutByte(uint16_t, uint8_t) override { return false; }
    bool OutWord(uint16_t, uint16_t) override { return false; }
  };
  auto old = platform::SetPortIO(std::make_shared<Closed>());
  // Set to success beforehand, so that FCT_Abort must come from the constructor.
  TFCTRET init = FCT_Okay;
  TNTIoHandler h(init);
  EXPECT_EQ(init, FCT_Abort);
  EXPECT_EQ(h.Status, -1);
  uint8_t b = 7;
  EXPECT_EQ(h.Readport(0x340, b), FCT_Abort) << "a refused port";
  // A refused read leaves the caller's variable as it was.
  EXPECT_EQ(b, 7);
  platform::SetPortIO(old);
}

// With no port space set, CurrentPortIO picks one by the environment variable. The variable is
// therefore changed first, and the second SetPortIO(nullptr) drops the simulated space chosen
// before, so that the choice is made anew.
TEST(PortSeam, SimulatedUnlessRealPortsAreAskedFor) {
  testsupport::ScopedEnv env;
  env.Set("ZELVO4_REAL_PORTS", nullptr);
  auto old = platform::SetPortIO(nullptr);
  EXPECT_NE(dynamic_cast<platform::SimPortSpace*>(platform::CurrentPortIO().get()), nullptr);
  env.Set("ZELVO4_REAL_PORTS", "1");
  platform::SetPortIO(nullptr);
  EXPECT_EQ(dynamic_cast<platform::SimPortSpace*>(platform::CurrentPortIO().get()), nullptr);
  platform::SetPortIO(old);
}

// Opens no window, so no port instruction runs: every access is refused.
TEST(PortSeam, RealPortsOnlyInsideAnOpenedWindow) {
  auto real = platform::CreateRealPortIO();
  // 7 is neither 0 nor the 0xFF of an empty bus, so the checks at the end show that a refused read
  // stores nothing.
  uint8_t b = 7;
  uint16_t w = 7;
  EXPECT_FALSE(real->InByte(0x340, b));
  EXPECT_FALSE(real->InWord(0x340, w));
  EXPECT_FALSE(real->OutByte(0x340, 1));
  EXPECT_FALSE(real->OutWord(0x340, 1));
  EXPECT_EQ(b, 7);
  EXPECT_EQ(w, 7);
}

TEST(PortSeam, SimulatedSpaceWordsAreLowByteFirstAndWrap) {
  platform::SimPortSpace space;
  struct Mem final : platform::PortDevice {
    uint8_t In(uint32_t o) override { return m[o]; }
    void Out(uint32_t o, uint8_t v) override { m[o] = v; }
    uint8_t m[4]{};
  };
  auto mem = std::make_shared<Mem>();
  // Offsets 0 to 3 lie at ports 65534, 65535, 0 and 1. The word written to 65535 thus puts 0xEF at
  // offset 1 and 0xBE at offset 2, which is port 0. Port 2 is the first one outside.
  space.Attach(0xFFFE, 4, mem);  // wraps past 65535 to 0 and 1
  EXPECT_TRUE(space.OutWord(0xFFFF, 0xBEEF));
  EXPECT_EQ(mem->m[1], 0xEF);
  EXPECT_EQ(mem->m[2], 0xBE);
  uint16_t w = 0;
  space.InWord(0xFFFF, w);
  EXPECT_EQ(w, 0xBEEF);
  uint8_t b = 0;
  space.InByte(2, b);
  EXPECT_EQ(b, 0xFF) << "outside the device: an empty bus";
}

// ---------------------------------------------------------------------------
// The PC card's command set takes its I/O straight from the card's ports.

TEST_F(Dpram, PcCardSetUsesTheCardsPorts) {
  auto card = Card();
  io.Init("", 0);
  Tst_ZELVOPC pc(nullptr);
  pc.IFACE = &io;
  pc.InitStrg(3);
  // Counted after InitStrg, so that commands sent during the set-up do not matter to the
  // comparison below.
  const size_t before = card->Commands().size();
  // Only the low 16 bits reach the card: 0x12345 arrives as 0x2345.
  pc.SetDigitalOutputs(0x12345);
  EXPECT_EQ(card->DigitalOutputs(), 0x2345);
  pc.SetAusgang(0, true);
  EXPECT_EQ(card->DigitalOutputs(), 0x0001) << "the remembered bits, not the last word";
  card->SetDigitalInputs(77);
  EXPECT_EQ(pc.GetEingaenge(), 77);
  card->SetAnalog(2, 500);
  EXPECT_EQ(pc.GetAnalogInput(2), 500);
  card->SetInputs2(1, 2, 3);
  uint16_t a = 0, b = 0, c = 0;
  pc.GetEingaenge2(a, b, c);
  // The three values become the digits of one number, so 123 also proves their order.
  EXPECT_EQ(a * 100 + b * 10 + c, 123);
  EXPECT_EQ(card->Commands().size(), before) << "no mailbox command for the I/O";
  pc.SetAnalogAusgang(0, 42);
  EXPECT_EQ(card->Commands().back(), "U542\r");
  // A position through the mailbox.
  EXPECT_DOUBLE_EQ(pc.GetPosSingleAxis(1), 0.0);
  EXPECT_EQ(card->Commands().back(), "UC\r");
}

}  // namespace
