// zelvo_simcard: a simulated PCI controller card.  Serves the mailbox of a
// card number like the card's firmware, with a simulated interpreter
// controller behind it, at the card's socket in the user's private runtime
// folder ("ZelvoPci<N>.card"); a host of the same user connects to it with
// interface type 6 and that card number.  Prints the socket's path and
// serves until interrupted.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/NumberText.h"
#include "platform/CardDevice.h"
#include "platform/PacketSocket.h"
#include "tools/SimCard.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

const char kUsage[] =
    "usage: zelvo_simcard [--card N] [--model NAME] [--speed UNITS_PER_S] [--no-interrupts]\n"
    "                     [--inputs BITS]\n"
    "  --card N          card number served (default 0)\n"
    "  --model NAME      controller model (default zp4); one of: ";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  int32_t card = 0;
  std::string model = "zp4";
  double speed = 10;
  bool interrupts = true;
  int32_t inputs = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    auto value = [&]() -> std::string_view { return i + 1 < args.size() ? args[++i] : std::string_view(); };
    bool ok = true;
    if (a == "--help" || a == "-h") {
      std::printf("%s%s\n%s", kUsage, simctl::ModelNames().c_str(),
                  "  --speed S         axis speed in units per second (default 10)\n"
                  "  --no-interrupts   the card raises no interrupts (the host polls)\n"
                  "  --inputs BITS     the digital inputs word (decimal)\n");
      return 0;
    } else if (a == "--card") {
      ok = numtext::TryParseInt(value(), card) && card >= 0;
    } else if (a == "--model") {
      model = std::string(value());
      ok = simctl::FindModel(model) != nullptr;
    } else if (a == "--speed") {
      ok = numtext::TryParseFloat(value(), speed) && speed > 0;
    } else if (a == "--no-interrupts") {
      interrupts = false;
    } else if (a == "--inputs") {
      ok = numtext::TryParseInt(value(), inputs) && inputs >= 0 && inputs <= 0xFFFF;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "zelvo_simcard: bad argument %.*s (--help lists the options)\n",
                   static_cast<int>(a.size()), a.data());
      return 2;
    }
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  // Why the socket cannot be had, in words: "Operation not permitted" says
  // nothing of a folder that another user owns.
  std::string refused;
  if (platform::PrivateRuntimeFolder(true, &refused).empty()) {
    std::fprintf(stderr, "zelvo_simcard: cannot serve card %d: no private folder for its socket: %s\n", card,
                 refused.c_str());
    return 1;
  }
  const std::string path = platform::CardSocketPath(static_cast<uint32_t>(card), true);
  if (path.size() > platform::kMaxSocketPathBytes) {
    std::fprintf(stderr,
                 "zelvo_simcard: cannot serve card %d at %s: the path is %zu bytes, longer than the %zu a socket "
                 "address holds (a shorter XDG_CACHE_HOME, or the user's own XDG_RUNTIME_DIR, helps)\n",
                 card, path.c_str(), path.size(), platform::kMaxSocketPathBytes);
    return 1;
  }

  simcard::CardServer server(*simctl::FindModel(model), speed, simcard::FirmwareOptions{interrupts});
  server.Firmware().SetDigitalInputs(static_cast<uint16_t>(inputs));
  if (!server.Start(static_cast<uint32_t>(card))) {
    std::fprintf(stderr, "zelvo_simcard: cannot serve card %d: %s\n", card, std::strerror(errno));
    return 1;
  }
  std::printf("%s\n", server.Path().c_str());
  std::fflush(stdout);
  // Any thread of the process may take the signal, so look at its mark now
  // and then rather than wait for it here.
  while (!gStop) {
    const timespec period{0, 100 * 1000 * 1000};
    nanosleep(&period, nullptr);
  }
  server.Stop();
  return 0;
}
