#include "logview/ZVLogPacket.h"

#include <cstdint>

#include "platform/PacketSocket.h"
#include "platform/TextCodec.h"

namespace logview {

namespace {

// Length of the UTF-8 sequence that a lead byte begins; 0 for a byte that
// cannot begin one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Drops a character at the end of bytes that lacks its last bytes.
std::string_view WithoutBrokenLastCharacter(std::string_view bytes) {
  // A sequence is at most 4 bytes: its lead byte is among the last 3 when
  // it is incomplete.
  const size_t look = bytes.size() < 3 ? bytes.size() : 3;
  for (size_t back = 1; back <= look; ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = SequenceLength(c);
    if (need > back) bytes.remove_suffix(back);
    break;
  }
  return bytes;
}

}  // namespace

std::string PacketText(std::string_view packet, bool cut) {
  const size_t zero = packet.find('\0');
  std::string_view bytes = packet;
  if (zero != std::string_view::npos) {
    bytes = packet.substr(0, zero);
  } else if (cut) {
    bytes = WithoutBrokenLastCharacter(packet);
  }
  return platform::Utf16ToUtf8(platform::Utf8ToUtf16(bytes));
}

std::string TextPacket(std::string_view text) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  if (text.size() > kMaxPacketBytes - 1) text = WithoutBrokenLastCharacter(text.substr(0, kMaxPacketBytes - 1));
  std::string packet(text);
  packet.push_back('\0');
  return packet;
}

std::string SocketPath(bool create, std::string* why) {
  if (why) why->clear();
  std::string path = platform::EnvironmentString("ZVLOGVIEW_SOCKET");
  if (!path.empty()) return path;
  const std::string folder = platform::PrivateRuntimeFolder(create, why);
  if (folder.empty()) return {};
  return folder + "/ZVLogView.sock";
}

}  // namespace logview
