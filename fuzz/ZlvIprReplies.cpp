// Feeds arbitrary controller replies to every reply parser and status check
// of the interpreter command set.  The input's lines (split at "\n") are the
// replies in turn; the first byte picks the axis counts.  The library's own
// exceptions are the expected outcome of bad replies; anything else (another
// exception, a crash, a sanitizer report, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commandsets/st_ZlvIpr.h"
#include "fuzz/ReplyFeed.h"

namespace {

using fuzzfeed::ReplyFeed;

// Runs each parser and check once over the same replies.
class Probe : public Tst_ZelvoIPR {
 public:
  explicit Probe(ReplyFeed& feed) : Tst_ZelvoIPR(nullptr), io(feed) { IFACE = &io; }
  // The active axes as a plain mask query, so calibration runs on replies.
  void GetActiveAxes(int32_t& Flags) override { Flags = QueryInt("axis"); }

  void RunAll() {
    const std::vector<std::function<void()>> parsers = {
        [&] { QueryInt("k"); },
        [&] { QueryDouble("k"); },
        [&] { QueryFirstDouble("ctrs"); },
        [&] { QueryVector("ctrf"); },
        [&] { QueryVector("k"); },
        [&] { QueryVectorTVRO("k"); },
        [&] { QueryIntVector("k"); },
        [&] { QueryIntList("k"); },
        [&] { QueryBoolVector("k"); },
        [&] { QueryDigit("k"); },
        [&] { QueryDoubleBits("k"); },
        [&] { QueryDigFkt(20, "\r"); },
        [&] { QueryDigInMask(false); },
        [&] { GetError(); },
        [&] { GetStatus(); },
        [&] { GetPos(); },
        [&] { GetPosTVRO(); },
        [&] { GetPosSingleAxis(2); },
        [&] { GetJoystick(); },
        [&] { GetAutoStatus(); },
        [&] { PosAbs(MakeDV4(1, 2, 3, 4), true); },
        [&] { SetJoystick(0); },
        [&] { Calibrate(true); },
        [&] { RMeasureEx(3); },
        [&] { CalibrateEx(4); },
        [&] { WaitForAxisStop(0x7FFFFFFF, 0); },
        [&] { CheckPosReply(io.lines[0]); },
        [&] { CheckAxisLetters(io.lines[0], -1); },
    };
    // EConvertError, EReadIFACE, EZVCmdError, EWrongParaValue, EAbort
    io.RunEach(parsers, [&] { AutoStatus = 1; });
  }

 private:
  ReplyFeed& io;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ReplyFeed io(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  Probe st(io);
  st.AnzAchsen = static_cast<uint8_t>(data[0] & 0x0F);  // beyond 4 on purpose
  st.AnzOutAchsen = static_cast<uint8_t>(data[0] >> 4);
  st.toMove = 5;  // bounds the polling of WaitForAxisStop
  st.RunAll();
  return 0;
}
