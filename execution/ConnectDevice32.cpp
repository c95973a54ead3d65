// The connect handshake of the 32-bit library: only the types its interface
// table serves (the ISA card and the kit PCI card among them) and one
// version query without a readiness poll.  The steps both builds share,
// the model choice among them, are in ZVConnect.cpp.
#if defined(ZELVO_BUILD32)

#include <string>
#include <string_view>
#include <vector>

#include "common/ZvInterfaces.h"
#include "execution/ZVConnect.h"
#include "execution/ZVConnectSteps.h"

namespace {

constexpr uint32_t kReplyWaitMs = 2000;
// A reply whose CR stands at position 50 or later is read again; a line
// that keeps coming that long ends the repetition after this many reads.
constexpr size_t kLongReplyCr = 49;
constexpr int kVersionReads = 10;

bool Served(int32_t type) {
  const TZVInterfaceRow* row = ZVInterfaceRow(type);
  return row != nullptr && row->Build == TZVIfaceBuild::Served;
}

bool Has(std::string_view text, std::string_view code) { return text.find(code) != std::string_view::npos; }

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
