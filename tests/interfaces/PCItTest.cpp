// The driver kit's binding and the PCI card interface through the kit,
// against the tests' fake kit "DRVX40.DLL" (found by its name on this
// program's library search path) and its variant that lacks a function.
#include "interfaces/if_PCIt.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "api/Zelvo4U.h"
#include "interfaces/DrvX_Dyn.h"
#include "platform/DynLib.h"
#include "support/ExpectRaises.h"
#include "support/PciCard.h"

namespace {

using testsupport::ExpectRaises;

// The fake kit's own entries, reached through a second handle on it.
struct FakeKit {
  FakeKit() : lib(drvx::kKitFileName) {}
  // The record that the Text entries read starts afresh here, so a test calls this just before the
  // stretch it wants to observe. A function named in failing is made to fail; the empty default
  // leaves them all working.
  void Reset(bool configured = true, bool interrupts = true, const char* failing = "") {
    lib.Function<void (*)(int, int, const char*)>("FakeKit_Reset")(configured, interrupts, failing);
  }
  // Asks twice: the first call, with no buffer, yields the length, the second fills the buffer. A
  // text of 5 characters gets 6 bytes, the last for the terminating NUL, which pop_back then
  // removes so that comparisons see the text alone.
  std::string Text(const char* entry) {
    auto fn = lib.Function<int (*)(char*, int)>(entry);
    std::string s(static_cast<size_t>(fn(nullptr, 0)) + 1, '\0');
    fn(s.data(), static_cast<int>(s.size()));
    s.pop_back();
    return s;
  }
  int Int(const char* entry) { return lib.Function<int (*)()>(entry)(); }
  platform::DynLib lib;
};

struct Kit : ::testing::Test {
  // A failed ASSERT here keeps the test body from running, so no test goes on without a bound kit.
  void SetUp() override {
    ASSERT_TRUE(drvx::BindDriverKit()) << "the fake kit is not on the library search path";
    ASSERT_TRUE(fake.lib.IsOpen());
    fake.Reset();
  }
  // Runs after the test body has ended, so an interface local to the test is destroyed while the
  // kit is still bound and can release its device through it.
  void TearDown() override { drvx::UnbindDriverKit(); }
  FakeKit fake;
};

// The binding is shared by the whole program, so this first drops whatever an earlier test may
// have left.
TEST(DriverKitBinding, WithoutTheKitEveryCallAnswersZero) {
  drvx::UnbindDriverKit();
  EXPECT_FALSE(drvx::BindDriverKit("/nonexistent/DRVX40.DLL"));
  EXPECT_FALSE(drvx::DriverKitLoaded());
  EXPECT_EQ(drvx::HwIsDriverConfigured(), 0);
  EXPECT_EQ(drvx::HwNewDevice(nullptr), nullptr);
  EXPECT_EQ(drvx::HwStartDevice("ZelvoPCI0"), 0);
  EXPECT_EQ(drvx::HwGetMemoryRangePointer(nullptr, 1), nullptr);
  drvx::HwDeleteDevice(nullptr);  // nothing
  TIFACE_PCIT iface(nullptr);
  ExpectRaises<EInitIFACE>([&] { iface.Init("", testsupport::UniqueCardNumber()); }, pcittext::kNoKit);
}

TEST(DriverKitBinding, KitLackingAFunctionAnswersZeroForThatOneOnly) {
  ASSERT_TRUE(drvx::BindDriverKit(ZELVO_FAKEKIT_PARTIAL));
  EXPECT_TRUE(drvx::DriverKitHas("HwNewDevice"));
  EXPECT_FALSE(drvx::DriverKitHas("HwGetResources"));
  EXPECT_EQ(drvx::HwIsDriverConfigured(), 1);
  // The first word holds the record's own size in bytes: 77 words of 4 bytes make 308. The other
  // words start as zero.
  uint32_t record[77] = {308};
  EXPECT_EQ(drvx::HwGetResources(&record, record), 0);
  TIFACE_PCIT iface(nullptr);
  ExpectRaises<EInitIFACE>([&] { iface.Init("", testsupport::UniqueCardNumber()); }, pcittext::kResources);
  // This test has no fixture to unbind for it, so the partial kit must be dropped here or it would
  // stay bound for later tests.
  drvx::UnbindDriverKit();
}

TEST(DriverKitBinding, TheLibrarysStartBindsTheKitAndItsEndLetsItGo) {
  drvx::UnbindDriverKit();
  Zelvo4Startup();
  EXPECT_TRUE(drvx::DriverKitLoaded());
  EXPECT_EQ(drvx::HwIsDriverConfigured(), 1);
  Zelvo4Shutdown();
  EXPECT_FALSE(drvx::DriverKitLoaded());
  EXPECT_EQ(drvx::HwIsDriverConfigured(), 0);
}

TEST_F(Kit, FoundByItsNameAndBoundFunctionByFunction) {
  EXPECT_TRUE(drvx::DriverKitLoaded());
  EXPECT_TRUE(drvx::DriverKitHas("HwGetResources"));
  EXPECT_EQ(drvx::HwIsDriverConfigured(), 1);
  // The kit stays bound while its state changes, so the answer going from 1 to 0 shows that each
  // call asks the kit anew.
  fake.Reset(false);
  EXPECT_EQ(drvx::HwIsDriverConfigured(), 0);
}

TEST_F(Kit, StartFailuresTable) {
  struct Row {
    bool configured;
    const char* failing;
    std::string text;
  } rows[] = {
      {false, "", pcittext::kNotConfigured},
      {true, "HwStartDevice", ""},  // the three-line text, below
      {true, "HwConnectDevice", pcittext::kConnect},
      {true, "HwGetResources", pcittext::kResources},
      {true, "HwMapMemoryRange0", pcittext::kMapRegisters},
      {true, "HwMapMemoryRange1", pcittext::kMapMailbox},
  };
  for (Row& r : rows) {
    fake.Reset(r.configured, true, r.failing);
    const uint32_t n = testsupport::UniqueCardNumber();
    // This text contains the card number, which is drawn anew for each row, so it can only be
    // built inside the loop; that is why the rows are not const.
    if (r.text.empty())
      r.text = "Unable to create ZelvoPCI" + std::to_string(n) +
               " device!!\r\nPlease setup the Zelvo-PCI by installing ZelvoPCIxx.inf\r\n(on Windows 9x and 2K) and "
               "restart your PC.";
    {
      // The inner block destroys the interface before the live devices are counted, so the count
      // also covers what a failed Init leaves to the destructor.
      TIFACE_PCIT iface(nullptr);
      ExpectRaises<EInitIFACE>([&] { iface.Init("", n); }, r.text);
    }
    EXPECT_EQ(fake.Int("FakeKit_Live"), 0) << r.failing;  // every device it made is gone
  }
}

TEST_F(Kit, ConnectsTalksAndLetsTheDeviceGoInterruptFirst) {
  const uint32_t n = testsupport::UniqueCardNumber();
  {
    TIFACE_PCIT iface(nullptr);
    iface.Init("", n);
    EXPECT_EQ(iface.FCardName, "ZelvoPCI" + std::to_string(n));
    EXPECT_TRUE(iface.ISREnabled);
    EXPECT_EQ(fake.Text("FakeKit_Commands"), "!intcom 1\r|?ver\r");
    EXPECT_EQ(fake.Text("FakeKit_Calls"),
              "HwIsDriverConfigured,HwStartDevice,HwNewDevice,HwConnectDevice,HwGetResources,HwMapMemoryRange0,"
              "HwGetMemoryRangePointer,HwMapMemoryRange1,HwGetMemoryRangePointer,HwConnectDeviceInterrupt,"
              "HwEnableIsr,HwSetParentObject");
    // Answers come by the card's interrupt.  The card raises it just after it
    // marks the answer, and the reader may take the answer in between: wait
    // for the interrupt rather than expect it already.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The 20 seconds only bound a hang; normally the loop ends at the first interrupt counted.
    while (fake.Int("FakeKit_IsrCalls") == 0 && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(fake.Int("FakeKit_IsrCalls"), 0);
    iface.ReadWaitTimeRS232 = 10000;
    iface.WriteString("?det\r", false);
    std::string s;
    iface.ReadString(s);
    EXPECT_EQ(s, "515\r");
    // Clears the record while the interface still lives, so the calls compared after the block are
    // just those its destructor makes.
    fake.Reset();
  }
  EXPECT_EQ(fake.Text("FakeKit_Calls"),
            "HwDisableIsr,HwDisconnectInterrupt,HwSetParentObject,HwUnmapMemoryRange0,HwUnmapMemoryRange1,"
            "HwDisconnectDevice,HwDeleteDevice");
  EXPECT_EQ(fake.Int("FakeKit_Live"), 0);
}

TEST_F(Kit, CardWithoutInterruptIsPolled) {
  // The second argument takes the interrupt away. Init must still succeed and send the same two
  // commands, with no interrupt counted.
  fake.Reset(true, false);
  TIFACE_PCIT iface(nullptr);
  iface.Init("", testsupport::UniqueCardNumber());
  EXPECT_FALSE(iface.ISREnabled);
  EXPECT_EQ(fake.Int("FakeKit_IsrCalls"), 0);
  EXPECT_EQ(fake.Text("FakeKit_Commands"), "!intcom 1\r|?ver\r");
}

TEST_F(Kit, ItsIoServesFourAnalogInputsAndReportsInHexadecimal) {
  testsupport::ProtLog prot;
  TIFACE_PCIT iface(nullptr);
  iface.Init("", testsupport::UniqueCardNumber());
  iface.SetOnAddProtStr(prot.Callback());
  EXPECT_EQ(iface.ReadAnalogInput(3), 103);
  EXPECT_EQ(iface.ReadAnalogInput(4), 0);  // only 0..3 here
  iface.WriteDigitalOutputs(0x0001);
  // Output 3 is bit 3, added to what is already set: 0x0001 with 0x0008 gives 0x0009.
  iface.WriteDigitalOutput(3, true);
  EXPECT_EQ(iface.GetDPRAM_W(pcimailbox::kDigOut), 0x0009);
  // A word lies low byte first: 0x1A2B puts 0x2B at the offset and 0x1A at the next. Written
  // directly, it adds no line to the protocol checked below.
  iface.SetDPRAM_W(pcimailbox::kDigOut, 0x1A2B);
  EXPECT_EQ(iface.GetDPRAM(pcimailbox::kDigOut), 0x2B);
  EXPECT_EQ(iface.GetDPRAM(pcimailbox::kDigOut + 1), 0x1A);
  EXPECT_EQ(prot.Take(), (std::vector<std::string>{"1 DPRAM digout 1", "1 DPRAM digout 9"}));
  EXPECT_THROW(iface.GetDPRAM(256), EReadIFACE);
  EXPECT_THROW(iface.SetDPRAM(-1, 0), EWriteIFACE);
}

// The position block of the ISA card (offsets 3072 on) has no place in this
// card's mailbox: the read-out says so and leaves the card alone.
TEST_F(Kit, PositionReadOutReportsThatTheCardHasNoPositionBlock) {
  TIFACE_PCIT iface(nullptr);
  iface.Init("", testsupport::UniqueCardNumber());
  std::vector<uint8_t> before;
  for (int i = 0; i < pcimailbox::kSize; ++i) before.push_back(iface.GetDPRAM(i));
  // Starting from -1 shows that the zeros checked below were written by ReadIPOS itself, although
  // it raises.
  int32_t x = -1, y = -1, z = -1;
  ExpectRaises<EReadIFACE>([&] { iface.ReadIPOS(x, y, z); }, pcittext::kNoPositionBlock);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, 0);
  for (int i = 0; i < pcimailbox::kSize; ++i) EXPECT_EQ(iface.GetDPRAM(i), before[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(fake.Text("FakeKit_Commands"), "!intcom 1\r|?ver\r") << "no command sent";
}

TEST_F(Kit, ReadTimeOutDumpsTheMailboxFirst) {
  testsupport::ProtLog prot;
  TIFACE_PCIT iface(nullptr);
  iface.Init("", testsupport::UniqueCardNumber());
  iface.SetOnAddProtStr(prot.Callback());
  iface.ReadWaitTimeRS232 = 100;
  iface.WriteString("!x\r", false);
  std::string s;
  ExpectRaises<EReadIFACE>([&] { iface.ReadString(s); }, pcittext::kReadTimeout);
  // The dump is the second line. Its 14 bytes compared below are 8 of "1 Read: ", one NUL, two for
  // 0xFF as UTF-8 and three of the command; the explicit length is needed because a plain literal
  // would stop at the NUL.
  const auto lines = prot.Take();
  ASSERT_EQ(lines.size(), 2u);
  // Offsets 31 on: 0, the command flag given back (0xFF), the command text.
  EXPECT_EQ(lines[1].substr(0, 14), std::string("1 Read: \0\xC3\xBF!x\r", 14));
  EXPECT_NE(lines[1].find(" Interrupt:"), std::string::npos);
}

TEST_F(Kit, DigitalInputChangesReachTheCallbackFromTheWatchAlone) {
  // Declared before the interface, so they outlive its threads.
  struct Seen {
    // Atomic because the callback counts on another thread while the test reads.
    std::atomic<int> calls{0};
    platform::Event arrived{platform::Event::Mode::AutoReset};
  } seen;
  testsupport::ProtLog prot;
  TIFACE_PCIT iface(nullptr);
  iface.Init("", testsupport::UniqueCardNumber());
  iface.SetOnAddProtStr(prot.Callback());
  iface.SetExtCallBackObjectPointer(&seen);
  // A lambda without captures converts to a plain function pointer, so its state has to come in
  // through the object pointer set above.
  iface.SetExtCallBackFct([](const char* data, int32_t len, int32_t kind, void* p) -> int32_t {
    auto* me = static_cast<Seen*>(p);
    // Input 0 comes first in the text: 0x0102 has bits 1 and 8 set, so the ones stand at places 1
    // and 8 after "0 ".
    if (kind == 4 && std::string(data, static_cast<size_t>(len)) == "0 0100000010000000") ++me->calls;
    me->arrived.Set();
    return 0;
  });
  fake.lib.Function<void (*)(int)>("FakeKit_SetInputs")(0x0102);
  EXPECT_TRUE(prot.WaitFor("0 CALLBACK digin 102"));
  // The event is set by callbacks of other kinds too, so a wake-up proves nothing and the count is
  // checked again. At 10 ms a wait, 1000 rounds give up after about 10 seconds.
  for (int i = 0; i < 1000 && seen.calls == 0; ++i) seen.arrived.Wait(10);
  EXPECT_EQ(seen.calls.load(), 1);
}

}  // namespace
