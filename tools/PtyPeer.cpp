/*
 * Plays the device end of a serial line on a pseudo terminal, with faults on request. One thread
 * polls the master side, cuts what arrives into lines at each CR, asks the ReplySource for an
 * answer and queues it as pieces with due times, which it writes when they fall due. Other threads
 * queue output, change faults or wait for progress: lock_ guards the shared state, wake_
 * interrupts the poll and changed_ tells waiters to look again. The source is called without lock_
 * held, so it may call back into the peer.
 */
#include "tools/PtyPeer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace simctl {

// The thread starts last, once the descriptors and faults it uses are in place; a throw before
// that leaves no thread to join.
PtyPeer::PtyPeer(ReplySource& source, const PeerFaults& faults) : source_(source) {
  if (!wake_.valid()) throw std::runtime_error("no wake descriptor");
  if (!platform::OpenRawPseudoTerminal(master_, slave_, path_)) throw std::runtime_error("openpty failed");
  SetFaults(faults);
  thread_ = std::thread([this] { Run(); });
}

PtyPeer::~PtyPeer() {
  // The thread has to end before the descriptors it polls are closed.
  Stop();
  std::lock_guard<std::mutex> g(lock_);
  CloseMasterLocked();
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

// Restarts the count of handled lines, so the limits in the new faults count from this call. Kept
// replies are forgotten, but received lines and output already queued stay.
void PtyPeer::SetFaults(const PeerFaults& faults) {
  {
    std::lock_guard<std::mutex> g(lock_);
    faults_ = faults;
    handled_ = 0;
    replies_.clear();
    // Without an interval, the stray line is sent once, after the next real reply.
    strayOnce_ = !faults.strayLine.empty() && faults.strayEvery == 0;
  }
  wake_.Signal();  // reading may resume
}

PeerFaults PtyPeer::Faults() const {
  std::lock_guard<std::mutex> g(lock_);
  return faults_;
}

void PtyPeer::Send(const std::string& bytes) { Send(PeerReply{{bytes}, 0, 0}); }

// Queues the chunks and blocks until they are written or the peer stops serving. With a delay of
// 100 and a gap of 20, three chunks fall due at 100, 120 and 140 ms. Faults do not apply here, and
// WaitForReplyStarting does not see these bytes.
void PtyPeer::Send(const PeerReply& reply) {
  std::unique_lock<std::mutex> g(lock_);
  if (!serving_) return;
  auto due = Clock::now() + std::chrono::milliseconds(reply.delayMs);
  uint64_t first = 0, last = 0;
  for (size_t i = 0; i < reply.chunks.size(); ++i) {
    if (i > 0) due += std::chrono::milliseconds(reply.gapMs);
    // An empty chunk still adds its gap to those after it, but makes no piece.
    if (reply.chunks[i].empty()) continue;
    last = QueueLocked(reply.chunks[i], due);
    if (first == 0) first = last;
  }
  wake_.Signal();
  // A reply rule that sends from the peer's own thread cannot wait for it.
  if (first == 0 || std::this_thread::get_id() == loopId_) return;
  // The ids were given out under one hold of the lock, so the range from first to last holds
  // exactly this call's pieces.
  changed_.wait(g, [&] {
    if (!serving_) return true;
    return std::none_of(out_.begin(), out_.end(), [&](const Piece& p) { return p.id >= first && p.id <= last; });
  });
}

void PtyPeer::HangUp() {
  // The loop uses master_ in its poll, so it is stopped before the descriptor is closed.
  Stop();
  {
    std::lock_guard<std::mutex> g(lock_);
    CloseMasterLocked();
  }
  changed_.notify_all();
}

bool PtyPeer::HungUp() const {
  std::lock_guard<std::mutex> g(lock_);
  return hungUp_;
}

// May be called repeatedly. The flag is set before the signal, so the woken loop sees it.
void PtyPeer::Stop() {
  stop_ = true;
  wake_.Signal();
  bool self;
  {
    std::lock_guard<std::mutex> g(lock_);
    self = std::this_thread::get_id() == loopId_;
  }
  // A thread cannot join itself: called from the loop, this only asks it to end.
  if (!self && thread_.joinable()) thread_.join();
}

std::vector<std::string> PtyPeer::Received() const {
  std::lock_guard<std::mutex> g(lock_);
  return {lines_.begin(), lines_.end()};
}

std::vector<std::string> PtyPeer::TakeReceived() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> lines(lines_.begin(), lines_.end());
  lines_.clear();
  return lines;
}

std::string PtyPeer::ReceivedBytes() const {
  std::lock_guard<std::mutex> g(lock_);
  return bytes_;
}

bool PtyPeer::WaitForLines(size_t n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  // Counts all lines ever received, so taking lines or dropping old ones does not lower it.
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return lineCount_ >= n; });
}

// Searches only the lines still kept; one removed by TakeReceived no longer matches.
bool PtyPeer::WaitForLineStarting(std::string_view prefix, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  });
}

