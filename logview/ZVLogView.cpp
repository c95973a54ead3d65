// ZVLogView: the log viewer program.
//   ZVLogView [--headless]
// Receives the texts other programs send to its socket (zvlogsend, the
// ZVLogSend function), shows them with their time and writes them to its log
// file.  Its window is drawn when a display answers ($DISPLAY), else, and
// with --headless, it runs without one.  Prints "ZVLogView listening on <socket>" once it serves; ends on the
// last "_close", on "_hide" without file logging, or on SIGINT/SIGTERM, in
// each case with its settings saved.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "logview/ZVLogFrm.h"
#include "logview/ZVLogPacket.h"
#include "logview/ZVLogServer.h"
#include "platform/Notice.h"
#include "platform/PacketSocket.h"
#include "platform/ui/Display.h"
#include "platform/ui/Headless.h"

namespace {

// Headless, the messages meant for the user go to standard error.
class ConsoleHeadless : public platform::ui::HeadlessBackend {
 public:
  void ShowMessage(const std::string& text) override { platform::ShowNotice("ZVLogView", text); }
};

int Usage(FILE* to) {
  std::fputs(
      "usage: ZVLogView [--headless]\n"
      "Serves the socket in $ZVLOGVIEW_SOCKET, else $XDG_RUNTIME_DIR/ZVLogView.sock when that\n"
      "folder is the user's own and closed to others, else ZVLogView.sock in a private folder\n"
      "in $XDG_CACHE_HOME (or ~/.cache).\n",
      to);
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return Usage(stdout);
    } else {
      return Usage(stderr);
    }
  }

  std::string refused;
  const std::string path = logview::SocketPath(true, &refused);
  if (path.empty()) {
    std::fprintf(stderr, "ZVLogView: no private folder for the socket: %s\n", refused.c_str());
    return 1;
  }
  if (path.size() > platform::kMaxSocketPathBytes) {
    std::fprintf(stderr,
                 "ZVLogView: cannot serve %s: the path is %zu bytes, longer than the %zu a socket address holds "
                 "(set ZVLOGVIEW_SOCKET to a shorter one)\n",
                 path.c_str(), path.size(), platform::kMaxSocketPathBytes);
    return 1;
  }
  try {
    logview::TZVLogServer server;
    // Listening comes first: a second viewer must not touch the files of
    // the one that runs.
    if (!server.Listen(path)) {
      const int err = errno;
      std::fprintf(stderr, "ZVLogView: cannot serve %s: %s%s\n", path.c_str(), std::strerror(err),
                   err == EADDRINUSE ? " (another ZVLogView runs there)" : "");
      return 1;
    }
    platform::WakeOnTerminationSignals(&server.Waker());
    std::string why;
    const bool drawn = !headless && platform::ui::OpenDisplay(nullptr, &why);
    if (!headless && !drawn) std::fprintf(stderr, "ZVLogView: %s; running headless\n", why.c_str());
    if (!drawn) platform::ui::InstallBackend(std::make_unique<ConsoleHeadless>());
    bool served = false;
    {
      logview::TZVLogForm form;
      form.Show();
      std::printf("ZVLogView listening on %s\n", path.c_str());
      std::fflush(stdout);
      served = server.Run(form);
      if (!served) std::fprintf(stderr, "ZVLogView: waiting failed: %s\n", std::strerror(errno));
    }  // the form saves its settings here
    platform::WakeOnTerminationSignals(nullptr);
    if (drawn) {
      platform::ui::CloseDisplay();
    } else {
      platform::ui::InstallBackend(nullptr);
    }
    return served ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ZVLogView: %s\n", e.what());
    return 1;
  }
}
