// The ISA controller card: a dual-port memory in the processor's port space.
// Command lines go into the card's command mailbox, answers come out of its
// answer mailbox, and digital and analog values and the axes' positions are
// read from fixed places; everything is polled, without a thread of its own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/if_Ger.h"

// The fixed texts of this interface's exceptions.
namespace dpramtext {
inline constexpr const char* kNoDriver = "GIVEIO driver not installed";
inline constexpr const char* kNotFound = "No ZELVO-PC found at this port";
inline constexpr const char* kReadTimeout = "DPRAM Read Timeout !!";
inline constexpr const char* kWriteTimeout = "DPRAM Write Timeout !!";
inline constexpr const char* kWriteTooLong = "DPRAM Write: command longer than the mailbox !!";
}  // namespace dpramtext

// The card's port map, offsets from the base port.
namespace dpram {
inline constexpr uint16_t kDefaultBase = 832;  // 0x340
inline constexpr uint32_t kWindowSize = 0x1000;
inline constexpr uint32_t kDigIn = 0x000;          // word, card -> host
inline constexpr uint32_t kDigOut = 0x002;         // word, host -> card
inline constexpr uint32_t kAnalogFlag = 0x004;     // 0 from the host, 0xFF when the values are ready
inline constexpr uint32_t kAnalogIn = 0x005;       // word k at +5 + 2k, k = 0..3
inline constexpr uint32_t kPt100 = 0x00D;          // words at +13, +15, +17
inline constexpr uint32_t kMilliVolt = 0x00F;
inline constexpr uint32_t kVolt24 = 0x011;
inline constexpr uint32_t kCommandFlag = 0x400;    // 0xFF: the card takes a command
inline constexpr uint32_t kCommand = 0x401;        // command bytes, then 0
inline constexpr uint32_t kAnswerFlag = 0x800;     // 0xFF: an answer is ready
inline constexpr uint32_t kAnswer = 0x801;         // answer bytes up to CR, at most kMaxAnswer
inline constexpr uint32_t kPosFlag = 0xC00;        // 0 from the host, 0xFF when the positions are ready
inline constexpr uint32_t kPosX = 0xC01;           // word + 65536 x byte, then y at +0xC04, z at +0xC07
inline constexpr size_t kMaxAnswer = 33;
// The command bytes and their closing zero fit between the two flags.
inline constexpr size_t kMaxCommand = kAnswerFlag - kCommand - 1;
}  // namespace dpram

// The pieces WriteString sends as one mailbox command each: a text that
// begins with "U" is cut before every "U" that does not follow a "U"; any
// other text is one piece.
std::vector<std::string_view> DpramCommandPieces(std::string_view s);

class TIFACE_DPRAM : public TIFACE_GER {
 public:
  explicit TIFACE_DPRAM(TZelvoGer* AControl);

  using TIFACE_GER::Init;
  // BR above 639 is the base port; ComStr is not used.  Asks the card for
  // its version with the legacy query; an answer that does not begin with
  // "V" means no card.
  void Init(const std::string& ComStr, uint32_t BR) override;
  void Reset() override;
  void ReadString(std::string& s) override;
  void WriteString(const std::string& s, bool waitPos) override;

  virtual int ReadAnalogInput(int Index);
  virtual uint16_t ReadDigitalInputs();
  virtual void WriteDigitalOutputs(uint16_t bits);
  virtual void ReadIPOS(int32_t& x, int32_t& y, int32_t& z);
  virtual void ReadInputs2(uint16_t& pt100, uint16_t& mv, uint16_t& v24);

  uint16_t BasisAdr = dpram::kDefaultBase;

 private:
  uint8_t In(uint32_t offset);
  uint16_t InW(uint32_t offset);
  void Out(uint32_t offset, uint8_t v);
  void OutW(uint32_t offset, uint16_t v);
  // Polls a flag every SleepTime ms until it reads 0xFF; false after ms.
  // aborted, when set, is asked before every sleep.
  template <class Aborted>
  bool PollFlag(uint32_t offset, uint32_t ms, Aborted aborted);
  void MailboxCommand(std::string_view bytes);
  // The analog handshake: request the values, wait for them (500 ms).
  void AnalogHandshake();
  // An abort for the exchange in progress, when aborts may interrupt it.
  bool AbortRequested() const;
};
