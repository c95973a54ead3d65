// Feeds arbitrary card answers through the PCI card interface's mailbox.  A
// card in memory answers every command the host rings the doorbell for with
// the next answer of the input: any bytes in the answer area (with or without
// CR, up to and past its end), the answer flag set or not; between the
// host's calls it changes its mailbox bytes as the input says, and it can
// fail the host's reads and writes.  The host sends commands and reads their
// answers, waits for a move's status line, reads the card's inputs and
// writes its outputs, and aborts.  The library's own exceptions are the
// expected outcome; a crash, a sanitizer report, a hang, another exception,
// a line longer than the answer area, or a host write outside the host's
// bytes of the mailbox is a finding.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "interfaces/if_PCI64t.h"
#include "platform/CardDevice.h"

namespace {

using namespace pcimailbox;

struct Answer {
  uint8_t flag = 0xFF;
  std::string bytes;
};

// The card: its memory, the answers it gives in turn, its interrupt.
class ScriptCard final : public platform::CardDevice {
 public:
  explicit ScriptCard(std::deque<Answer> answers) : answers_(std::move(answers)) {
    mem_[kCommandFlag] = 0xFF;
    mem_[kAnalogReady] = 0xFF;
    mem_[kInterruptsOn] = 0xFF;
  }

  bool Read(uint32_t offset, std::span<uint8_t> out) override {
    std::lock_guard<std::mutex> g(lock_);
    if (closed_ || failReads_ || offset > kSize || out.size() > kSize - offset) return false;
    std::copy_n(mem_ + offset, out.size(), out.begin());
    return true;
  }

  bool Write(uint32_t offset, std::span<const uint8_t> data) override {
    std::lock_guard<std::mutex> g(lock_);
    if (offset > kSize || data.size() > kSize - offset) std::abort();  // past the mailbox
    for (size_t i = 0; i < data.size(); ++i)
      if (!HostsByte(offset + i)) std::abort();  // a byte that is the card's
    if (closed_ || failWrites_) return false;
    std::copy(data.begin(), data.end(), mem_ + offset);
    // The card hands the analog values at once, so no wait runs into its bound.
    if (offset <= kAnalogReady && kAnalogReady < offset + data.size() && mem_[kAnalogReady] == 0) mem_[kAnalogReady] = 0xFF;
    if (offset <= kDoorbell && kDoorbell < offset + data.size() && mem_[kDoorbell] == 0xFF) Doorbell();
    Deliver();
    return true;
  }

  WaitResult WaitForInterrupt(uint32_t timeoutMs) override {
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait_for(g, std::chrono::milliseconds(std::min<uint32_t>(timeoutMs, 5)),
                 [&] { return pending_ || woken_ || closed_; });
    if (closed_) return WaitResult::Failed;
    if (woken_) {
      woken_ = false;
      return WaitResult::Woken;
    }
    if (!pending_) return WaitResult::TimedOut;
    pending_ = false;
    return WaitResult::Interrupt;
  }

  void Wake() override {
    std::lock_guard<std::mutex> g(lock_);
    woken_ = true;
    cv_.notify_all();
  }

  void Close() override {
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
    cv_.notify_all();
  }

  // The scripted card never goes.
  bool Gone() override { return false; }

  // The card's side, between the host's calls.
  // The two handshakes with a fixed 500 ms bound are left alone: they only
  // slow the run down.
  void Poke(uint32_t offset, uint8_t value) {
    if (offset == kAnalogReady || offset == kCommandFlag) return;
    std::lock_guard<std::mutex> g(lock_);
    mem_[offset % kSize] = value;
    Deliver();
  }
  void Unasked(const Answer& a) {
    std::lock_guard<std::mutex> g(lock_);
    outbox_.push_back(a);
    Deliver();
  }
  void Fail(bool reads, bool writes) {
    std::lock_guard<std::mutex> g(lock_);
    failReads_ = reads;
    failWrites_ = writes;
  }

 private:
  // What the host writes: its outputs, the analog handshake, the command
  // area with the doorbell, the answer flag it gives back, the interrupt
  // flags.
  static bool HostsByte(size_t o) {
    return o == kDigOut || o == kDigOut + 1 || o == kAnalogReady || (o >= kCommandFlag && o < kAnswerFlag) ||
           o == kAnswerFlag || o >= kInterruptFlags;
  }

  void Doorbell() {
    mem_[kDoorbell] = 0;
    mem_[kCommandFlag] = 0xFF;  // command taken
    if (answers_.empty()) return;
    outbox_.push_back(answers_.front());
    answers_.pop_front();
    Deliver();
  }