// Replies are noted when queued, so this can return before their bytes are written. A reply's
// chunks are joined, so the prefix may span them.
bool PtyPeer::WaitForReplyStarting(std::string_view prefix, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return std::any_of(replies_.begin(), replies_.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
  });
}

bool PtyPeer::Sync(uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> g(lock_);
  // Two idle passes, the second begun after the first ended: bytes a host
  // wrote just before the call reach our side a moment after its write.
  for (int round = 0; round < 2; ++round) {
    // A numbered request: the loop reports the highest number it had read before an idle pass. One
    // deadline covers both rounds, and a peer that no longer serves ends the wait with true.
    const uint64_t mine = ++syncAsked_;
    wake_.Signal();
    if (!changed_.wait_until(g, deadline, [&] { return !serving_ || syncDone_ >= mine; })) return false;
  }
  return true;
}

// Keeps out_ sorted by due time, equal times in order of arrival: with 10, 20 and 30 queued,
// another 20 goes between 20 and 30. The caller holds lock_ and signals wake_ if the loop may be
// asleep.
uint64_t PtyPeer::QueueLocked(std::string bytes, Clock::time_point due) {
  // After every piece due no later, never before a piece partly written.
  auto at = std::upper_bound(out_.begin(), out_.end(), due, [](Clock::time_point t, const Piece& p) { return t < p.due; });
  // frontWritten_ belongs to the front piece; another piece put before it would cut its bytes in
  // two and be sent from the wrong offset.
  if (frontWritten_ > 0 && at == out_.begin()) ++at;
  queuedBytes_ += bytes.size();
  const uint64_t id = nextId_++;
  out_.insert(at, Piece{std::move(bytes), due, id});
  return id;
}

void PtyPeer::QueueReplyLocked(const PeerReply& reply, const PeerFaults& faults) {
  // Replies keep their order, whatever their delays.
  auto due = std::max(Clock::now() + std::chrono::milliseconds(uint64_t{reply.delayMs} + faults.delayMs), lastReplyDue_);
  std::string whole;
  for (const std::string& chunk : reply.chunks) whole += chunk;
  // Noted whole, before any splitting by faults.
  replies_.push_back(std::move(whole));
  if (replies_.size() > kKeptLines) replies_.pop_front();
  for (size_t i = 0; i < reply.chunks.size(); ++i) {
    if (i > 0) due += std::chrono::milliseconds(reply.gapMs);
    const std::string& chunk = reply.chunks[i];
    const size_t step = faults.splitBytes > 0 ? faults.splitBytes : std::max<size_t>(chunk.size(), 1);
    // With splitBytes 4, a chunk of 10 bytes goes out as 4, 4 and 2, each splitGapMs after the
    // last. The delays add up, so the next chunk counts from the final piece.
    for (size_t off = 0; off < chunk.size(); off += step) {
      if (off > 0) due += std::chrono::milliseconds(faults.splitGapMs);
      QueueLocked(chunk.substr(off, step), due);
    }
  }
  lastReplyDue_ = due;
}

void PtyPeer::WriteDueLocked() {
  const auto now = Clock::now();
  // The queue is sorted, so once the front is not due, nothing behind it is.
  while (!out_.empty() && out_.front().due <= now && master_ >= 0) {
    Piece& p = out_.front();
    const ssize_t n = ::write(master_, p.bytes.data() + frontWritten_, p.bytes.size() - frontWritten_);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;  // POLLOUT brings us back
    if (n > 0) frontWritten_ += static_cast<size_t>(n);
    // A short write leaves the piece in front, and the next pass continues at frontWritten_.
    if (n > 0 && frontWritten_ < p.bytes.size()) return;
    // Written, or the line refuses it: either way it is done.
    queuedBytes_ -= p.bytes.size();
    frontWritten_ = 0;
    out_.pop_front();
  }
}

// Drops unsent output and marks the peer as not serving, which releases Send and Sync. It does not
// notify, so the caller has to do that once the lock is free.
void PtyPeer::CloseMasterLocked() {
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
    hungUp_ = true;
  }
  out_.clear();
  queuedBytes_ = 0;
  frontWritten_ = 0;
  serving_ = false;
}

