// zelvo_simctl: a simulated interpreter controller on a pseudo-terminal,
// optionally one that misbehaves (zelvo_simctl --help lists the options).
// Prints the terminal's path (point a host's serial port at it) and serves
// until interrupted, or until a fault hangs the line up.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/SimController.h"
#include "tools/SimOptions.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  simctl::SimOptions options;
  std::string error;
  if (!simctl::ParseSimOptions(args, options, error)) {
    std::fprintf(stderr, "zelvo_simctl: %s (--help lists the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(simctl::SimUsage().c_str(), stdout);
    return 0;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  simctl::PtyServer server(*simctl::FindModel(options.model), options.speed, options.faults);
  server.SetSilentUnknown(options.silentUnknown);  // before a host can know the path
  std::printf("%s\n", server.Path().c_str());
  std::fflush(stdout);
  // Any thread of the process may take the signal, so look at its mark
  // (and for a hang-up) now and then rather than wait for it here.
  while (!gStop && !server.HungUp()) {
    const timespec period{0, 100 * 1000 * 1000};
    nanosleep(&period, nullptr);
  }
  if (server.HungUp()) std::fputs("zelvo_simctl: the line is hung up\n", stderr);
  server.Stop();
  return 0;
}
