/*
 * The simulated card runs as a loop over a mailbox of bytes it shares with the host. On each pass
 * the serving thread refreshes the inputs, reads the outputs, takes a rung command, collects lines
 * due unasked and hands out at most one waiting answer. Other threads never write the mailbox
 * while it serves: they leave inputs and lines under lock_ for a later pass. CardServer puts the
 * simulated controller behind the loop and guards it with a lock of its own.
 */
#include "tools/SimCard.h"

#include "platform/Clock.h"

namespace simcard {

namespace {
// Longest command text: from offset 33 up to the byte before the doorbell,
// its zero included.
constexpr uint32_t kCommandRoom = kDoorbell - kCommandText;
// Answers that wait for the host, beyond which the oldest goes.
constexpr size_t kMaxOut = 1000;
}  // namespace

// The side is held by reference and must outlive the firmware. An empty due is allowed, but reply
// is called without a check and must be set.
CardFirmware::CardFirmware(platform::CardSide& side, Replier reply, DueLines due, FirmwareOptions options)
    : side_(side), reply_(std::move(reply)), due_(std::move(due)), options_(options) {}

CardFirmware::~CardFirmware() { Stop(); }

void CardFirmware::Start() {
  if (thread_.Started()) return;
  stopping_ = false;
  // The mailbox as the card lays it out when it starts.
  side_.Poke(kInterruptsOn, options_.interrupts ? 0xFF : 0);
  side_.Poke(kInterruptFlags, 0);
  side_.Poke(kAnswerFlag, 0);
  side_.Poke(kDoorbell, 0);
  // 0xFF tells the host that it may write a command; the host sets 0 to hand the text over.
  side_.Poke(kCommandFlag, flagStuck_ ? 0 : 0xFF);
  {
    std::lock_guard<std::mutex> g(lock_);
    for (int k = 0; k < kAnalogInputs; ++k) {
      side_.Poke(kAnalogBase + 2 * k, static_cast<uint8_t>(analog_[k]));
      side_.Poke(kAnalogBase + 2 * k + 1, static_cast<uint8_t>(analog_[k] >> 8));
    }
    side_.Poke(kDigIn, static_cast<uint8_t>(inputs_));
    side_.Poke(kDigIn + 1, static_cast<uint8_t>(inputs_ >> 8));
  }
  side_.Poke(kAnalogReady, analogReady_ ? 0xFF : 0);
  // Started last, so the loop finds the mailbox fully laid out.
  thread_.Start([this](const std::atomic<bool>& stop) { Serve(stop); });
}

void CardFirmware::Stop() {
  if (!thread_.Started()) return;
  stopping_ = true;
  thread_.RequestStop();
  side_.WakeCard();
  // Waits without limit, so Stop must not be called from the reply or due callbacks, which run on
  // this very thread.
  thread_.Join(platform::kInfinite);
}

void CardFirmware::SetDigitalInputs(uint16_t bits) {
  std::lock_guard<std::mutex> g(lock_);
  inputs_ = bits;
}

void CardFirmware::SetAnalogInput(int k, uint16_t value) {
  if (k < 0 || k >= kAnalogInputs) return;
  std::lock_guard<std::mutex> g(lock_);
  // Reaches the mailbox only once the host has cleared the analog ready byte.
  analog_[k] = value;
}

void CardFirmware::Send(std::string line) {
  std::lock_guard<std::mutex> g(lock_);
  if (out_.size() >= kMaxOut) out_.pop_front();
  out_.push_back(std::move(line));
}

std::vector<std::string> CardFirmware::TakeCommands() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  out.swap(commands_);
  return out;
}

bool CardFirmware::Idle() {
  if (side_.Peek(kDoorbell) == 0xFF) return false;
  std::lock_guard<std::mutex> g(lock_);
  return out_.empty();
}

bool CardFirmware::Sync(uint32_t timeoutMs) {
  const uint32_t start = platform::TickCount();
  // A pass that began after this call has ended once two more have ended.
  const uint64_t wanted = passes_.load() + 2;
  for (;;) {
    // With 7 passes counted at the call, the 8th may already be under way, so only the 9th surely
    // began afterwards.
    if (passes_.load() >= wanted && Idle()) return true;
    const uint32_t elapsed = platform::TicksSince(start);
    if (elapsed >= timeoutMs) return false;
    serviced_.Wait(timeoutMs - elapsed);
  }
}

void CardFirmware::Serve(const std::atomic<bool>& stop) {
  while (!stop && !stopping_) {
    Service();
    passes_.fetch_add(1);
    serviced_.Set();
    // The doorbell wakes the card at once; the host's other hand-backs (the
    // answer flag, the analog handshake) are seen on the next tick.
    side_.WaitDoorbell(kTickMs);
  }
  serviced_.Set();
}

