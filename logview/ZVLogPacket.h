// The log viewer's messages on its socket: where the socket lives, how a
// text travels in one packet, and the answer the viewer gives once it has
// handled a message.  The viewer and every sender share these rules.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace logview {

// The largest packet the viewer reads; the rest of a longer one is dropped.
inline constexpr size_t kMaxPacketBytes = 64 * 1024;
// The answer to every message once it has been handled: a 4-byte 0.
inline constexpr std::string_view kHandledReply{"\0\0\0\0", 4};

// The text a packet carries: its bytes up to the first zero byte, never more
// than the packet, read as UTF-8 (ill-formed bytes become U+FFFD).  For a
// packet that was cut (cut true), a character whose last bytes were cut off
// is dropped rather than shown as a broken one.
std::string PacketText(std::string_view packet, bool cut);

// The packet for text: its UTF-8 bytes and a zero byte, the text cut at a
// character boundary so that the packet fits into kMaxPacketBytes.
std::string TextPacket(std::string_view text);

// The viewer's socket: $ZVLOGVIEW_SOCKET when set, else "ZVLogView.sock" in
// the user's private runtime folder (platform::PrivateRuntimeFolder: the
// user's own $XDG_RUNTIME_DIR, else a 0700 folder in the user's cache
// folder, made when create is set).  Empty with errno set when no private
// folder can be had; why, when given, then says why in words.
std::string SocketPath(bool create, std::string* why = nullptr);

}  // namespace logview