  // As the card's firmware does, an answer waits until the host has given
  // the answer flag back.
  void Deliver() {
    if (outbox_.empty() || mem_[kAnswerFlag] == 0xFF) return;
    const Answer a = outbox_.front();
    outbox_.pop_front();
    // The card writes the answer area and beyond, up to the interrupt flags.
    for (size_t i = 0; i < a.bytes.size() && kAnswerText + i < kInterruptFlags; ++i)
      mem_[kAnswerText + i] = static_cast<uint8_t>(a.bytes[i]);
    mem_[kAnswerFlag] = a.flag;
    mem_[kInterruptFlags] = 1;
    pending_ = true;
    cv_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable cv_;
  uint8_t mem_[kSize] = {};
  std::deque<Answer> answers_;
  std::deque<Answer> outbox_;
  bool pending_ = false;
  bool woken_ = false;
  bool closed_ = false;
  bool failReads_ = false;
  bool failWrites_ = false;
};

Answer TakeAnswer(FuzzedDataProvider& in) {
  Answer a;
  a.flag = in.ConsumeBool() ? 0xFF : in.ConsumeIntegral<uint8_t>();
  a.bytes = in.ConsumeRandomLengthString(48);
  return a;
}

void CheckLine(const std::string& s) {
  if (s.size() > static_cast<size_t>(kAnswerRoom)) std::abort();
  const size_t cr = s.find('\r');
  if (cr != std::string::npos && cr != s.size() - 1) std::abort();  // cut at its first CR
}

// A card number of this process alone, so parallel runs never share a lock.
uint32_t CardNumber() { return 700000u + static_cast<uint32_t>(::getpid() % 100000); }

// The host's device: the card's memory seen through the driver.
class Host final : public platform::CardDevice {
 public:
  explicit Host(std::shared_ptr<ScriptCard> card) : card_(std::move(card)) {}
  bool Read(uint32_t offset, std::span<uint8_t> out) override { return card_->Read(offset, out); }
  bool Write(uint32_t offset, std::span<const uint8_t> data) override { return card_->Write(offset, data); }
  WaitResult WaitForInterrupt(uint32_t timeoutMs) override { return card_->WaitForInterrupt(timeoutMs); }
  void Wake() override { card_->Wake(); }
  void Close() override { card_->Close(); }
  bool Gone() override { return card_->Gone(); }

 private:
  std::shared_ptr<ScriptCard> card_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The start's two commands: "!intcom 1" gets no answer, "?ver" its version.
  std::deque<Answer> answers{{0, ""}, {0xFF, "Vers:ZP4 1.20\r"}};
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 24);
  for (size_t i = 0; i < count; ++i) answers.push_back(TakeAnswer(in));
  auto card = std::make_shared<ScriptCard>(std::move(answers));

  TIFACE_PCI64T iface(nullptr, [card](uint32_t, platform::CardOpenResult& r) {
    r = platform::CardOpenResult::Ok;
    return std::make_unique<Host>(card);
  });
  try {
    iface.Init("", CardNumber());
  } catch (const Exception&) {
    return 0;
  }
  iface.SleepTime = 1;
  const int ops = in.ConsumeIntegralInRange<int>(0, 24);
  for (int i = 0; i < ops && in.remaining_bytes() > 0; ++i) {
    // Short bounds: an answer that never comes costs little.
    iface.ReadWaitTimeRS232 = 5;
    try {
      std::string s;
      switch (in.ConsumeIntegralInRange<int>(0, 10)) {
        case 0:
          iface.WriteString("?pos\r", false);
          iface.ReadString(s);
          CheckLine(s);
          break;
        case 1:
          iface.ReadString(s);
          CheckLine(s);
          break;
        case 2:
          iface.InitWaitPosCmd();
          iface.WriteString("!moa 1 2 3\r", true);
          iface.WaitForPosCmd(s);
          CheckLine(s);
          break;
        case 3:
          iface.ReadAnalogInput(in.ConsumeIntegral<int8_t>());
          break;
        case 4: {
          uint16_t a = 0, b = 0, c = 0;
          iface.ReadInputs2(a, b, c);
          break;
        }
        case 5:
          iface.ReadDigitalInputs();
          break;
        case 6:
          iface.WriteDigitalOutput(in.ConsumeIntegral<int8_t>(), in.ConsumeBool());
          break;
        case 7:
          card->Unasked(TakeAnswer(in));
          break;
        case 8:
          card->Poke(in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>());
          break;
        case 9:
          iface.SetAbortFlag(in.ConsumeBool());
          break;
        case 10:
          card->Fail(in.ConsumeBool(), in.ConsumeBool());
          break;
      }
    } catch (const Exception&) {
      // EReadIFACE, EWriteIFACE, EWrongParaValue, EAbort: bad answers' ends.
    }
  }
  return 0;
}
