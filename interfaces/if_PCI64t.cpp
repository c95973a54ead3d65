#include "interfaces/if_PCI64t.h"

#include <algorithm>
#include <array>

using namespace pcimailbox;

namespace {

constexpr TPciMailboxIface::Style kStyle{
    pci64text::kReadTimeout,    pci64text::kPosTimeout, pci64text::kWriteFlag,
    pci64text::kAnalogTimeout,  pci64text::kInputs2Timeout,
    /*lastAnalog*/ 10,          /*reportAnalog*/ true,  /*hexReports*/ false,
    /*dumpOnReadTimeout*/ false, /*clearRestoresTime*/ true,
};

// Five equal looks at the answer flag before an answer is taken, so that a
// flag in the middle of being written is not taken for a ready one.
constexpr int kFlagLooks = 5;
// The reader's wait for the interrupt after a request (ms).
constexpr int32_t kRequestInterruptWaitMs = 50;

}  // namespace

TIFACE_PCI64T::TIFACE_PCI64T(TZelvoGer* AControl, DeviceOpener opener)
    : TPciMailboxIface(AControl, kStyle), opener_(std::move(opener)) {
  if (!opener_) opener_ = [](uint32_t card, platform::CardOpenResult& r) { return platform::OpenCardDevice(card, r); };
}

TIFACE_PCI64T::~TIFACE_PCI64T() {
  StopThreads();
  if (device_) device_->Close();
}

void TIFACE_PCI64T::Init(const std::string&, uint32_t BR) {
  if (device_) throw EInitIFACE(FCardName + pcitext::kNoResponse);  // one start per object
  FCardIndex = static_cast<int32_t>(BR);
  FCardName = platform::CardDeviceName(BR);
  // A real driver's device is locked on itself when it opens (a lock that
  // fails gives the same text); it needs no runtime folder.
  if (!platform::CardHasDriverDevice(BR)) TakeCardLock(FCardName);

  platform::CardOpenResult result = platform::CardOpenResult::Failed;
  device_ = opener_(BR, result);
  if (!device_ || result != platform::CardOpenResult::Ok) {
    device_.reset();
    const std::string cannot = pci64text::kCannotConnect + FCardName + " !!";
    switch (result) {
      case platform::CardOpenResult::Busy: throw EInitIFACE(FCardName + pci64text::kInUse);
      case platform::CardOpenResult::Locked: throw EInitIFACE(pcitext::kMutexHead + FCardName + pcitext::kMutexTail);
      case platform::CardOpenResult::NotOwn: throw EInitIFACE(cannot + pci64text::kNotOwnCard);
      case platform::CardOpenResult::Unsealed: throw EInitIFACE(cannot + pci64text::kUnsealedCard);
      default: throw EInitIFACE(cannot);
    }
  }
  if (GetDPRAM(kInterruptsOn) == 0xFF) {
    ISREnabled = true;
    GetDPRAM(kInterruptFlags);
    SetDPRAM(kInterruptFlags, 0);
  }
  StartThreads();
  GreetCard();
}

bool TIFACE_PCI64T::WaitForInterrupt(int32_t TimeoutMs) {
  if (!device_) return false;
  return device_->WaitForInterrupt(static_cast<uint32_t>(std::max(TimeoutMs, 0))) ==
         platform::CardDevice::WaitResult::Interrupt;
}

uint8_t TIFACE_PCI64T::GetDPRAM(int Offset) {
  uint8_t b = 0;
  if (!device_ || Offset < 0 || Offset >= kSize || !device_->Read(static_cast<uint32_t>(Offset), {&b, 1}))
    throw EReadIFACE(pcitext::kReadError);
  return b;
}

void TIFACE_PCI64T::SetDPRAM(int Offset, uint8_t Value) {
  if (!device_ || Offset < 0 || Offset >= kSize || !device_->Write(static_cast<uint32_t>(Offset), {&Value, 1}))
    throw EWriteIFACE(pcitext::kWriteError);
}

uint16_t TIFACE_PCI64T::GetDPRAM_W(int Offset) {
  uint8_t b[2] = {};
  if (!device_ || Offset < 0 || Offset + 1 >= kSize || !device_->Read(static_cast<uint32_t>(Offset), b))
    throw EReadIFACE(pcitext::kReadError);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void TIFACE_PCI64T::SetDPRAM_W(int Offset, uint16_t Value) {
  const uint8_t b[2] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
  if (!device_ || Offset < 0 || Offset + 1 >= kSize || !device_->Write(static_cast<uint32_t>(Offset), b))
    throw EWriteIFACE(pcitext::kWriteError);
}

void TIFACE_PCI64T::PutCommandText(const std::string& s) {
  // The text and its zero in one request.
  std::string bytes = s;
  bytes.push_back('\0');
  if (!device_ || !device_->Write(kCommandText, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
    throw EWriteIFACE(pcitext::kWriteError);
}

bool TIFACE_PCI64T::PollAnswer(std::string& text) {
  for (int i = 0; i < kFlagLooks; ++i)
    if (GetDPRAM(kAnswerFlag) != 0xFF) return false;
  // The flag and the answer area in one request.
  std::array<uint8_t, 1 + kAnswerRoom> area{};
  if (!device_->Read(kAnswerFlag, area)) throw EReadIFACE(pcitext::kReadError);
  text.clear();
  for (int i = 1; i <= kAnswerRoom; ++i) {
    text += static_cast<char>(area[static_cast<size_t>(i)]);
    if (area[static_cast<size_t>(i)] == '\r') break;
  }
  if (ISREnabled) {
    GetDPRAM(kInterruptFlags);
    SetDPRAM(kInterruptFlags, 0);
  }
  SetDPRAM(kAnswerFlag, 0);
  return true;
}

void TIFACE_PCI64T::WaitForCard(uint32_t ms) {
  // With interrupts the answer's own interrupt ends the wait, and so does the
  // card's going; without, the reader looks again after the poll interval.
  if (ISREnabled) {
    const auto r = device_->WaitForInterrupt(ms);
    if (r == platform::CardDevice::WaitResult::Gone) throw EReadIFACE(pcitext::kReadError);
    if (r != platform::CardDevice::WaitResult::Failed) return;
  }
  Pause(ms);
}

void TIFACE_PCI64T::WaitAfterRequest() { WaitForInterrupt(kRequestInterruptWaitMs); }

void TIFACE_PCI64T::WakeCard() {
  if (device_) device_->Wake();
}

void TIFACE_PCI64T::ReleaseCard() {
  if (device_) device_->Close();
}

bool TIFACE_PCI64T::CardGone() { return device_ && device_->Gone(); }

void TIFACE_PCI64T::ReadDigitalInputsForCallback() {
  try {
    polledIos_ = GetDPRAM_W(kDigIn);
    havePolled_ = true;
  } catch (const Exception&) {
  }
}

bool TIFACE_PCI64T::WatchedInputs(uint16_t& bits) {
  // Nothing is reported before the inputs were read once.
  if (!havePolled_) return false;
  bits = polledIos_;
  return true;
}
