// Feeds arbitrary packets to the log viewer as its socket would deliver
// them: the first byte picks how the input is cut into packets and which
// count as cut off at the size limit.  Every text must come out as UTF-8
// without a zero byte; a text sent again through the senders' packet must
// come back unchanged; the window must take every packet, commands
// included, without failing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "logview/ZVLogFrm.h"
#include "logview/ZVLogPacket.h"
#include "platform/TextCodec.h"

namespace {

logview::TZVLogForm& Form() {
  static logview::TZVLogForm* form = [] {
    char name[] = "/tmp/zelvo-fuzz-logview-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    return new logview::TZVLogForm(logview::TZVLogFolders{name, name});
  }();
  return *form;
}

void CheckText(std::string_view packet, bool cut) {
  const std::string text = logview::PacketText(packet, cut);
  if (text.find('\0') != std::string::npos) std::abort();
  if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(text)) != text) std::abort();  // well-formed UTF-8
  const std::string again = logview::TextPacket(text);
  if (again.size() > logview::kMaxPacketBytes || again.back() != '\0') std::abort();
  if (again.size() < logview::kMaxPacketBytes && logview::PacketText(again, false) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 61;
  const bool cut = data[0] & 0x80;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckText(rest, cut);
  while (!rest.empty()) {
    const std::string_view packet = rest.substr(0, piece);
    rest.remove_prefix(packet.size());
    CheckText(packet, cut);
    Form().WMCopyData(packet, cut);
  }
  return 0;
}
