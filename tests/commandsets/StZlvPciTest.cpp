// The interpreter variants of the PCI card and of the Corvale controller:
// the card's I/O words over both card interfaces, the interpreter lines over
// any other, the EEPROM through the bridge registers of the driver kit's
// interface (the tests' fake kit), and the message-keeping delay.
#include "commandsets/St_ZlvPCI.h"

#include <gtest/gtest.h>

#include "commandsets/St_CvlIpr.h"
#include "interfaces/DrvX_Dyn.h"
#include "interfaces/if_PCIt.h"
#include "platform/Clock.h"
#include "platform/DynLib.h"
#include "support/PciCard.h"
#include "support/ScriptedInterface.h"

namespace {

using platform::MemoryCard;

// The command set over the card driver's interface on a memory card.
struct OverDriver : ::testing::Test {
  // The card must run before Init. Sync and the two Take calls then clear the traffic of InitStrg
  // away, so a test's later TakeCommands and TakeHostWrites show only what the test itself caused.
  void SetUp() override {
    card.Start();
    iface = std::make_unique<TIFACE_PCI64T>(nullptr, card.Opener());
    iface->Init("", testsupport::UniqueCardNumber());
    strg.IFACE = iface.get();
    strg.InitStrg(4);  // "!autostatus 1"
    ASSERT_TRUE(card.Firmware().Sync());
    card.Firmware().TakeCommands();
    card.Memory().TakeHostWrites();
  }
  // strg outlives the reset of iface, so its pointer is cleared first and never refers to a
  // destroyed interface.
  void TearDown() override {
    strg.IFACE = nullptr;
    iface.reset();
  }
  testsupport::MemoryPciCard card;
  std::unique_ptr<TIFACE_PCI64T> iface;
  TSt_ZelvoPCI strg{nullptr};
};

TEST_F(OverDriver, InputsAndOutputsAreTheCardsWordsNotLines) {
  // Bit 16 is dropped and 0x2345 is stored low byte first: 0x45 at address 2, 0x23 at address 3.
  strg.SetDigitalOutputs(0x12345);  // the low 16 bits
  EXPECT_EQ(card.Memory().Peek(2), 0x45);
  EXPECT_EQ(card.Memory().Peek(3), 0x23);
  // In 0x2345 bit 15 is already 0 and bit 0 already 1, so these two calls leave the low byte at
  // 0x45; setting bit 1 then gives 0x47.
  strg.SetAusgang(15, false);
  strg.SetAusgang(0, true);
  EXPECT_EQ(card.Memory().Peek(2), 0x45);
  strg.SetAusgang(1, true);
  EXPECT_EQ(card.Memory().Peek(2), 0x47);
  EXPECT_THROW(strg.SetAusgang(16, true), EWrongParaValue);
  card.Firmware().SetDigitalInputs(0x0F0F);
  card.Firmware().SetAnalogInput(4, 11);
  card.Firmware().SetAnalogInput(5, 22);
  card.Firmware().SetAnalogInput(6, 33);
  card.Memory().Poke(pcimailbox::kAnalogReady, 0);
  ASSERT_TRUE(card.Firmware().Sync());
  EXPECT_EQ(strg.GetEingaenge(), 0x0F0F);
  uint16_t pt100 = 0, mv = 0, v24 = 0;
  strg.GetEingaenge2(pt100, mv, v24);
  EXPECT_EQ(pt100, 11);
  EXPECT_EQ(mv, 22);
  EXPECT_EQ(v24, 33);
  EXPECT_TRUE(card.Firmware().TakeCommands().empty());  // no line went to the controller
}

// Unlike the digital inputs, this reading goes out as a line even over the card, so its reply has
// to be scripted.
TEST_F(OverDriver, AnalogInputIsTheInterpretersQuery) {
  card.Reply("?anain c 2", "345\r");
  EXPECT_EQ(strg.GetAnalogInput(2), 345);
  EXPECT_EQ(card.Firmware().TakeCommands(), std::vector<std::string>{"?anain c 2\r"});
}

TEST_F(OverDriver, EepromIsNotReachedThroughTheCardDriver) {
  // 77 is a marker: the read neither throws nor touches its argument, and the write leaves the
  // card memory alone.
  uint8_t value = 77;
  strg.GetEEPRomValue(5, value);
  EXPECT_EQ(value, 77);
  strg.SetEEPRomValue(5, 1);
  EXPECT_TRUE(card.Memory().TakeHostWrites().empty());
}

TEST(OverSerial, InterpreterLinesAndNoCardInputs2) {
  testsupport::ScriptedInterface io;
  TSt_ZelvoPCI strg(nullptr);
  strg.IFACE = &io;
  strg.InitStrg(3);
  io.ClearSent();
  // The reply reads the same from both ends, so bit order shows only in the output line: 0x10001
  // loses bit 16, and bit 0 comes first.
  io.OnSend("?digin\r", {"1000000000000001\r"});
  strg.SetAusgang(3, true);
  strg.SetDigitalOutputs(0x10001);
  EXPECT_EQ(strg.GetEingaenge(), 0x8001);
  // Starting at 9, a zero sum proves that each value was overwritten with 0; the EEPROM read below
  // keeps its 7 instead. Neither adds a line.
  uint16_t pt100 = 9, mv = 9, v24 = 9;
  strg.GetEingaenge2(pt100, mv, v24);
  EXPECT_EQ(pt100 + mv + v24, 0);
  uint8_t value = 7;
  strg.GetEEPRomValue(1, value);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(io.Sent(), (std::vector<std::string>{"!digout 3 1\r", "!digout 1000000000000000\r", "?digin\r"}));
  strg.IFACE = nullptr;
}

TEST(CorvaleIpr, IsCorvaleAndDoesNotAskForTheEncoderSwitch) {
  testsupport::ScriptedInterface io;
  Tst_CorvaleIpr strg(nullptr);
  strg.IFACE = &io;
  EXPECT_EQ(strg.StrgTyp, TStrgTyp::CORVALE);
  EXPECT_FALSE(strg.GetEncoderPosition());
  EXPECT_TRUE(io.Sent().empty());
  TSt_ZelvoPCI pci(nullptr);
  EXPECT_EQ(pci.StrgTyp, TStrgTyp::ZELVO44);
  strg.IFACE = nullptr;
}

TEST(DelayMsg, WaitsPastItsTimeAlsoWhenTheTickWraps) {
  struct Row {
    uint32_t tickOffset;
    uint32_t ms;
  } rows[] = {{0, 0}, {0, 20}, {0xFFFFFFFFu - platform::TickCount() - 5, 30}};
  for (const Row& r : rows) {
    platform::SetTickOffsetForTest(r.tickOffset);
    const uint32_t start = platform::TickCount();
    TSt_ZelvoPCI::DelayMsg(r.ms);
    // The bound is strict: even a delay of 0 has to see the tick advance.
    EXPECT_GT(platform::TicksSince(start), r.ms) << r.ms;
    platform::SetTickOffsetForTest(0);
  }
}

// The command set over the driver kit's interface on the fake kit.
struct OverKit : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(drvx::BindDriverKit());
    kit.Open(drvx::kKitFileName);
    kit.Function<void (*)(int, int, const char*)>("FakeKit_Reset")(1, 1, "");
    iface = std::make_unique<TIFACE_PCIT>(nullptr);
    iface->Init("", testsupport::UniqueCardNumber());
    strg.IFACE = iface.get();
    strg.InitStrg(4);
  }
  // Reverse order of SetUp: the interface goes while the kit is still bound.
  void TearDown() override {
    strg.IFACE = nullptr;
    iface.reset();
    drvx::UnbindDriverKit();
  }
  std::string EepromLog() {
    auto fn = kit.Function<int (*)(char*, int)>("FakeKit_EepromLog");
    char buf[256] = {};
    fn(buf, sizeof buf);
    return buf;
  }
  platform::DynLib kit;
  std::unique_ptr<TIFACE_PCIT> iface;
  TSt_ZelvoPCI strg{nullptr};
};

