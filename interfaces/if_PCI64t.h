// The PCI card through the card driver (interface type 6): the card's
// mailbox read and written through the driver's requests, one card per host
// at a time, and the card's digital inputs reported to the host's callback
// whenever they change.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "interfaces/if_PCIMailbox.h"
#include "platform/CardDevice.h"

namespace pci64text {
inline constexpr const char* kReadTimeout = "DPRAM String Read Timeout !";
inline constexpr const char* kPosTimeout = "DPRAM PosCmd Read Timeout !";
inline constexpr const char* kWriteFlag = "WRITE: DPRAM write timeout !! Semaphor vom API gesetzt";
inline constexpr const char* kAnalogTimeout = "DPRAM Anain Read Timeout !!";
inline constexpr const char* kInputs2Timeout = "DPRAM pt100... Read Timeout !!";
inline constexpr const char* kInUse = " allready used in another Application!!";
inline constexpr const char* kCannotConnect = "Can't connect to ";
// Why a card that is there is not used (after "Can't connect to <name> !!").
inline constexpr const char* kNotOwnCard = " (the card is served by another user)";
inline constexpr const char* kUnsealedCard = " (the card's memory is not sealed against shrinking)";
}  // namespace pci64text

class TIFACE_PCI64T : public TPciMailboxIface {
 public:
  // Opens the device of a card number; tests put in-process memory there.
  using DeviceOpener =
      std::function<std::unique_ptr<platform::CardDevice>(uint32_t cardIndex, platform::CardOpenResult& result)>;

  explicit TIFACE_PCI64T(TZelvoGer* AControl, DeviceOpener opener = {});
  ~TIFACE_PCI64T() override;

  // ComStr is not used; BR is the card number.
  using TIFACE_GER::Init;
  void Init(const std::string& ComStr, uint32_t BR) override;

  // Waits at most TimeoutMs for the card's interrupt; true when it came.
  virtual bool WaitForInterrupt(int32_t TimeoutMs);
  uint8_t GetDPRAM(int Offset) override;
  void SetDPRAM(int Offset, uint8_t Value) override;
  // Two bytes in one request, low byte first.
  uint16_t GetDPRAM_W(int Offset) override;
  void SetDPRAM_W(int Offset, uint16_t Value) override;

  // The command thread's read of the inputs after each of its 20 ms waits;
  // the input watch reports what it read.  A failed read changes nothing.
  void ReadDigitalInputsForCallback();

 private:
  bool PollAnswer(std::string& text) override;
  void WaitForCard(uint32_t ms) override;
  void WaitAfterRequest() override;
  void WakeCard() override;
  void ReleaseCard() override;
  bool CardGone() override;
  void PutCommandText(const std::string& s) override;
  bool WatchedInputs(uint16_t& bits) override;

  DeviceOpener opener_;
  // Shared with nobody, but reached by several threads; the device itself is
  // safe for that.
  std::unique_ptr<platform::CardDevice> device_;
  // The inputs last read for the input watch, and whether any read yet.
  std::atomic<uint16_t> polledIos_{0};
  std::atomic<bool> havePolled_{false};
};