// Returns false only when the line was hung up, which ends the loop.
bool PtyPeer::HandleLine(const std::string& line) {
  PeerFaults f;
  uint64_t n;
  {
    std::lock_guard<std::mutex> g(lock_);
    lines_.push_back(line);
    if (lines_.size() > kKeptLines) lines_.pop_front();
    ++lineCount_;
    // The line is recorded before this check: with hangUpAfter 2, two lines are handled, and the
    // third appears in Received but closes the line.
    if (handled_ >= faults_.hangUpAfter) {
      CloseMasterLocked();
      return false;
    }
    f = faults_;
    // Counts from 1, so loseLine 3 drops the third line and 0 drops none.
    n = ++handled_;
  }
  changed_.notify_all();
  // A lost line never reached the controller: nothing follows from it.
  if (n == f.loseLine) return true;
  // Asked even when silent: the controller still acts on what it reads.
  const std::optional<PeerReply> reply = source_.Answer(line);
  std::lock_guard<std::mutex> g(lock_);
  // With silentAfter 2, the first two lines are answered; later ones get neither a reply nor a
  // stray line.
  if (n > f.silentAfter) return true;
  const bool replied =
      reply && std::any_of(reply->chunks.begin(), reply->chunks.end(), [](const std::string& c) { return !c.empty(); });
  if (replied) QueueReplyLocked(*reply, f);
  if (f.strayLine.empty()) return true;
  const bool stray = f.strayEvery > 0 ? n % f.strayEvery == 0 : replied && strayOnce_;
  if (stray) {
    // Not before the last reply's final piece, so the stray line cannot land inside a reply.
    lastReplyDue_ = std::max(lastReplyDue_, Clock::now());
    QueueLocked(f.strayLine + '\r', lastReplyDue_);
    if (f.strayEvery == 0) strayOnce_ = false;
  }
  return true;
}

void PtyPeer::Run() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Send and Stop compare with this id to avoid waiting for their own thread.
    loopId_ = std::this_thread::get_id();
  }
  std::string pending;  // received bytes after the last CR
  char buf[4096];
  bool alive = true;
  while (alive && !stop_) {
    short events = 0;
    int timeoutMs = -1;
    bool reading;
    {
      std::lock_guard<std::mutex> g(lock_);
      // Reading pauses after the set number of lines or while too much output is queued; SetFaults
      // wakes the loop to look again.
      reading = handled_ < faults_.stopReadingAfter && queuedBytes_ < kMaxQueuedBytes;
      if (!out_.empty()) {
        const auto now = Clock::now();
        if (out_.front().due <= now) {
          // Asked for only when a piece is due; a writable line would otherwise end each poll at
          // once and keep the loop spinning.
          events |= POLLOUT;
        } else {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(out_.front().due - now).count();
          // Rounded up, so 0.4 ms left waits 1 ms instead of polling with 0 until the time comes.
          // The cap is harmless, as the next pass works out the rest.
          timeoutMs = static_cast<int>(std::clamp<int64_t>(left, 1, 60000));
        }
      }
    }
    const int dueMs = source_.DueCheckMs();
    // The earlier of the two times wins: 200 ms for output and 50 for the source gives 50. A
    // negative value sets no limit.
    if (dueMs >= 0 && (timeoutMs < 0 || dueMs < timeoutMs)) timeoutMs = dueMs;
    if (reading) events |= POLLIN;
    pollfd fds[2] = {{wake_.fd(), POLLIN, 0}, {master_, events, 0}};
    if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) wake_.Drain();
    if (stop_) break;
    uint64_t syncAsked;
    {
      // Read after the wake is drained: a Sync that woke us is seen here.
      std::lock_guard<std::mutex> g(lock_);
      syncAsked = syncAsked_;
    }

    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        pending.append(buf, static_cast<size_t>(n));
        std::lock_guard<std::mutex> g(lock_);
        bytes_.append(buf, static_cast<size_t>(n));
        if (bytes_.size() > kKeptBytes) bytes_.erase(0, bytes_.size() - kKeptBytes);
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR)) {
      // Nobody on the line: wait instead of spinning on it.
      pollfd w{wake_.fd(), POLLIN, 0};
      ::poll(&w, 1, 50);
    }

    size_t cr;
    // One read may bring several lines or a part: "AB\rCD\rE" gives AB and CD, and E waits for its
    // CR.
    while (alive && (cr = pending.find('\r')) != std::string::npos) {
      {
        std::lock_guard<std::mutex> g(lock_);
        if (handled_ >= faults_.stopReadingAfter) break;  // the rest stays unread
      }
      const std::string line = pending.substr(0, cr);
      pending.erase(0, cr + 1);
      alive = HandleLine(line);
    }
    // A line that never ends is not kept without bound.
    if (pending.size() > kKeptBytes) pending.clear();
    // After a hang-up master_ is closed, so the rest of the pass is skipped.
    if (!alive) break;

    const std::string due = source_.Due();
    std::lock_guard<std::mutex> g(lock_);
    // Output the source produces by itself goes through the same delays and splitting as a reply.
    // Due() is asked even when silence then drops the result.
    if (!due.empty() && !SilentLocked()) QueueReplyLocked(PeerReply{{due}, 0, 0}, faults_);
    WriteDueLocked();
    int unread = 0;
    // Idle means nothing queued, no complete line waiting and no bytes unread in the terminal; an
    // unfinished line does not count.
    const bool idle = out_.empty() && pending.find('\r') == std::string::npos &&
                      ::ioctl(master_, FIONREAD, &unread) == 0 && unread == 0;
    if (idle) syncDone_ = std::max(syncDone_, syncAsked);
    changed_.notify_all();
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    // However the loop ended, this frees callers still waiting in Send or Sync.
    serving_ = false;
  }
  changed_.notify_all();
}

}  // namespace simctl
