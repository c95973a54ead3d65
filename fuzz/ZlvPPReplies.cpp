// Feeds arbitrary controller replies to every query of the PP family's
// command set: the table's families and the operations with a reply of
// their own, the feedback texts, the polled moves and the configuration
// read-out.  The input's lines (split at "\n") are the replies in turn; the
// first byte picks the axis count.  The library's own exceptions are the
// expected outcome of bad replies; anything else (another exception, a
// crash, a sanitizer report, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commandsets/St_ZlvPP.h"
#include "fuzz/ReplyFeed.h"

namespace {

using fuzzfeed::ReplyFeed;

class Probe : public TSt_ZelvoPP {
 public:
  explicit Probe(ReplyFeed& feed) : TSt_ZelvoPP(nullptr), io(feed) { IFACE = &io; }

  void RunAll() {
    std::vector<std::function<void()>> queries = {
#define ZV_PP_VECTOR(Set, Get, K) [&] { Get(); },
#define ZV_PP_VECTOR_GET(Get, K) [&] { Get(); },
#define ZV_PP_VECTOR_F(Set, Get, K, Digits) [&] { Get(); },
#define ZV_PP_INTVEC(Set, Get, K, Max) [&] { Get(); },
#define ZV_PP_INTVEC_GET(Get, K) [&] { Get(); },
#define ZV_PP_INTVEC_CUT(Set, Get, K, Max) [&] { Get(); },
#define ZV_PP_FLAGS(Set, Get, K) [&] { Get(); },
#define ZV_PP_FLAGS_GET(Get, K) [&] { Get(); },
#define ZV_PP_INT(Set, Get, K, Max) [&] { Get(); },
#define ZV_PP_INT_GET(Get, K) [&] { Get(); },
#define ZV_PP_SWITCH(Set, Get, K) [&] { Get(); },
#define ZV_PP_SWITCH_GET(Get, K) [&] { Get(); },
#define ZV_PP_DOUBLE(Set, Get, K) [&] { Get(); },
#define ZV_PP_INTLIST_GET(Get, K) [&] { Get(); },
#include "commandsets/ZlvPPVocab.def"
        [&] { GetSpeedConTN(); },
        [&] { GetAutoKommResult(); },
        [&] { int32_t f; GetJoystickAxes(f); },
        [&] { int32_t f; GetSwChange(f); },
        [&] { GetPTemp(); },
        [&] { GetPT100Resistance(); },
        [&] { GetTablePos(3); },
        [&] { GetSpeed(); },
        [&] { GetManModeLinktoAxis(2); },
        [&] { GetTriggerHysterese(); },
        [&] { GetTriggerCount(); },
        [&] { GetDigOutLinktoSignal(1); },
        [&] { GetInvertDigOutSignal(1); },
        [&] { GetMoveSeqVar(); },
        [&] { GetGear(); },
        [&] { GetEncoderPosition(); },
        [&] { GetPowerAmplifier(); },
        [&] { GetDigitalInputsE(); },
        [&] { double lo = 0, hi = 0; GetLimit(1, lo, hi); },
        [&] { std::string f; SetAutoKomm(f); },
        [&] { std::string f; SetMoveSeqStatus(1, f); },
        [&] { std::string f; SetDigInStatus(2, f); },
        [&] { std::string f; MoveRelV(MakeDV4(-1, 0, 0, 0), f); },
        [&] { GetSysStatus(); },
        [&] { ConfigMaxAxes(3); },
        [&] { TZV_ControlPars p{}; GetControlPars(p); },
    };
    const uint8_t axes = AnzAchsen;
    // EConvertError, EReadIFACE, EWrongParaValue
    io.RunEach(queries, [&] { AnzAchsen = axes; });
  }

 private:
  ReplyFeed& io;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ReplyFeed io(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  Probe st(io);
  st.AnzAchsen = static_cast<uint8_t>(1 + (data[0] & 0x03));
  st.AutoStatus = 1;
  st.toMove = 5;  // bounds the polled move
  st.RunAll();
  return 0;
}