void CardFirmware::Service() {
  {
    std::lock_guard<std::mutex> g(lock_);
    side_.Poke(kDigIn, static_cast<uint8_t>(inputs_));
    side_.Poke(kDigIn + 1, static_cast<uint8_t>(inputs_ >> 8));
    // A zero here is the host asking for fresh values. The flag returns to 0xFF only after all of
    // them are written, so the host never sees a half-filled set announced.
    if (analogReady_ && side_.Peek(kAnalogReady) == 0) {
      for (int k = 0; k < kAnalogInputs; ++k) {
        side_.Poke(kAnalogBase + 2 * k, static_cast<uint8_t>(analog_[k]));
        side_.Poke(kAnalogBase + 2 * k + 1, static_cast<uint8_t>(analog_[k] >> 8));
      }
      side_.Poke(kAnalogReady, 0xFF);
    }
  }
  // Low byte first: 0x34 and 0x12 give 0x1234.
  outputs_ = static_cast<uint16_t>(side_.Peek(kDigOut) | side_.Peek(kDigOut + 1) << 8);
  // Commands come before HandOut, so a reply can leave in the same pass.
  if (side_.Peek(kDoorbell) == 0xFF) TakeCommand();
  if (due_) {
    std::string lines = due_(platform::TickCount());
    if (!lines.empty()) Send(std::move(lines));
  }
  HandOut();
}

void CardFirmware::TakeCommand() {
  side_.Poke(kDoorbell, 0);
  if (flagStuck_) return;
  // The host gives the flag back (0) once its text is complete.
  if (side_.Peek(kCommandFlag) != 0) {
    ++faults_;
    return;
  }
  std::string text;
  uint32_t i = 0;
  for (; i < kCommandRoom; ++i) {
    const uint8_t b = side_.Peek(kCommandText + i);
    if (b == 0) break;
    text += static_cast<char>(b);
  }
  // The room is 255 - 33 = 222 bytes, so a text may have 221 and its zero. Without a zero the
  // command is dropped, but the flag goes back so that the host can send again.
  if (i == kCommandRoom) {
    ++faults_;
    side_.Poke(kCommandFlag, 0xFF);
    return;
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    commands_.push_back(text);
  }
  std::string_view command = text;
  if (!command.empty() && command.back() == '\r') command.remove_suffix(1);
  // Called without lock_ held, because Send below takes it and the mutex is not recursive.
  std::string reply = silent_ ? std::string() : reply_(command, platform::TickCount());
  // One answer per line.
  size_t from = 0;
  // "A\rB\r" is queued as "A\r" and "B\r"; a last piece without CR is sent as it is.
  while (from < reply.size()) {
    size_t cr = reply.find('\r', from);
    const size_t end = cr == std::string::npos ? reply.size() : cr + 1;
    Send(reply.substr(from, end - from));
    from = end;
  }
  side_.Poke(kCommandFlag, 0xFF);
}

void CardFirmware::HandOut() {
  if (side_.Peek(kAnswerFlag) == 0xFF) return;  // the host has not taken the last one
  std::string line;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (out_.empty()) return;
    line = std::move(out_.front());
    out_.pop_front();
  }
  // Keeps the text within bytes 65 to 97.
  if (line.size() > kAnswerRoom) line.resize(kAnswerRoom);
  for (uint32_t i = 0; i < line.size(); ++i) side_.Poke(kAnswerText + i, static_cast<uint8_t>(line[i]));
  // Set after the text, since it tells the host that the answer is complete.
  side_.Poke(kAnswerFlag, 0xFF);
  if (options_.interrupts) {
    // The cause bit is set before the interrupt is raised, and bits already standing are kept.
    side_.Poke(kInterruptFlags, side_.Peek(kInterruptFlags) | 1);
    side_.RaiseInterrupt();
  }
}

// ---------------------------------------------------------------------------

CardServer::CardServer(const simctl::Model& model, double speed, FirmwareOptions options)
    : sim_(model, speed),
      firmware_(
          side_,
          [this](std::string_view command, uint32_t nowMs) {
            // The serving thread answers here while another may be in SetStored.
            std::lock_guard<std::mutex> g(simLock_);
            return sim_.Answer(command, nowMs);
          },
          [this](uint32_t nowMs) {
            std::lock_guard<std::mutex> g(simLock_);
            return sim_.Due(nowMs);
          },
          options) {}

CardServer::~CardServer() { Stop(); }

bool CardServer::Start(uint32_t cardIndex) {
  // When the memory cannot be made, no thread is started.
  if (!side_.Create(cardIndex)) return false;
  firmware_.Start();
  return true;
}

void CardServer::Stop() { firmware_.Stop(); }

void CardServer::SetStored(std::string_view key, std::string_view words) {
  std::lock_guard<std::mutex> g(simLock_);
  sim_.SetStored(key, words);
}

}  // namespace simcard
