// zelvo_simctl: a simulated interpreter controller on a pseudo-terminal.
//   zelvo_simctl [--model NAME] [--speed UNITS_PER_SECOND]
// Prints the terminal's path (point a host's serial port at it) and serves
// until interrupted.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/NumberText.h"
#include "tools/SimController.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

int Usage() {
  std::fprintf(stderr, "usage: zelvo_simctl [--model NAME] [--speed UNITS_PER_SECOND]\nmodels: %s\n",
               simctl::ModelNames().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view modelName = "zv4";
  double speed = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--model" && i + 1 < argc) {
      modelName = argv[++i];
    } else if (arg == "--speed" && i + 1 < argc) {
      if (!numtext::TryParseFloat(argv[++i], speed) || !(speed > 0)) return Usage();
    } else {
      return Usage();
    }
  }
  const simctl::Model* model = simctl::FindModel(modelName);
  if (!model) return Usage();

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  simctl::PtyServer server(*model, speed);
  std::printf("%s\n", server.Path().c_str());
  std::fflush(stdout);
  while (!gStop) pause();
  server.Stop();
  return 0;
}