TEST_F(OverKit, EepromWriteEnablesWritesDisablesAndReadsBack) {
  strg.SetEEPRomValue(5, 171);
  // Each entry is an operation, with @address and =value where it has them: 6 enables writing, 2
  // writes 171 at address 5, 4 disables writing again. Reading the log does not clear it, so the
  // later check finds these entries ahead of the two reads.
  EXPECT_EQ(EepromLog(), "6;2@5=171;4");
  EXPECT_EQ(kit.Function<int (*)(int)>("FakeKit_Eeprom")(5), 171);
  kit.Function<void (*)(int, int)>("FakeKit_SetEeprom")(9, 42);
  uint8_t value = 0;
  strg.GetEEPRomValue(9, value);
  EXPECT_EQ(value, 42);
  strg.GetEEPRomValue(5, value);
  EXPECT_EQ(value, 171);
  EXPECT_EQ(EepromLog(), "6;2@5=171;4;3@9;3@5");
}

TEST_F(OverKit, InputsAndOutputsAreTheCardsWords) {
  strg.SetDigitalOutputs(0x12345);
  EXPECT_EQ(iface->GetDPRAM_W(pcimailbox::kDigOut), 0x2345);
  // Clearing bit 0 of 0x2345 gives 0x2344; the other bits of the word are kept.
  strg.SetAusgang(0, false);
  EXPECT_EQ(iface->GetDPRAM_W(pcimailbox::kDigOut), 0x2344);
}

}  // namespace
