// The connect handshake of the 32-bit library: only the types its interface
// table serves (the ISA card and the kit PCI card among them), one version
// query without a readiness poll, and the model choice by a code found
// anywhere in the reply, falling back to the oldest command sets.  The steps
// both builds share are in ZVConnect.cpp.
#if defined(ZELVO_BUILD32)

#include <string>
#include <string_view>
#include <vector>

#include "commandsets/St_Cvl.h"
#include "commandsets/St_ZlvPCI.h"
#include "commandsets/St_ZlvPP.h"
#include "commandsets/St_servo.h"
#include "commandsets/St_zelvo.h"
#include "commandsets/St_zlvpc.h"
#include "commandsets/st_ZlvIpr.h"
#include "commandsets/st_krm.h"
#include "common/ZvInterfaces.h"
#include "execution/ZVConnect.h"
#include "execution/ZVConnectSteps.h"

namespace {

#define ZV_DET_MODEL(Name, Bit) constexpr int kDetBit##Name = Bit;
#include "execution/ZVDetails.def"

constexpr uint32_t kReplyWaitMs = 2000;
// A reply whose CR stands at position 50 or later is read again; a line
// that keeps coming that long ends the repetition after this many reads.
constexpr size_t kLongReplyCr = 49;
constexpr int kVersionReads = 10;

bool Served(int32_t type) {
  const TZVInterfaceRow* row = ZVInterfaceRow(type);
  return row != nullptr && row->Build == TZVIfaceBuild::Served;
}

// Digit k of the text (counted from 1) as the command set's axis count: a
// controller that names none of 1 to 4 cannot be driven with four-axis
// vectors, so the connect fails instead.
uint8_t AxisDigit(std::string_view text, size_t k) {
  if (k < 1 || k > text.size()) throw EReadIFACE("No axis count in the version reply");
  const char c = text[k - 1];
  if (c < '1' || c > '4') throw EReadIFACE("No axis count in the version reply");
  return static_cast<uint8_t>(c - '0');
}

bool Has(std::string_view text, std::string_view code) { return text.find(code) != std::string_view::npos; }

template <class Set>
std::unique_ptr<Tst_ger> Make(TZVConnectHost& host) {
  return std::make_unique<Set>(host.ConnectControl());
}

}  // namespace

namespace zvconnect {

// One version query: "?ver" (read again while its line is too long), then
// "?det"; the legacy query when either fails.  NewCmds says whether "?ver"
// was answered.
void QueryVersion(TZVConnectHost& host, TIFACE_GER& iface, TZV_ControlInitPar& par, std::string& reply,
                  std::string& details) {
  par.NewCmds = 0;
  try {
    for (int read = 1;; ++read) {
      Ask(iface, "?ver\r", kReplyWaitMs, reply);
      const size_t cr = reply.find('\r');
      if (cr == std::string::npos || cr < kLongReplyCr || read >= kVersionReads || host.ConnectTerminated()) break;
    }
    if (Has(reply, "ERR")) throw EReadIFACE("");
    par.NewCmds = -1;
    AskDetails(iface, kReplyWaitMs, details);
  } catch (const Exception&) {
    LegacyQuery(iface, kReplyWaitMs, reply, details);
  }
}

// The command set the reply names, started over iface with its axis count.
std::unique_ptr<Tst_ger> ChooseModel(TZVConnectHost& host, TIFACE_GER& iface, TZV_ControlInitPar& par,
                                     const std::string& replyRead, int32_t detailValue) {
  par.VersionStr.Set(replyRead);
  std::string_view reply = replyRead;
  if (reply.starts_with("Vers:")) reply.remove_prefix(5);
  const bool newCmds = par.NewCmds != 0;
  const bool tvrOutputs = (detailValue >> kDetBitTVROutputs) & 1;

  std::unique_ptr<Tst_ger> strg;
  uint8_t axes = 0;
  int32_t tvro = 0;
  int32_t type = 0;
  if (Has(reply, "PP") || Has(reply, "PE")) {
    strg = Make<TSt_ZelvoPP>(host);
    axes = AxisDigit(reply, 3);
    type = Has(reply, "PP") ? 8 : 9;
  } else if (Has(reply, "ZP")) {
    strg = newCmds ? Make<TSt_ZelvoPCI>(host) : Make<Tst_ZELVO>(host);
    axes = AxisDigit(reply, 3);
    type = 2;
    tvro = tvrOutputs ? 2 : 0;
  } else if (Has(reply, "ZV")) {
    strg = newCmds ? Make<Tst_ZelvoIPR>(host) : Make<Tst_ZELVO>(host);
    axes = AxisDigit(reply, 3);
    type = -6;  // 6 with four axes, else 2
    tvro = tvrOutputs ? 3 : 0;
  } else if (Has(reply, "CV")) {
    strg = newCmds ? Make<Tst_ZelvoIPR>(host) : Make<Tst_CORVALE>(host);
    axes = AxisDigit(reply, 3);
    type = 4;
  } else if (Has(reply, "ZD")) {
    strg = newCmds ? Make<Tst_ZelvoIPR>(host) : Make<Tst_ZelvoServo>(host);
    axes = AxisDigit(reply, 3);
    type = 5;
  } else {
    std::string_view rest = reply;
    if (const size_t colon = rest.find(':'); colon != std::string_view::npos) rest.remove_prefix(colon + 1);
    if (Has(rest, "PC")) {
      strg = Make<Tst_ZELVOPC>(host);
      axes = AxisDigit(rest, 11);
      type = 3;
    } else if (rest.size() > 6) {
      strg = Make<Tst_ZELVO>(host);
      axes = AxisDigit(rest, 11);
      type = 2;
    } else {
      strg = Make<Tst_krm>(host);
      axes = Has(rest, "--") ? 2 : 3;
      type = 1;
    }
  }
  strg->IFACE = &iface;
  strg->InitStrg(axes);
  if (strg->AnzAchsen < 1 || strg->AnzAchsen > 4) throw EReadIFACE("No axis count in the version reply");
  par.ControlType = type == -6 ? (strg->AnzAchsen == 4 ? 6 : 2) : type;
  if (tvro != 0) strg->InitTVRO(static_cast<uint8_t>(tvro));
  return strg;
}

}  // namespace zvconnect

TZVConnected ZVConnectDevice(TZVConnectHost& host, TZV_ControlInitPar& par, const TZVIfaceFactory& factory) {
  TZVConnected out;
  par.ErrorCode = kZvOk;
  std::vector<std::string> args;
  if (zvconnect::CallArgs(par, args)) host.ConnectProtLine("ConnectSimple", args, false);

  if (par.DemoMode != 0) {
    zvconnect::ConnectDemo(host, par, out);
  } else {
    if (!Served(par.InterfaceType)) {
      par.ErrorCode = kZvErrIfaceType;
      return {};
    }
    try {
      if (!zvconnect::StartInterface(host, par, factory, out)) return {};
      zvconnect::Identify(host, par, out);
    } catch (const std::exception& e) {
      zvconnect::StartFailed(host, par, e);
      return {};  // the command set goes before the interface it points at
    }
  }
  zvconnect::Finish(host, par, out);
  return out;
}

#endif
