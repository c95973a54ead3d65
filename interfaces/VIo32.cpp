#include "interfaces/VIo32.h"

#include <mutex>

#include "platform/PortIO.h"
#include "platform/NeverDestroyed.h"

namespace {

// One access of the primitives, told refused apart from done: the handlers
// need to know, the primitives do not say.
bool TryIn(uint16_t port, uint8_t& v) { return platform::CurrentPortIO()->InByte(port, v); }
bool TryInW(uint16_t port, uint16_t& v) { return platform::CurrentPortIO()->InWord(port, v); }
bool TryOut(uint16_t port, uint8_t v) { return platform::CurrentPortIO()->OutByte(port, v); }
bool TryOutW(uint16_t port, uint16_t v) { return platform::CurrentPortIO()->OutWord(port, v); }

// Never destroyed by the process's exit: a command thread may still use them
// then; the library's unload frees them.
std::mutex gHandlersLock;
constinit platform::NeverDestroyed<std::shared_ptr<TIoHandler>> gIoHandler;  // shared: an access in progress keeps it
constinit platform::NeverDestroyed<std::unique_ptr<TPort>> gPort;
constinit platform::NeverDestroyed<std::unique_ptr<TPortW>> gPortW;

std::shared_ptr<TIoHandler> HandlerRef() {
  std::lock_guard<std::mutex> g(gHandlersLock);
  return gIoHandler.value;
}

}  // namespace

TIoHandler::TIoHandler(TFCTRET& Initresult) { Initresult = FCT_Okay; }
TIoHandler::~TIoHandler() = default;
TFCTRET TIoHandler::Readport(uint16_t, uint8_t&) { return FCT_Abort; }
TFCTRET TIoHandler::ReadportW(uint16_t, uint16_t&) { return FCT_Abort; }
TFCTRET TIoHandler::WritePort(uint16_t, uint8_t) { return FCT_Abort; }
TFCTRET TIoHandler::WritePortW(uint16_t, uint16_t) { return FCT_Abort; }

template <class Access>
TFCTRET T311IoHandler::OneAtATime(Access access) {
  // A real lock where a busy answer would drop the access: TPort and TPortW
  // cannot hand a skipped access back to their callers.
  std::lock_guard<std::mutex> g(accessLock_);
  Sperre.store(true);
  const bool done = access();
  Sperre.store(false);
  return done ? FCT_Okay : FCT_Abort;
}

TFCTRET T311IoHandler::Readport(uint16_t PortAddr, uint8_t& Data) {
  return OneAtATime([&] { return TryIn(PortAddr, Data); });
}
TFCTRET T311IoHandler::ReadportW(uint16_t PortAddr, uint16_t& Data) {
  return OneAtATime([&] { return TryInW(PortAddr, Data); });
}
TFCTRET T311IoHandler::WritePort(uint16_t PortAddr, uint8_t Data) {
  return OneAtATime([&] { return TryOut(PortAddr, Data); });
}
TFCTRET T311IoHandler::WritePortW(uint16_t PortAddr, uint16_t Data) {
  return OneAtATime([&] { return TryOutW(PortAddr, Data); });
}

TNTIoHandler::TNTIoHandler(TFCTRET& Initresult) : T311IoHandler(Initresult) {
  if (!platform::CurrentPortIO()->Available()) {
    Initresult = FCT_Abort;
    Status = -1;
  }
}

uint8_t TPort::InPort(uint16_t PortAddr) {
  uint8_t v = 0xFF;
  if (auto h = HandlerRef()) h->Readport(PortAddr, v);
  return v;
}

void TPort::OutPort(uint16_t PortAddr, uint8_t Data) {
  if (auto h = HandlerRef()) h->WritePort(PortAddr, Data);
}

uint16_t TPortW::InPortW(uint16_t PortAddr) {
  uint16_t v = 0xFFFF;
  if (auto h = HandlerRef()) h->ReadportW(PortAddr, v);
  return v;
}

void TPortW::OutPortW(uint16_t PortAddr, uint16_t Data) {
  if (auto h = HandlerRef()) h->WritePortW(PortAddr, Data);
}

uint8_t PortInByte(uint16_t Port) {
  uint8_t v = 0xFF;
  if (!TryIn(Port, v)) v = 0xFF;
  return v;
}

uint16_t PortInWord(uint16_t Port) {
  uint16_t v = 0xFFFF;
  if (!TryInW(Port, v)) v = 0xFFFF;
  return v;
}

void PortOutByte(uint16_t Port, uint8_t Value) { (void)TryOut(Port, Value); }
void PortOutWord(uint16_t Port, uint16_t Value) { (void)TryOutW(Port, Value); }

TIoHandler* IoHandler() {
  std::lock_guard<std::mutex> g(gHandlersLock);
  return gIoHandler.value.get();
}

TPort* Port() {
  std::lock_guard<std::mutex> g(gHandlersLock);
  return gPort.value.get();
}

TPortW* PortW() {
  std::lock_guard<std::mutex> g(gHandlersLock);
  return gPortW.value.get();
}

// Linux protects its ports as the NT family does, so the handler that asks
// for the right to use them is the one.
void CreatePortHandlers() {
  std::lock_guard<std::mutex> g(gHandlersLock);
  if (gIoHandler.value) return;
  TFCTRET init = FCT_Okay;
  gIoHandler.value = std::make_shared<TNTIoHandler>(init);
  gPort.value = std::make_unique<TPort>();
  gPortW.value = std::make_unique<TPortW>();
}

void FreePortHandlers() {
  std::lock_guard<std::mutex> g(gHandlersLock);
  gPortW.value.reset();
  gPort.value.reset();
  gIoHandler.value.reset();
}
