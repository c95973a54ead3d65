/*
 * Checks the peer's faults from the client's end of the terminal. A table pairs each fault setting
 * with the lines to write and what should come back, and a runner opens a fresh client per case
 * and walks its exchanges in order. The client works on a non-blocking descriptor, so its waits go
 * through poll against a deadline. Silence proves something only once the peer has the line, so
 * the runner keeps a running count of lines and waits for it before looking.
 */
#include "support/PeerFaultCases.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds until end, never negative, since poll would take a negative timeout as
// forever. The cast truncates, so 0.9 ms left counts as 0 and the callers' loops treat the time as
// up.
int LeftMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Like the makers below, this starts from a default PeerFaults and sets only its own fields, so a
// case carries one kind of fault.
simctl::PeerFaults Split(size_t bytes, uint32_t gapMs) {
  simctl::PeerFaults f;
  f.splitBytes = bytes;
  f.splitGapMs = gapMs;
  return f;
}
simctl::PeerFaults Delay(uint32_t ms) {
  simctl::PeerFaults f;
  f.delayMs = ms;
  return f;
}
simctl::PeerFaults SilentAfter(uint64_t n) {
  simctl::PeerFaults f;
  f.silentAfter = n;
  return f;
}
simctl::PeerFaults StopReadingAfter(uint64_t n) {
  simctl::PeerFaults f;
  f.stopReadingAfter = n;
  return f;
}
simctl::PeerFaults HangUpAfter(uint64_t n) {
  simctl::PeerFaults f;
  f.hangUpAfter = n;
  return f;
}
// The table expects an every of 0 to give the stray line once, after the next reply, and an every
// of 2 to give it after the second and fourth lines.
simctl::PeerFaults Stray(const char* line, uint64_t every) {
  simctl::PeerFaults f;
  f.strayLine = line;
  f.strayEvery = every;
  return f;
}

}  // namespace

// Built on the first call and kept, so the reference stays valid for later callers. The options of
// a case must say the same as its faults, or the two kinds of peer would be tested differently.
const std::vector<PeerFaultCase>& PeerFaultCases() {
  const std::string ver = kPeerLines[0][1];
  const std::string det = kPeerLines[1][1];
  using S = PeerSees;
  // The pauses of the split and the delay are far longer than a client takes
  // to look, so what it sees does not hang on the machine's load.
  static const std::vector<PeerFaultCase> cases = {
      {"no fault", {}, {}, {{"?ver", S::Reply, ver}, {"?det", S::Reply, det}}},
      {"split", Split(8, 1500), {"--split", "8", "--split-gap", "1500"}, {{"?ver", S::InPieces, ver}}},
      {"delay", Delay(1500), {"--delay", "1500"}, {{"?ver", S::Late, ver}, {"?det", S::Late, det}}},
      {"silent after one line",
       SilentAfter(1),
       {"--silent-after", "1"},
       {{"?ver", S::Reply, ver}, {"?det", S::Nothing, ""}, {"?ver", S::Nothing, ""}}},
      {"stop reading after one line",
       StopReadingAfter(1),
       {"--stop-reading-after", "1"},
       {{"?ver", S::Reply, ver}, {"?det", S::BacksUp, ""}}},
      {"hang up after one line",
       HangUpAfter(1),
       {"--hangup-after", "1"},
       {{"?ver", S::Reply, ver}, {"?det", S::HangUp, ""}}},
      {"stray line after the next reply",
       Stray("STRAY", 0),
       {"--stray-line", "STRAY"},
       {{"?ver", S::Reply, ver + "STRAY\r"}, {"?det", S::Reply, det}, {"?ver", S::Reply, ver}}},
      {"stray line every second line",
       Stray("STRAY", 2),
       {"--stray-line", "STRAY", "--stray-every", "2"},
       {{"?ver", S::Reply, ver}, {"?det", S::Reply, det + "STRAY\r"}, {"?ver", S::Reply, ver},
        {"?det", S::Reply, det + "STRAY\r"}}},
  };
  return cases;
}

