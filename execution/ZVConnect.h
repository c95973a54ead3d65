// The connect handshake of a command thread: starts the interface for the
// connection record's type, makes the controller answer, asks its version
// and details and builds the command set that fits the model.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commandsets/zv_St_ger.h"
#include "execution/ZVLog.h"
#include "execution/ZVThread.h"
#include "execution/ZelvoDef.h"
#include "interfaces/if_Ger.h"

class Tst_ger;
class TZelvoGer;

// What the handshake uses of its command thread.
class TZVConnectHost {
 public:
  // Writes a protocol line as the thread's WriteProtLine does, with the
  // thread's ReturnValues set to returnValues.
  virtual void ConnectProtLine(std::string_view name, const std::vector<std::string>& args, bool returnValues) = 0;
  virtual TZVLog& ConnectLog() = 0;
  // The thread's stop request.
  virtual bool ConnectTerminated() const = 0;
  // The thread's handler of the interface's protocol lines.
  virtual TProtEvent ConnectIfaceProt() = 0;
  // The controller object's extended callback and its data, read once as
  // the handshake begins.
  virtual TExtCallBackFct ConnectExtCallBackFct() = 0;
  virtual void* ConnectExtCallBackObjectPointer() = 0;
  // The controller object's extended callback itself, which the interface
  // then shares, so that a change reaches it at once (none: the interface
  // keeps the pair above).
  virtual std::shared_ptr<TExtCallBackCell> ConnectExtCallBackCell() { return nullptr; }
  // The gate the interface calls the host's callbacks through (none: they
  // are not gated).
  virtual std::shared_ptr<THostCallGate> ConnectCallGate() { return nullptr; }
  // The controller object the interface and the command set are created with.
  virtual TZelvoGer* ConnectControl() = 0;

 protected:
  ~TZVConnectHost() = default;
};

// Builds the interface object of a connection record; null for a type that
// is not served.  Tests put a scripted interface in place of the real ones.
using TZVIfaceFactory = std::function<std::unique_ptr<TIFACE_GER>(const TZV_ControlInitPar& par, TZelvoGer* control)>;

// What a successful handshake leaves: the command set with the interface in
// its IFACE, and how to release the port at once (may be empty).
struct TZVConnected {
  // Iface first: the command set, which points at it, goes first.
  std::unique_ptr<TIFACE_GER> Iface;
  std::unique_ptr<Tst_ger> Strg;
  std::function<void()> Close;
  explicit operator bool() const { return Strg != nullptr; }
};

// The handshake, on the command thread.  Writes the out fields of par; on a
// failure par.ErrorCode is 4004 or 4005 and the result is empty.  Only an
// exception of the last step (the command set's SetResolution) leaves it.
TZVConnected ZVConnectDevice(TZVConnectHost& host, TZV_ControlInitPar& par, const TZVIfaceFactory& factory = {});

// The interface objects of the served types (rows Served of the interface table).
std::unique_ptr<TIFACE_GER> ZVCreateInterface(const TZV_ControlInitPar& par, TZelvoGer* control);

// The controller object's extended callback and its data.  The controller
// object gives the handshake a source of them, so the command thread never
// reaches into the controller object itself.
struct TZVExtCallBack {
  TExtCallBackFct Fct = nullptr;
  void* Data = nullptr;
  // The connection's gate for the host's callbacks.
  std::shared_ptr<THostCallGate> Gate;
  // The object's extended callback, shared with the interface.
  std::shared_ptr<TExtCallBackCell> Cell;
};
using TZVExtCallBackSource = std::function<TZVExtCallBack()>;

// The connect step a command thread runs (TZelvoCommThread::Create): the
// handshake above over the thread, its result as the thread's device object.
// The interface takes the extended callback that extCallBack gives as the
// handshake begins (none without a source).
TZVConnectStep ZVConnectStep(TZVIfaceFactory factory = {}, TZVExtCallBackSource extCallBack = {});

// How long the caller waits for the handshake (ms).
inline constexpr uint32_t kZVConnectBoundMs = 10000;
