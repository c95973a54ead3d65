// Port access for the ISA card: a handler that makes one port access at a
// time and says whether it was done or not available, and the two small
// objects TPort and TPortW through which the ISA interface reads and writes
// bytes and words.  The accesses go to the platform's port seam, in both
// builds: the 64-bit library never makes an ISA interface, but the interface
// and its handlers are built and tested there too.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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
// that meets another in progress (two ISA controllers' command threads)
// waits for it, so that no access is skipped; Sperre shows one in progress.
// A port outside the opened windows is refused as not available.
class T311IoHandler : public TIoHandler {
 public:
  using TIoHandler::TIoHandler;
  TFCTRET Readport(uint16_t PortAddr, uint8_t& Data) override;
  TFCTRET ReadportW(uint16_t PortAddr, uint16_t& Data) override;
  TFCTRET WritePort(uint16_t PortAddr, uint8_t Data) override;
  TFCTRET WritePortW(uint16_t PortAddr, uint16_t Data) override;

 private:
  template <class Access>
  TFCTRET OneAtATime(Access access);
  std::mutex accessLock_;
};

// The handler of systems where ports are protected: at its creation it asks
// whether the process may use them; when not, Initresult is FCT_Abort and
// Status -1.
class TNTIoHandler : public T311IoHandler {
 public:
  explicit TNTIoHandler(TFCTRET& Initresult);
};

// Byte access through the library-wide handler; an input that cannot be made
// gives 0xFF, as an empty bus does.
class TPort {
 public:
  virtual ~TPort() = default;
  virtual uint8_t InPort(uint16_t PortAddr);
  virtual void OutPort(uint16_t PortAddr, uint8_t Data);
};

// Word access, the same way; a failed input gives 0xFFFF.  A word is one
// access: the low byte at PortAddr, the high byte at PortAddr + 1.
class TPortW {
 public:
  virtual ~TPortW() = default;
  virtual uint16_t InPortW(uint16_t PortAddr);
  virtual void OutPortW(uint16_t PortAddr, uint16_t Data);
};

// The port primitives: one access of that width through the platform's
// current port back end, in the calling thread, with no check, wait or
// result of their own.  A refused input gives 0xFF (0xFFFF).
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
