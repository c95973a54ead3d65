#include "support/ScriptedController.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "platform/SerialPort.h"

namespace testsupport {

ScriptedController::ScriptedController() {
  if (!platform::OpenRawPseudoTerminal(master_, slave_, path_)) throw std::runtime_error("openpty failed");
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

ScriptedController::~ScriptedController() {
  HangUp();
  if (slave_ >= 0) ::close(slave_);
  if (wake_ >= 0) ::close(wake_);
}

void ScriptedController::On(const std::string& line, std::string reply) {
  On(line, Reply{{std::move(reply)}, 0, 0});
}

void ScriptedController::On(const std::string& line, Reply reply) {
  std::lock_guard<std::mutex> g(lock_);
  script_[line] = std::move(reply);
}

void ScriptedController::Otherwise(Rule rule) {
  std::lock_guard<std::mutex> g(lock_);
  otherwise_ = std::move(rule);
}

void ScriptedController::Send(const std::string& bytes) { WriteAll(bytes); }

void ScriptedController::Send(Reply reply) {
  if (!Pause(reply.delayMs)) return;
  for (size_t i = 0; i < reply.chunks.size(); ++i) {
    if (i > 0 && !Pause(reply.gapMs)) return;
    WriteAll(reply.chunks[i]);
  }
}

void ScriptedController::FallSilent(bool silent) { silent_ = silent; }

void ScriptedController::StopReading() {
  reading_ = false;
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

void ScriptedController::HangUp() {
  if (thread_.joinable()) {
    stop_ = true;
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
  }
  std::lock_guard<std::mutex> g(writeLock_);
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

std::vector<std::string> ScriptedController::Received() const {
  std::lock_guard<std::mutex> g(lock_);
  return lines_;
}

std::string ScriptedController::ReceivedBytes() const {
  std::lock_guard<std::mutex> g(lock_);
  return bytes_;
}

bool ScriptedController::WaitForLines(size_t n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return lines_.size() >= n; });
}

bool ScriptedController::Pause(uint32_t ms) {
  if (ms == 0) return !stop_;
  pollfd p{wake_, POLLIN, 0};
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // The wake descriptor is only drained by Run, so a stop keeps it readable.
    if (::poll(&p, 1, static_cast<int>(left.count())) > 0 && stop_) return false;
    if (p.revents & POLLIN) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void ScriptedController::WriteAll(const std::string& bytes) {
  std::lock_guard<std::mutex> g(writeLock_);
  size_t done = 0;
  while (done < bytes.size() && master_ >= 0 && !stop_) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

void ScriptedController::Answer(const std::string& line) {
  std::optional<Reply> reply;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = script_.find(line);
    if (it != script_.end()) {
      reply = it->second;
    } else if (otherwise_) {
      reply = otherwise_(line);
    }
  }
  if (reply && !silent_) Send(*reply);
}

void ScriptedController::Run() {
  char buf[4096];
  while (!stop_) {
    pollfd p[2] = {{wake_, POLLIN, 0}, {master_, static_cast<short>(reading_ ? POLLIN : 0), 0}};
    int r = ::poll(p, reading_ ? 2 : 1, 1000);
    if (r < 0 && errno != EINTR) return;
    if (p[0].revents & POLLIN) {
      uint64_t v;
      while (::read(wake_, &v, sizeof v) > 0) {
      }
      continue;
    }
    if (!reading_ || !(p[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) {
      // The terminal side is not open (EIO): wait for it without spinning.
      if (n < 0 && errno == EAGAIN) continue;
      Pause(5);
      continue;
    }
    std::vector<std::string> complete;
    {
      std::lock_guard<std::mutex> g(lock_);
      bytes_.append(buf, static_cast<size_t>(n));
      pending_.append(buf, static_cast<size_t>(n));
      size_t cr;
      while ((cr = pending_.find('\r')) != std::string::npos) {
        complete.push_back(pending_.substr(0, cr));
        pending_.erase(0, cr + 1);
      }
    }
    for (const std::string& line : complete) {
      {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(line);
      }
      changed_.notify_all();
      Answer(line);
    }
  }
}

}  // namespace testsupport
