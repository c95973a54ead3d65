/*
 * Talks to a controller card through a window of ports, where a flag byte reads 0xFF once the card
 * is ready. Init comes first: it creates the shared port objects, opens the window and accepts the
 * card by its version answer. An exchange is WriteString, then ReadString, both waiting in
 * PollFlag on the calling thread. Reset only raises AktionAbbrechen, which these waits look at.
 * Analog values and positions are requested by writing 0 to their flag; the digital words need no
 * handshake.
 */
#include "interfaces/if_DPRAM.h"

#include "interfaces/KrmUVocab.h"
#include "interfaces/VIo32.h"
#include "platform/Clock.h"
#include "platform/PortIO.h"

namespace {

constexpr uint32_t kCardWaitMs = 500;

}  // namespace

// "U1UU2U3" gives "U1", "UU2" and "U3". The pieces are views into the caller's text, which must
// outlive them.
std::vector<std::string_view> DpramCommandPieces(std::string_view s) {
  std::vector<std::string_view> pieces;
  if (s.empty() || s.front() != 'U') {
    pieces.push_back(s);
    return pieces;
  }
  size_t begin = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == 'U' && s[i - 1] != 'U') {
      pieces.push_back(s.substr(begin, i - begin));
      begin = i;
    }
  }
  pieces.push_back(s.substr(begin));
  return pieces;
}

TIFACE_DPRAM::TIFACE_DPRAM(TZelvoGer* AControl) : TIFACE_GER(AControl) { IFACE_Typ = TIFACE_Typ::DPRAM; }

// Before the first Init there are no port objects: inputs read an empty bus.
uint8_t TIFACE_DPRAM::In(uint32_t offset) {
  TPort* p = Port();
  return p ? p->InPort(platform::PortAt(BasisAdr, offset)) : 0xFF;
}
uint16_t TIFACE_DPRAM::InW(uint32_t offset) {
  TPortW* p = PortW();
  return p ? p->InPortW(platform::PortAt(BasisAdr, offset)) : 0xFFFF;
}
void TIFACE_DPRAM::Out(uint32_t offset, uint8_t v) {
  if (TPort* p = Port()) p->OutPort(platform::PortAt(BasisAdr, offset), v);
}
void TIFACE_DPRAM::OutW(uint32_t offset, uint16_t v) {
  if (TPortW* p = PortW()) p->OutPortW(platform::PortAt(BasisAdr, offset), v);
}

bool TIFACE_DPRAM::AbortRequested() const { return AktionAbbrechen && AktionAbbrechenErlaubt; }

template <class Aborted>
bool TIFACE_DPRAM::PollFlag(uint32_t offset, uint32_t ms, Aborted aborted) {
  const uint32_t start = platform::TickCount();
  // The flag is read before the clock, so one that came during the last sleep still counts. A
  // refused input also reads 0xFF and ends the wait as success.
  while (In(offset) != 0xFF) {
    if (platform::TicksSince(start) > ms) return false;
    if (aborted()) {
      AktionAbbrechen = false;  // delivered
      throw EAbort("Operation aborted");
    }
    platform::SleepMs(static_cast<uint32_t>(SleepTime > 0 ? SleepTime.load() : 1));
  }
  return true;
}

void TIFACE_DPRAM::Init(const std::string&, uint32_t BR) {
  CreatePortHandlers();
  if (IoHandler()->Status != 0) throw EInitIFACE(dpramtext::kNoDriver);
  // A BR of 639 or less keeps the base already set.
  if (BR > 639) BasisAdr = static_cast<uint16_t>(BR);
  // Real ports are reached only inside the card's window.
  if (!platform::CurrentPortIO()->OpenWindow(BasisAdr, dpram::kWindowSize)) throw EInitIFACE(dpramtext::kNoDriver);
  Out(dpram::kAnswerFlag, 0);
  ReadWaitTimeRS232 = kCardWaitMs;
  std::string answer;
  try {
    // The legacy version query, sent as two mailbox commands.
    WriteString(krmu::ActionLine(krmu::Version) + krmu::ReplyLine(), false);
    ReadString(answer);
  } catch (...) {
    // A timeout and an abort both end here as "not found".
    throw EInitIFACE(dpramtext::kNotFound);
  }
  // An empty bus passes both flag waits and yields 33 bytes of 0xFF, so only the leading "V" tells
  // a card from none.
  if (answer.empty() || answer.front() != 'V') throw EInitIFACE(dpramtext::kNotFound);
}

void TIFACE_DPRAM::Reset() { AktionAbbrechen = true; }

