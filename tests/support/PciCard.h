// A PCI card in memory for the tests: the mailbox of platform::MemoryCard
// served by the simulated card's firmware, which answers from a table of
// exact commands ("?ver" is answered as a ZP4 controller does), and the
// protocol lines an interface reports.  Suites that include it link the
// simulated card (tools/).
#pragma once
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/if_PCI64t.h"
#include "platform/CardDevice.h"
#include "platform/Event.h"
#include "tools/SimCard.h"

namespace testsupport {

// A card number that no other test process uses at the same time, so that
// the system-wide card locks of parallel tests never meet.
inline uint32_t UniqueCardNumber() {
  static std::atomic<uint32_t> next{0};
  return 100000u + static_cast<uint32_t>(::getpid() % 400000) * 10u + next++ % 10u;
}

class MemoryPciCard {
 public:
  explicit MemoryPciCard(bool interrupts = true)
      : firmware_(*mem_, [this](std::string_view c, uint32_t) { return ReplyTo(c); }, {},
                  simcard::FirmwareOptions{interrupts}) {
    Reply("?ver", "Vers:ZP4 1.20\r");
  }
  ~MemoryPciCard() { firmware_.Stop(); }

  // The reply lines (each with its CR) to an exact command (without its CR).
  void Reply(const std::string& command, const std::string& lines) {
    std::lock_guard<std::mutex> g(lock_);
    replies_[command] = lines;
  }
  // From now on the card takes commands but sends their replies only when
  // let go, in order: a controller that answers late.
  void HoldReplies() {
    std::lock_guard<std::mutex> g(lock_);
    held_ = true;
  }
  void LetGo() {
    std::vector<std::string> late;
    {
      std::lock_guard<std::mutex> g(lock_);
      held_ = false;
      late.swap(deferred_);
    }
    for (const std::string& lines : late) {
      for (size_t from = 0; from < lines.size();) {
        const size_t cr = lines.find('\r', from);
        const size_t end = cr == std::string::npos ? lines.size() : cr + 1;
        firmware_.Send(lines.substr(from, end - from));
        from = end;
      }
    }
  }
  void Start() { firmware_.Start(); }
  simcard::CardFirmware& Firmware() { return firmware_; }
  platform::MemoryCard& Memory() { return *mem_; }
  // Opens this card's host side whatever the card number.
  TIFACE_PCI64T::DeviceOpener Opener() {
    auto mem = mem_;
    return [mem](uint32_t, platform::CardOpenResult& r) {
      r = platform::CardOpenResult::Ok;
      return mem->OpenHost();
    };
  }

 private:
  std::string ReplyTo(std::string_view command) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = replies_.find(std::string(command));
    std::string reply = it == replies_.end() ? std::string() : it->second;
    if (!held_) return reply;
    deferred_.push_back(std::move(reply));
    return {};
  }

  std::shared_ptr<platform::MemoryCard> mem_ = platform::MemoryCard::Create();
  std::mutex lock_;
  std::map<std::string, std::string> replies_;
  bool held_ = false;
  std::vector<std::string> deferred_;
  simcard::CardFirmware firmware_;  // last: its thread ends first
};

// The protocol lines of an interface, as "mode text".
class ProtLog {
 public:
  TProtEvent Callback() {
    return [this](TIFACE_GER*, int mode, const std::string& s) {
      std::lock_guard<std::mutex> g(lock_);
      lines_.push_back(std::to_string(mode) + " " + s);
      added_.Set();
    };
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }
  // Waits until a line equal to line was reported (at most 10 s).
  bool WaitFor(const std::string& line) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& l : lines_)
          if (l == line) return true;
      }
      added_.Wait(10);
    }
    return false;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  platform::Event added_{platform::Event::Mode::AutoReset};
};

}  // namespace testsupport
