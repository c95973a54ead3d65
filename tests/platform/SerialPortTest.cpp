#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "support/ScriptedController.h"
#include "support/TempDir.h"

namespace {

using platform::SerialPort;
using Status = SerialPort::Status;

TEST(SerialPortName, MapsComNamesPathsAndOtherNames) {
  struct Row {
    const char* name;
    const char* path;
  } rows[] = {
      {"COM1", "/dev/ttyS0"},        {"com12", "/dev/ttyS11"},     {"/dev/pts/7", "/dev/pts/7"},
      {"ttyUSB0", "/dev/ttyUSB0"},   {"COM0", "/dev/COM0"},        {"COMX", "/dev/COMX"},
      {"COM", "/dev/COM"},           {"COM1234", "/dev/COM1234"},  {"serial/by-id/x", "/dev/serial/by-id/x"},
  };
  for (const Row& r : rows) EXPECT_EQ(SerialPort::DevicePath(r.name), r.path) << r.name;
}

TEST(SerialPortOpen, RefusesMissingFilesNonTerminalsAndASecondOpener) {
  testsupport::TempDir dir;
  SerialPort p;
  EXPECT_EQ(p.Open((dir / "missing").string()), SerialPort::OpenResult::CannotOpen);
  EXPECT_EQ(p.Open(dir.Write("plain", "x").string()), SerialPort::OpenResult::NotATerminal);

  testsupport::ScriptedController ctl;
  ASSERT_EQ(p.Open(ctl.Path()), SerialPort::OpenResult::Ok);
  EXPECT_TRUE(p.Configure(9600, false));
  SerialPort second;
  EXPECT_EQ(second.Open(ctl.Path()), SerialPort::OpenResult::CannotOpen);
  p.Close();
  EXPECT_EQ(second.Open(ctl.Path()), SerialPort::OpenResult::Ok);
}

struct OpenPort : ::testing::Test {
  testsupport::ScriptedController ctl;
  SerialPort port;
  void SetUp() override {
    ASSERT_EQ(port.Open(ctl.Path()), SerialPort::OpenResult::Ok);
    ASSERT_TRUE(port.Configure(115200, false));
  }
};

TEST_F(OpenPort, TakesFreeRatesAsWellAsTheFixedOnes) {
  struct Row {
    uint32_t baud;
    bool taken;
  } rows[] = {
      {9600, true}, {115200, true}, {14400, true}, {12345, true}, {250000, true}, {0, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(port.Configure(r.baud, false), r.taken) << r.baud;
    if (r.taken) {
      EXPECT_EQ(port.LineSpeed(), r.baud) << r.baud;
    }
  }
}

TEST_F(OpenPort, PseudoTerminalQueriesCountAsNoError) {
  EXPECT_TRUE(port.TakeLineErrors());
  EXPECT_GE(port.InQueueBytes(), 0);
  EXPECT_GE(port.OutQueueBytes(), 0);
}

TEST_F(OpenPort, BytesPassUnchangedBothWays) {
  const std::string out("a\0b\x01\n\r\x11\x13\xff\r", 10);
  size_t written = 0;
  ASSERT_EQ(port.Write(out, 1000, &written), Status::Ok);
  EXPECT_EQ(written, out.size());
  ASSERT_TRUE(ctl.WaitForLines(2));
  EXPECT_EQ(ctl.ReceivedBytes(), out);

  const std::string in("x\0\x7f\n\x03\xfe\r", 7);
  ctl.Send(in);
  std::string got;
  uint32_t t0 = platform::TickCount();
  while (got.size() < in.size() && platform::TicksSince(t0) < 10000) {
    ASSERT_EQ(port.WaitReadable(10000), Status::Ok);
    ASSERT_EQ(port.ReadAvailable(got, 1024), Status::Ok);
  }
  EXPECT_EQ(got, in);
}

TEST_F(OpenPort, WakeEndsABlockedWaitAndCloseEndsItForGood) {
  std::thread waker([&] { port.WakeReader(); });
  EXPECT_EQ(port.WaitReadable(10000), Status::Woken);
  waker.join();

  std::thread closer([&] {
    platform::SleepMs(20);
    port.Close();
  });
  EXPECT_EQ(port.WaitReadable(10000), Status::Closed);
  closer.join();
  EXPECT_EQ(port.WaitReadable(10000), Status::Closed);
  std::string s;
  EXPECT_EQ(port.ReadAvailable(s, 10), Status::Closed);
}

TEST_F(OpenPort, HangUpIsSeenByTheReader) {
  ctl.HangUp();
  std::string s;
  Status st = port.WaitReadable(10000);
  if (st == Status::Ok) st = port.ReadAvailable(s, 100);
  EXPECT_EQ(st, Status::HungUp);
}

TEST_F(OpenPort, WriteTimesOutWhenNobodyReadsAndCanBeInterrupted) {
  ctl.StopReading();
  const std::string block(4096, 'x');
  size_t written = 0;
  Status st = Status::Ok;
  for (int i = 0; i < 10000 && st == Status::Ok; ++i) st = port.Write(block, 50, &written);
  EXPECT_EQ(st, Status::TimedOut);
  EXPECT_LT(written, block.size());

  // An interrupt only reaches a write that is already waiting, so keep
  // interrupting until the write has returned.
  std::atomic<bool> returned{false};
  std::thread interrupter([&] {
    while (!returned) {
      port.InterruptWrite();
      platform::SleepMs(5);
    }
  });
  uint32_t t0 = platform::TickCount();
  EXPECT_EQ(port.Write(block, 10000, &written), Status::Woken);
  EXPECT_LT(platform::TicksSince(t0), 5000u);
  returned = true;
  interrupter.join();
  // An interrupt that came before a write leaves that write alone.
  EXPECT_EQ(port.Write(block, 30, &written), Status::TimedOut);
}

}  // namespace
