#include "logview/ZVLogSend.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "logview/ZVLogPacket.h"
#include "platform/PacketSocket.h"

extern "C" int ZVLogSend(const char* text) {
  try {
    const std::string path = logview::SocketPath(false);
    if (path.empty()) return -1;
    const std::string packet = logview::TextPacket(text ? text : "");
    const int fd = platform::ConnectPacketSocket(path, ZVLOGSEND_TIMEOUT_MS);
    if (fd < 0) {
      if (errno == EAGAIN) errno = ETIMEDOUT;
      return -1;
    }
    int err = 0;
    char reply[8];
    size_t length = 0;
    uid_t listener = 0;
    if (!platform::PeerUserId(fd, listener)) {
      err = errno;
    } else if (listener != platform::CurrentUserId()) {
      // Another user's program listens at the name: it gets no text.
      err = EPERM;
    } else if (!platform::SendPacket(fd, packet)) {
      // EPIPE: the viewer closed the connection before the text went out.
      err = errno == EAGAIN ? ETIMEDOUT : errno == EPIPE ? ECONNRESET : errno;
    } else {
      const ssize_t n = platform::ReceivePacket(fd, reply, sizeof reply, length);
      if (n < 0) {
        err = errno == EAGAIN ? ETIMEDOUT : errno;
      } else if (n == 0) {
        err = ECONNRESET;
      } else if (std::string_view(reply, static_cast<size_t>(n)) != logview::kHandledReply ||
                 length != logview::kHandledReply.size()) {
        err = EPROTO;
      }
    }
    platform::CloseDescriptor(fd);
    if (err == 0) return 0;
    errno = err;
    return -1;
  } catch (...) {
    // Nothing may leave a C function; what throws here is a lack of memory.
    errno = ENOMEM;
    return -1;
  }
}
