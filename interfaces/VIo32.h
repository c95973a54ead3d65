// Port access for the ISA card: a handler that makes one port access at a
// time and says whether it was done, busy or not available, and the two
// small objects TPort and TPortW through which the ISA interface reads and
// writes bytes and words.  The accesses go to the platform's port seam.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/ZvTypes.h"  // TFCTRET, the result of a port access

// The base handler: reaches no port.
class TIoHandler {
 public:
  // create(var Initresult)
  explicit TIoHandler(TFCTRET& Initresult);
  virtual ~TIoHandler();  // Done
  TIoHandler(const TIoHandler&) = delete;
  TIoHandler& operator=(const TIoHandler&) = delete;

  virtual TFCTRET Readport(uint16_t PortAddr, uint8_t& Data);
  virtual TFCTRET ReadportW(uint16_t PortAddr, uint16_t& Data);
  virtual TFCTRET WritePort(uint16_t PortAddr, uint8_t Data);
  virtual TFCTRET WritePortW(uint16_t PortAddr, uint16_t Data);

  // An access is in progress.
  std::atomic<bool> Sperre{false};
  // 0: usable; -1: the process may not use ports.
  std::atomic<int32_t> Status{0};
};

// Makes the access through the port primitives, one at a time: an access
// while another is in progress is refused as busy and leaves Data alone.
// A port outside the opened windows is refused as not available.
class T311IoHandler : public TIoHandler {
 public:
  using TIoHandler::TIoHandler;
  TFCTRET Readport(uint16_t PortAddr, uint8_t& Data) override;
  TFCTRET ReadportW(uint16_t PortAddr, uint16_t& Data) override;
  TFCTRET WritePort(uint16_t PortAddr, uint8_t Data) override;
  TFCTRET WritePortW(uint16_t PortAddr, uint16_t Data) override;
};

// The handler of systems where ports are protected: at its creation it asks
// whether the process may use them; when not, Initresult is FCT_Abort and
// Status -1.
class TNTIoHandler : public T311IoHandler {
 public:
  explicit TNTIoHandler(TFCTRET& Initresult);
};

// Byte access.  A busy handler is asked again (a bounded number of times);
// an input that cannot be made gives 0xFF, as an empty bus does.
class TPort {
 public:
  virtual ~TPort() = default;
  virtual uint8_t InPort(uint16_t PortAddr);
  virtual void OutPort(uint16_t PortAddr, uint8_t Data);
};

// Word access, the same way; a failed input gives 0xFFFF.
class TPortW {
 public:
  virtual ~TPortW() = default;
  virtual uint16_t InPortW(uint16_t PortAddr);
  virtual void OutPortW(uint16_t PortAddr, uint16_t Data);
};

// The port primitives: one access of that width through the platform's
// current port back end.  A refused input gives 0xFF (0xFFFF).
uint8_t PortInByte(uint16_t Port);
uint16_t PortInWord(uint16_t Port);
void PortOutByte(uint16_t Port, uint8_t Value);
void PortOutWord(uint16_t Port, uint16_t Value);

// The library-wide handler and access objects: created by the first
// CreatePortHandlers, kept until the library unloads.  Null before.
TIoHandler* IoHandler();
TPort* Port();
TPortW* PortW();
// Creates them when they do not exist yet.
void CreatePortHandlers();
// Frees them, as the library's unload does; the next CreatePortHandlers
// asks the port back end afresh.
void FreePortHandlers();