void RunPeerFaultCase(const PeerFaultCase& c, simctl::PtyPeer& peer) {
  SCOPED_TRACE(c.name);
  PlainClient client(peer.Path());
  ASSERT_TRUE(client.IsOpen());
  // The peer may have received lines before this case, so the count starts from there and
  // WaitForLines gets a total.
  size_t lines = peer.Received().size();
  bool lineEnds = false;  // the line is gone or clogged: no more looks
  for (const PeerExchange& x : c.exchanges) {
    SCOPED_TRACE(x.line);
    ASSERT_TRUE(client.Write(x.line + "\r"));
    ++lines;
    switch (x.sees) {
      case PeerSees::Reply:
        EXPECT_EQ(client.Read(x.bytes.size()), x.bytes);
        break;
      case PeerSees::InPieces: {
        size_t first = 0;
        // The 14 bytes of the version answer, split at 8, need at least two reads; a first read of
        // all 14 would mean that no split took place.
        EXPECT_EQ(client.Read(x.bytes.size(), 10000, &first), x.bytes);
        EXPECT_GT(first, 0u);
        EXPECT_LE(first, c.faults.splitBytes);
        break;
      }
      case PeerSees::Late:
        // Without this wait, silence could just mean that the line had not arrived yet. The look
        // must then fall within the pause before the answer.
        ASSERT_TRUE(peer.WaitForLines(lines));
        EXPECT_FALSE(client.Readable());
        EXPECT_EQ(client.Read(x.bytes.size()), x.bytes);
        break;
      case PeerSees::Nothing:
        ASSERT_TRUE(peer.WaitForLines(lines));
        ASSERT_TRUE(peer.Sync());
        EXPECT_FALSE(client.Readable());
        break;
      case PeerSees::BacksUp:
        EXPECT_TRUE(client.WriteUntilBackedUp());
        lineEnds = true;
        break;
      case PeerSees::HangUp:
        EXPECT_TRUE(client.WaitHangUp());
        lineEnds = true;
        break;
    }
  }
  if (!lineEnds) {
    // Nothing follows the last answer.
    ASSERT_TRUE(peer.Sync());
    // Read takes no more than the expected bytes, so surplus output is still waiting here and
    // fails the case.
    EXPECT_FALSE(client.Readable());
  }
}

// O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK gives
// the EAGAIN that the write loops rely on. A failed open leaves -1, which IsOpen reports.
PlainClient::PlainClient(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}

PlainClient::~PlainClient() {
  if (fd_ >= 0) ::close(fd_);
}

// Short writes continue where they stopped. After a false return some of the bytes may already be
// on the line.
bool PlainClient::Write(const std::string& bytes) {
  size_t done = 0;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN && LeftMs(end) > 0) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, LeftMs(end));
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

// Returns fewer than n bytes when the time is up or the line ends. firstRead is left alone when
// nothing came, so the caller sets it beforehand.
std::string PlainClient::Read(size_t n, uint32_t timeoutMs, size_t* firstRead) {
  std::string got;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < n && LeftMs(end) > 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, LeftMs(end)) <= 0) continue;
    char buf[256];
    // Capped at what is still missing, so later bytes stay in the terminal for the next look.
    const ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) {
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      break;  // hung up
    }
    if (got.empty() && firstRead) *firstRead = static_cast<size_t>(r);
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

bool PlainClient::Readable() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Waiting bytes are read and dropped on the way; left in place, they would make each poll return
// at once.
bool PlainClient::WaitHangUp(uint32_t timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (LeftMs(end) > 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, LeftMs(end)) <= 0) continue;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    char buf[256];
    const ssize_t r = ::read(fd_, buf, sizeof buf);
    // Linux reports EIO on a terminal whose other side has closed, so it counts as a hang-up just
    // like end of file.
    if (r == 0 || (r < 0 && errno == EIO)) return true;
  }
  return false;
}

bool PlainClient::WriteUntilBackedUp() {
  // Backed up is a full line that stays full: a reader would make room
  // within the second.  16 MiB is far more than any terminal buffers.
  const std::string block(4096, 'x');
  for (int i = 0; i < 4096; ++i) {
    const ssize_t n = ::write(fd_, block.data(), block.size());
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      // Only a timeout, 0, means that the line stayed full for the whole second; if room appears,
      // the loop goes on filling.
      if (::poll(&p, 1, 1000) == 0) return true;
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return false;
}

}  // namespace testsupport
