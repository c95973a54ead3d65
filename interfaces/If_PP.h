// The serial interface of the PP controllers.  Their line carries, besides
// command lines and answers, data blocks (oscilloscope data, asynchronous
// messages) framed by ENQ and DC3: the receive side cuts them out and turns
// them into text, which a thread of their own hands to the host's callback;
// it offers position status lines that no move awaits to the host's
// extended callback, and tells the host's main window when the line fails.  Everything else works as the serial
// interface, whose receive thread, bounded queue and waits it uses.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/PPFrame.h"
#include "interfaces/if_RS232t.h"

// A position status line of these controllers: longer than 4 characters,
// the first four each one of "-@ACDFJST".
bool IsPPStatusLine(std::string_view s);

class TIFACE_PP : public TIFACE_RS232T {
 public:
  // What the extended callback answers for a status line it has taken.
  static constexpr int32_t kStatusLineTaken = 65536;

  explicit TIFACE_PP(TZelvoGer* AControl);
  ~TIFACE_PP() override;

  // Opens the port: 8 data bits, no parity, one stop bit, RTS/CTS always;
  // sends nothing.
  void Init(const std::string& ComStr, uint32_t BR) override;
  void Init(const std::string& ComStr, uint32_t BR, bool fRTSCTS) override;
  void WriteString(const std::string& s, bool waitPos) override;
  int SetOsziDataUser(TNotifyFct User) override;

  // Data blocks of a positive kind received so far.
  int32_t Counter() const { return host_->counter.load(); }
  // Data blocks and status lines waiting for the host's callback.
  size_t PendingBlockCount() const;
  // What they cost against kMaxPendingBytes.
  size_t PendingBlockBytes() const;
  // Data blocks dropped so far for the bound, the oldest first; status
  // lines never are.
  size_t DroppedBlockCount() const;

  // The bound of what waits for the host's callback: the bytes of their
  // texts, and kPendingItemBytes for each, so that many tiny blocks are
  // bounded too.  Beyond it the oldest blocks go (a block that comes stays
  // itself); a status line that finds no room among the other lines is not
  // offered to the callback but goes to the answers at once.
  static constexpr size_t kMaxPendingBytes = size_t{8} << 20;
  static constexpr size_t kPendingItemBytes = 128;

 private:
  // What the receive thread reaches of this object.  The object may go
  // while the thread still runs: owner is cleared (under its lock) first.
  struct Host {
    std::mutex lock;
    TIFACE_PP* owner = nullptr;
    std::atomic<int32_t> counter{0};
  };
  class Courier;
  class Cutter;
  TIFACE_PP(TZelvoGer* AControl, std::shared_ptr<Host> host);
  TIFACE_PP(TZelvoGer* AControl, std::shared_ptr<Host> host, std::shared_ptr<Courier> courier);
  TIFACE_PP(TZelvoGer* AControl, std::shared_ptr<Host> host, std::shared_ptr<Courier> courier,
            std::shared_ptr<Cutter> cutter);

  std::shared_ptr<Host> host_;
  std::shared_ptr<Courier> courier_;
  std::shared_ptr<Cutter> cutter_;
  // One write at a time, from the command thread and from a host thread
  // that sends an abort command.
  std::mutex writeLock_;
  std::mutex usersLock_;
  std::vector<TNotifyFct> mDatareadyProcs;
};
