// A simulated PCI controller card: the firmware's side of the mailbox (takes
// a command when the host rings the doorbell, hands out answers through the
// answer flag and the interrupt, keeps the digital and analog I/O words) over
// any card side, and a server that runs it on the sealed memory and socket of a
// card number with the simulated interpreter controller behind it.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CardDevice.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "tools/SimController.h"

namespace simcard {

// The mailbox as the card sees it.
inline constexpr uint32_t kDigIn = 0;
inline constexpr uint32_t kDigOut = 2;
inline constexpr uint32_t kAnalogReady = 4;
inline constexpr uint32_t kAnalogBase = 5;  // analog input k at 5 + 2k, k = 0..10
inline constexpr uint32_t kCommandFlag = 32;
inline constexpr uint32_t kCommandText = 33;
inline constexpr uint32_t kAnswerFlag = 64;
inline constexpr uint32_t kAnswerText = 65;
inline constexpr uint32_t kAnswerRoom = 33;
inline constexpr uint32_t kInterruptsOn = 220;
inline constexpr uint32_t kInterruptFlags = 254;
inline constexpr uint32_t kDoorbell = 255;
inline constexpr int kAnalogInputs = 11;

struct FirmwareOptions {
  bool interrupts = true;  // the card raises interrupts (byte 220)
};

class CardFirmware {
 public:
  // The reply to one command (its CR cut off): lines each ending with CR, or
  // nothing for a command that gets none.
  using Replier = std::function<std::string(std::string_view command, uint32_t nowMs)>;
  // Lines due unasked at nowMs (a move's status line), or nothing.
  using DueLines = std::function<std::string(uint32_t nowMs)>;

  CardFirmware(platform::CardSide& side, Replier reply, DueLines due = {}, FirmwareOptions options = {});
  ~CardFirmware();
  CardFirmware(const CardFirmware&) = delete;
  CardFirmware& operator=(const CardFirmware&) = delete;

  // Lays out the mailbox and serves it from a thread of its own until Stop.
  void Start();
  void Stop();

  void SetDigitalInputs(uint16_t bits);
  uint16_t DigitalOutputs() const { return outputs_.load(); }
  void SetAnalogInput(int k, uint16_t value);
  // Off: the card hands out no analog values any more (the host's wait runs
  // out).
  void SetAnalogReady(bool on) { analogReady_ = on; }
  // On: the card takes no command any more; the command flag stays 0.
  void SetCommandFlagStuck(bool stuck) { flagStuck_ = stuck; }
  // On: commands are taken but get no answer.
  void SetSilent(bool silent) { silent_ = silent; }
  // A line sent unasked (with its CR).
  void Send(std::string line);

  // The commands taken since the last call (their zero cut off), oldest first.
  std::vector<std::string> TakeCommands();
  // Doorbells rung against the protocol: the command flag not given back, or
  // a text without its zero before the doorbell.
  int ProtocolFaults() const { return faults_.load(); }
  // Waits until the card has served once since the call (inputs and analog
  // values set before are in the mailbox), every command rung so far is
  // taken and every answer is in the mailbox; false after timeoutMs.
  bool Sync(uint32_t timeoutMs = 10000);

  static constexpr uint32_t kTickMs = 2;

 private:
  void Serve(const std::atomic<bool>& stop);
  void Service();
  void TakeCommand();
  void HandOut();
  bool Idle();

  platform::CardSide& side_;
  Replier reply_;
  DueLines due_;
  FirmwareOptions options_;
  platform::Thread thread_;
  std::atomic<bool> stopping_{false};
  platform::Event serviced_{platform::Event::Mode::AutoReset};
  std::atomic<uint64_t> passes_{0};

  std::mutex lock_;  // guards what follows
  std::deque<std::string> out_;
  std::vector<std::string> commands_;
  std::array<uint16_t, kAnalogInputs> analog_{};
  uint16_t inputs_ = 0;

  std::atomic<uint16_t> outputs_{0};
  std::atomic<bool> analogReady_{true};
  std::atomic<bool> flagStuck_{false};
  std::atomic<bool> silent_{false};
  std::atomic<int> faults_{0};
};

// A simulated card of an interpreter model on the sealed memory and socket of a
// card number.
class CardServer {
 public:
  CardServer(const simctl::Model& model, double speed, FirmwareOptions options = {});
  ~CardServer();
  CardServer(const CardServer&) = delete;
  CardServer& operator=(const CardServer&) = delete;

  // Makes the card's memory and starts serving; false (errno set) when the
  // number is served already or the file cannot be made.
  bool Start(uint32_t cardIndex);
  void Stop();
  const std::string& Path() const { return side_.Path(); }
  // Ends the connection with the host, as the card's program does when it
  // dies; the card serves on for the next host.
  void HangUp() { side_.HangUp(); }
  CardFirmware& Firmware() { return firmware_; }
  void SetStored(std::string_view key, std::string_view words);

 private:
  std::mutex simLock_;
  simctl::SimController sim_;
  platform::SharedMemoryCard side_;
  CardFirmware firmware_;  // last: its thread ends before the rest goes
};

}  // namespace simcard
