// Feeds arbitrary controller replies to every reply parser and status check
// of the interpreter command set.  The input's lines (split at "\n") are the
// replies in turn; the first byte picks the axis counts.  The library's own
// exceptions are the expected outcome of bad replies; anything else (another
// exception, a crash, a sanitizer report, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commandsets/st_ZlvIpr.h"
#include "interfaces/if_Ger.h"

namespace {

class ReplyFeed : public TIFACE_GER {
 public:
  ReplyFeed() : TIFACE_GER(nullptr) {}
  std::vector<std::string> lines;
  size_t next = 0;

  void ReadString(std::string& s) override {
    if (next >= lines.size()) throw EReadIFACE("Read timeout");
    s = lines[next++];
  }
  void WaitForPosCmd(std::string& s) override { ReadString(s); }
};

class Probe : public Tst_ZelvoIPR {
 public:
  Probe() : Tst_ZelvoIPR(nullptr) {}
  using Tst_ZelvoIPR::CheckAxisLetters;
  using Tst_ZelvoIPR::CheckPosReply;
  using Tst_ZelvoIPR::QueryBoolVector;
  using Tst_ZelvoIPR::QueryDigFkt;
  using Tst_ZelvoIPR::QueryDigInMask;
  using Tst_ZelvoIPR::QueryDigit;
  using Tst_ZelvoIPR::QueryDouble;
  using Tst_ZelvoIPR::QueryDoubleBits;
  using Tst_ZelvoIPR::QueryFirstDouble;
  using Tst_ZelvoIPR::QueryInt;
  using Tst_ZelvoIPR::QueryIntList;
  using Tst_ZelvoIPR::QueryIntVector;
  using Tst_ZelvoIPR::QueryVector;
  using Tst_ZelvoIPR::QueryVectorTVRO;
  // The active axes as a plain mask query, so calibration runs on replies.
  void GetActiveAxes(int32_t& Flags) override { Flags = QueryInt("axis"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ReplyFeed io;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    io.lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }

  Probe st;
  st.IFACE = &io;
  st.AnzAchsen = static_cast<uint8_t>(data[0] & 0x0F);     // beyond 4 on purpose
  st.AnzOutAchsen = static_cast<uint8_t>(data[0] >> 4);
  st.AutoStatus = 1;
  st.toMove = 5;  // bounds the polling of WaitForAxisStop

  const std::vector<std::function<void()>> parsers = {
      [&] { st.QueryInt("k"); },
      [&] { st.QueryDouble("k"); },
      [&] { st.QueryFirstDouble("ctrs"); },
      [&] { st.QueryVector("ctrf"); },
      [&] { st.QueryVector("k"); },
      [&] { st.QueryVectorTVRO("k"); },
      [&] { st.QueryIntVector("k"); },
      [&] { st.QueryIntList("k"); },
      [&] { st.QueryBoolVector("k"); },
      [&] { st.QueryDigit("k"); },
      [&] { st.QueryDoubleBits("k"); },
      [&] { st.QueryDigFkt(20, "\r"); },
      [&] { st.QueryDigInMask(false); },
      [&] { st.GetError(); },
      [&] { st.GetStatus(); },
      [&] { st.GetPos(); },
      [&] { st.GetPosTVRO(); },
      [&] { st.GetPosSingleAxis(2); },
      [&] { st.GetJoystick(); },
      [&] { st.GetAutoStatus(); },
      [&] { st.PosAbs(MakeDV4(1, 2, 3, 4), true); },
      [&] { st.SetJoystick(0); },
      [&] { st.Calibrate(true); },
      [&] { st.RMeasureEx(3); },
      [&] { st.CalibrateEx(4); },
      [&] { st.WaitForAxisStop(0x7FFFFFFF, 0); },
      [&] { st.CheckPosReply(io.lines[0]); },
      [&] { st.CheckAxisLetters(io.lines[0], -1); },
  };
  for (const auto& parse : parsers) {
    io.next = 0;
    st.AutoStatus = 1;
    try {
      parse();
    } catch (const Exception&) {
      // EConvertError, EReadIFACE, EZVCmdError, EWrongParaValue, EAbort
    }
  }
  return 0;
}