void TIFACE_DPRAM::ReadString(std::string& s) {
  s.clear();
  // The abort of this exchange is kept from its WriteString on, so one that
  // comes just before the read begins is not lost.
  if (!PollFlag(dpram::kAnswerFlag, ReadWaitTimeRS232, [this] { return AbortRequested(); }))
    throw EReadIFACE(dpramtext::kReadTimeout);
  // The CR stays in s as its last character; without one the answer ends after 33 bytes.
  for (uint32_t i = 0; i < dpram::kMaxAnswer; ++i) {
    const char c = static_cast<char>(In(dpram::kAnswer + i));
    s += c;
    if (AbortRequested()) {
      AktionAbbrechen = false;
      // Clearing the flag keeps the half-read answer from being taken for the next one.
      Out(dpram::kAnswerFlag, 0);
      throw EAbort("Operation aborted");
    }
    if (c == '\r') break;
  }
  Out(dpram::kAnswerFlag, 0);
  AddProtLine(kProtReceived, s);
}

void TIFACE_DPRAM::MailboxCommand(std::string_view bytes) {
  // Longer commands would run into the answer mailbox.
  if (bytes.size() > dpram::kMaxCommand) throw EWriteIFACE(dpramtext::kWriteTooLong);
  // Unlike the read, this wait can be aborted even while AktionAbbrechenErlaubt is off.
  if (!PollFlag(dpram::kCommandFlag, ReadWaitTimeRS232, [this] { return AktionAbbrechen.load(); }))
    throw EWriteIFACE(dpramtext::kWriteTimeout);
  for (size_t i = 0; i < bytes.size(); ++i) Out(dpram::kCommand + static_cast<uint32_t>(i), static_cast<uint8_t>(bytes[i]));
  // After the longest command, 1022 bytes, this zero lands at 0x401 + 1022 = 0x7FF, just below the
  // answer flag.
  Out(dpram::kCommand + static_cast<uint32_t>(bytes.size()), 0);
  Out(dpram::kCommandFlag, 0);
  Out(dpram::kAnswerFlag, 0);
}

void TIFACE_DPRAM::WriteString(const std::string& s, bool) {
  // A new exchange: an abort aimed at an earlier one is spent.
  AktionAbbrechen = false;
  const auto pieces = DpramCommandPieces(s);
  // Checked for all pieces first, so that a long one cannot leave earlier ones already sent.
  for (const auto& p : pieces)
    if (p.size() > dpram::kMaxCommand) throw EWriteIFACE(dpramtext::kWriteTooLong);
  for (const auto& p : pieces) MailboxCommand(p);
  AddProtLine(kProtSent, s);
}

void TIFACE_DPRAM::AnalogHandshake() {
  ReadWaitTimeRS232 = kCardWaitMs;
  Out(dpram::kAnalogFlag, 0);
  if (!PollFlag(dpram::kAnalogFlag, kCardWaitMs, [] { return false; })) throw EReadIFACE(dpramtext::kReadTimeout);
}

int TIFACE_DPRAM::ReadAnalogInput(int Index) {
  if (Index < 0 || Index > 3) return 0;
  AnalogHandshake();
  // Index 3 reads at 5 + 6 = 11, the last word before kPt100.
  const uint16_t v = InW(dpram::kAnalogIn + 2 * static_cast<uint32_t>(Index));
  Out(dpram::kAnalogFlag, 0);
  return v;
}

uint16_t TIFACE_DPRAM::ReadDigitalInputs() { return InW(dpram::kDigIn); }

void TIFACE_DPRAM::WriteDigitalOutputs(uint16_t bits) { OutW(dpram::kDigOut, bits); }

void TIFACE_DPRAM::ReadIPOS(int32_t& x, int32_t& y, int32_t& z) {
  ReadWaitTimeRS232 = kCardWaitMs;
  x = y = z = 0;
  Out(dpram::kPosFlag, 0);
  // Puts the flag back to 0 on the timeout's throw too.
  struct Release {
    TIFACE_DPRAM& self;
    ~Release() { self.Out(dpram::kPosFlag, 0); }
  } release{*this};
  if (!PollFlag(dpram::kPosFlag, kCardWaitMs, [] { return false; })) throw EReadIFACE(dpramtext::kReadTimeout);
  // A word of 4660 and a byte of 2 give 4660 + 131072 = 135732.
  auto axis = [&](uint32_t at) { return static_cast<int32_t>(InW(at) + 65536 * static_cast<int32_t>(In(at + 2))); };
  x = axis(dpram::kPosX);
  y = axis(dpram::kPosX + 3);
  z = axis(dpram::kPosX + 6);
}

void TIFACE_DPRAM::ReadInputs2(uint16_t& pt100, uint16_t& mv, uint16_t& v24) {
  // One request serves all three words.
  AnalogHandshake();
  pt100 = InW(dpram::kPt100);
  mv = InW(dpram::kMilliVolt);
  v24 = InW(dpram::kVolt24);
  Out(dpram::kAnalogFlag, 0);
}
