// The steps of the connect handshake that both builds take alike
// (ZVConnect.cpp); each build's ZVConnectDevice orders them around its own
// version query (the 32-bit one in ConnectDevice32.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "execution/ZVConnect.h"

namespace zvconnect {

// The call line's arguments by interface type; false: no call line (a type
// this build neither serves nor refuses).
bool CallArgs(const TZV_ControlInitPar& par, std::vector<std::string>& args);

// "Fehler:" in the library's language.
std::string ErrorPrefix();

// The demo connect: no interface, the demo command set with four axes; its
// message goes to the error list instead of a box that would hold the
// command thread.
void ConnectDemo(TZVConnectHost& host, TZV_ControlInitPar& par, TZVConnected& out);

// The interface of par's type (or the factory's), its protocol lines going to
// the host; false with 4004 when there is none for the type.
bool StartInterface(TZVConnectHost& host, TZV_ControlInitPar& par, const TZVIfaceFactory& factory,
                    TZVConnected& out);

// One line out and its reply in, read within waitMs; kind: what a reply
// that does not come in time leaves owed.
void Ask(TIFACE_GER& iface, const std::string& line, uint32_t waitMs, std::string& reply,
         TReplyKind kind = TReplyKind::Answer);
// "?det": the details' reply without its CR.
void AskDetails(TIFACE_GER& iface, uint32_t waitMs, std::string& details);
// The legacy version query, for a controller that does not answer "?ver":
// a reply holding "ERR" fails; there are no details.
void LegacyQuery(TIFACE_GER& iface, uint32_t waitMs, std::string& reply, std::string& details);

// This build's version query ("?ver", "?det", the legacy query); one
// definition in each build.
void QueryVersion(TZVConnectHost& host, TIFACE_GER& iface, TZV_ControlInitPar& par, std::string& reply,
                  std::string& details);
// The command set the reply chooses, as the build's profile reads a reply.
std::unique_ptr<Tst_ger> ChooseModel(TZVConnectHost& host, TIFACE_GER& iface, TZV_ControlInitPar& par,
                                     const std::string& replyRead, int32_t detailValue);

// Asks the version and details over the started interface, builds the
// command set they choose and sets the capability fields.
void Identify(TZVConnectHost& host, TZV_ControlInitPar& par, TZVConnected& out);

// A start that failed: the error line with the exception's text and class,
// a port's own reason on a line of its own, and 4005.
void StartFailed(TZVConnectHost& host, TZV_ControlInitPar& par, const std::exception& e);

// After a successful start: how to release the port at once, the axis count,
// the command set's resolution and the result line.
void Finish(TZVConnectHost& host, TZV_ControlInitPar& par, TZVConnected& out);

}  // namespace zvconnect
