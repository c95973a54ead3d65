#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "support/OtherUser.h"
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

// The connect's protocol names why a port would not open: each failure
// keeps the system's errno, and a port another holder has is busy.
TEST(SerialPortOpen, KeepsTheSystemsReason) {
  testsupport::TempDir dir;
  testsupport::ScriptedController ctl;
  SerialPort holder;
  ASSERT_EQ(holder.Open(ctl.Path()), SerialPort::OpenResult::Ok);
  struct Row {
    std::string path;
    int err;
  } rows[] = {
      {(dir / "missing").string(), ENOENT},
      {dir.Write("plain", "x").string(), ENOTTY},
      {ctl.Path(), EBUSY},
  };
  for (const Row& r : rows) {
    SerialPort p;
    EXPECT_NE(p.Open(r.path), SerialPort::OpenResult::Ok) << r.path;
    EXPECT_EQ(p.OpenError(), r.err) << r.path;
  }
  holder.Close();
  SerialPort p;
  ASSERT_EQ(p.Open(ctl.Path()), SerialPort::OpenResult::Ok);
  EXPECT_EQ(p.OpenError(), 0);
}

// A closed port is free for the next opener, also for a plain open that
// takes no lock.  A mark on the line itself (TIOCEXCL) would outlive the
// close on a pseudo-terminal whose other side stays open; root ignores such
// a mark, so it is asked for as well as a plain open tried.
TEST(SerialPortOpen, CloseLeavesThePortFreeForTheNextOpener) {
  testsupport::ScriptedController ctl;
  for (int round = 0; round < 2; ++round) {
    SerialPort p;
    ASSERT_EQ(p.Open(ctl.Path()), SerialPort::OpenResult::Ok) << round;
    ASSERT_TRUE(p.Configure(9600, false));
    p.Close();
    const int fd = ::open(ctl.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "round " << round << ": " << std::strerror(errno);
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << round;
    ::close(fd);
  }
}

// What SerialPort::Open gives another user (kOtherUser) for path: 0 when
// the port opened, else its OpenError; -1 when that could not be learnt.
// The child makes system calls only, since this process has other threads.
int OpenErrorOfTheOtherUser(const std::string& path) {
  SerialPort probe;  // made here: the child allocates nothing
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
        ::syscall(SYS_setresgid, testsupport::kOtherUser, testsupport::kOtherUser, testsupport::kOtherUser) != 0 ||
        ::syscall(SYS_setresuid, testsupport::kOtherUser, testsupport::kOtherUser, testsupport::kOtherUser) != 0)
      ::_exit(255);
    ::_exit(probe.Open(path) == SerialPort::OpenResult::Ok ? 0 : probe.OpenError() & 0xFF);
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd p{pidfd, POLLIN, 0};
  if (pidfd < 0 || ::poll(&p, 1, 20000) != 1) ::kill(pid, SIGKILL);
  if (pidfd >= 0) ::close(pidfd);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

// The peer of a line may hang it up and keep its own side open (a simulator
// or a network bridge on a pseudo-terminal).  The hung-up port stays
// exclusive while the host has it; once the host has closed it, the next
// connect of any user gets it, and has it to itself again.
TEST(SerialPortOpen, HungUpPortIsFreeForEveryUserOnceClosed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hang up a line whose other side stays open";
  testsupport::ScriptedController ctl;
  const std::string& path = ctl.Path();
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);  // the other user may open it
  SerialPort host;
  ASSERT_EQ(host.Open(path), SerialPort::OpenResult::Ok);
  ASSERT_TRUE(host.Configure(9600, false));
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ioctl(fd, TIOCVHANGUP), 0) << std::strerror(errno);
    ::close(fd);
  }
  std::string s;
  Status st = host.WaitReadable(20000);
  if (st == Status::Ok) st = host.ReadAvailable(s, 100);
  ASSERT_EQ(st, Status::HungUp);

  SerialPort rootOpener;
  EXPECT_EQ(rootOpener.Open(path), SerialPort::OpenResult::CannotOpen) << "hung up, still the host's";
  EXPECT_EQ(rootOpener.OpenError(), EBUSY);
  EXPECT_EQ(OpenErrorOfTheOtherUser(path), EBUSY);

  host.Close();
  EXPECT_EQ(OpenErrorOfTheOtherUser(path), 0) << "a normal user's connect after the hang-up";
  ASSERT_EQ(rootOpener.Open(path), SerialPort::OpenResult::Ok) << std::strerror(rootOpener.OpenError());
  EXPECT_EQ(OpenErrorOfTheOtherUser(path), EBUSY) << "exclusive again";
  SerialPort second;
  EXPECT_EQ(second.Open(path), SerialPort::OpenResult::CannotOpen);
  EXPECT_EQ(second.OpenError(), EBUSY);
}

TEST(SerialPortOpen, PermissionDeniedForAPortOfAnotherGroup) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens any port";
  testsupport::ScriptedController ctl;
  ASSERT_EQ(::chmod(ctl.Path().c_str(), 0), 0);
  SerialPort p;
  EXPECT_EQ(p.Open(ctl.Path()), SerialPort::OpenResult::CannotOpen);
  EXPECT_EQ(p.OpenError(), EACCES);
}

TEST(SerialPortOpen, ErrorLineSaysWhatToDo) {
  struct Row {
    int err;
    const char* line;
  } rows[] = {
      {ENOENT, "/dev/ttyUSB9: No such file or directory (no such device: check the name, ls /dev/serial/by-id)"},
      {EACCES,
       "/dev/ttyUSB9: Permission denied (permission denied: the user must be in the port's group, dialout on "
       "Debian: sudo usermod -aG dialout $USER, then log in again)"},
      {EBUSY, "/dev/ttyUSB9: Device or resource busy (busy: another program has the port open)"},
      {ENOTTY, "/dev/ttyUSB9: Inappropriate ioctl for device"},
  };
  for (const Row& r : rows) EXPECT_EQ(SerialPort::OpenErrorLine("/dev/ttyUSB9", r.err), r.line) << r.err;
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
  errno = 0;
  EXPECT_EQ(port.Write(block, 30, &written), Status::TimedOut);
  EXPECT_EQ(errno, ETIMEDOUT) << "the last error of a write that timed out";
}

}  // namespace
