/*
 * Turns the words of a command line into the settings of the simulated controller and builds the
 * help text that describes them. Parsing fills a local copy and hands it over only after the last
 * check, so a refused command line leaves the caller's options as they were. Options that stand
 * alone are recognised first; the others take the following word as their value, and whole numbers
 * go through one range check. The help text repeats defaults and limits by hand, so a change to
 * either has to be made in both places.
 */
#include "tools/SimOptions.h"

#include <cstdint>

#include "common/NumberText.h"
#include "tools/SimController.h"

namespace simctl {
namespace {

// A whole number from min to max.
bool Count(std::string_view text, int64_t min, int64_t max, int64_t& value) {
  // A false result may still leave an out-of-range number in value, so callers must not use it
  // then.
  return numtext::TryParseInt(text, value) && value >= min && value <= max;
}

constexpr int64_t kMaxMs = 3600000;   // an hour
// Just the limit of the type: a count that parses is not too large, and it fits uint64_t once
// negatives are refused.
constexpr int64_t kMaxLines = INT64_MAX;

}  // namespace

std::string SimUsage() {
  return "usage: zelvo_simctl [options]\n"
         "Serves a simulated interpreter controller on a pseudo-terminal: prints the\n"
         "terminal's path (point a host's serial port at it) and serves until\n"
         "interrupted, or until a fault hangs the line up.\n"
         "\n"
         "  --model NAME                 the controller model (" +
         ModelNames() +
         "; default zv4)\n"
         "  --speed UNITS_PER_SECOND     how fast every axis moves (default 100)\n"
         "  --silent-unknown             leave a command it does not know unanswered; \"?err\"\n"
         "                               then answers 4 (interpreter and PP models)\n"
         "\n"
         "Faults, to try a host program against a controller that misbehaves\n"
         "(LINES counts the lines received from the start):\n"
         "  --split BYTES                send every reply in pieces of BYTES bytes\n"
         "  --split-gap MS               the pause between two pieces (default 20)\n"
         "  --delay MS                   send every reply MS milliseconds late\n"
         "  --lose-line LINE             lose the LINE-th line on its way: never acted on,\n"
         "                               never answered\n"
         "  --silent-after LINES         answer LINES lines, then read on but answer nothing\n"
         "  --stop-reading-after LINES   read LINES lines, then nothing more: the host's\n"
         "                               output backs up\n"
         "  --hangup-after LINES         answer LINES lines, hang the line up when the next\n"
         "                               one comes, and end\n"
         "  --stray-line TEXT            send TEXT and CR unasked after the first reply\n"
         "  --stray-every LINES          send the stray line after every LINES-th line instead\n"
         "  --help                       this text\n";
}

// A repeated option overrides the earlier one. "--help" does not end the parsing, so a bad
// argument after it still fails.
bool ParseSimOptions(const std::vector<std::string_view>& args, SimOptions& options, std::string& error) {
  SimOptions o;
  // Remembered until the end because "--stray-line" may come after "--stray-every".
  bool strayEvery = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    if (name == "--help" || name == "-h") {
      o.help = true;
      continue;
    }
    if (name == "--silent-unknown") {
      o.silentUnknown = true;
      continue;
    }
    if (name.substr(0, 2) != "--") {
      error = "unexpected argument: " + std::string(name);
      return false;
    }
    // This comes before the name is looked up, so an unknown option in last place is reported as
    // needing a value.
    if (i + 1 >= args.size()) {
      error = std::string(name) + " needs a value";
      return false;
    }
    // The word is taken as it stands, even with dashes in front: "--stray-line --help" makes
    // "--help" the stray text.
    const std::string_view value = args[++i];
    // Returns false so that a branch can report and leave in one statement.
    auto bad = [&](const char* what) {
      error = std::string(name) + ": " + what + ", not \"" + std::string(value) + "\"";
      return false;
    };
    int64_t n = 0;
    if (name == "--model") {
      if (!FindModel(value)) return bad(("one of " + ModelNames()).c_str());
      o.model = value;
    } else if (name == "--speed") {
      // Written as a negation so that a NaN is refused too.
      if (!numtext::TryParseFloat(value, o.speed) || !(o.speed > 0)) return bad("a number above 0");
    } else if (name == "--split") {
      // The upper bound keeps the count within size_t even where that has 32 bits.
      if (!Count(value, 1, INT32_MAX, n)) return bad("a byte count from 1");
      o.faults.splitBytes = static_cast<size_t>(n);
    } else if (name == "--split-gap") {
      if (!Count(value, 0, kMaxMs, n)) return bad("milliseconds from 0 to 3600000");
      o.faults.splitGapMs = static_cast<uint32_t>(n);
    } else if (name == "--delay") {
      if (!Count(value, 0, kMaxMs, n)) return bad("milliseconds from 0 to 3600000");
      o.faults.delayMs = static_cast<uint32_t>(n);
    } else if (name == "--lose-line") {
      if (!Count(value, 1, kMaxLines, n)) return bad("a line count from 1");
      o.faults.loseLine = static_cast<uint64_t>(n);
    } else if (name == "--silent-after") {
      if (!Count(value, 0, kMaxLines, n)) return bad("a line count from 0");
      o.faults.silentAfter = static_cast<uint64_t>(n);
    } else if (name == "--stop-reading-after") {
      if (!Count(value, 0, kMaxLines, n)) return bad("a line count from 0");
      o.faults.stopReadingAfter = static_cast<uint64_t>(n);
    } else if (name == "--hangup-after") {
      if (!Count(value, 0, kMaxLines, n)) return bad("a line count from 0");
      o.faults.hangUpAfter = static_cast<uint64_t>(n);
    } else if (name == "--stray-line") {
      // The CR is added on sending; one inside the text would make two lines of it.
      if (value.empty() || value.find('\r') != std::string_view::npos) return bad("a text without CR");
      o.faults.strayLine = value;
    } else if (name == "--stray-every") {
      if (!Count(value, 1, kMaxLines, n)) return bad("a line count from 1");
      o.faults.strayEvery = static_cast<uint64_t>(n);
      strayEvery = true;
    } else {
      error = "unknown option: " + std::string(name);
      return false;
    }
  }
  if (strayEvery && o.faults.strayLine.empty()) {
    error = "--stray-every needs --stray-line";
    return false;
  }
  options = std::move(o);
  return true;
}

}  // namespace simctl
