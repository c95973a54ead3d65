// The library's one GUI thread: it owns the protocol and command-list
// windows of up to 32 controller objects, carries out window requests that
// any thread posts to it, and every pass (at most 250 ms apart) moves the new
// lines of each controller's log into that controller's windows.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Thread.h"

class TZVLog;
class TProt;
class TCmdListForm;

// Address of a controller object's log variable; the GUI thread reads the
// log through it on every pass, so it always sees the current log object.
using PZVLog = TZVLog* const*;

// The request kinds, in their order.
enum TCommand {
  CMD_CREATE,
  CMD_DESTROY,
  CMD_SHOW_PROT,
  CMD_SHOW_CMD,
  CMD_SET_LANGUAGE,
  CMD_LOAD_PARAMETER,
  CMD_SAVE_PARAMETER,
  CMD_GET_PROT_HANDLE,
  CMD_GET_CMD_HANDLE
};

class TGUIHandler {
 public:
  // Window slots are numbered 1 to kSlots.
  static constexpr int kSlots = 32;
  // How long a posting thread waits for its request before it gives up.
  static constexpr uint32_t kRequestTimeoutMs = 10000;
  // How long Destroy waits for the GUI thread to end.
  static constexpr uint32_t kStopTimeoutMs = 5000;
  // The longest wait for requests between two passes.
  static constexpr uint32_t kPassIntervalMs = 250;

  // Creates the 32 empty slots (logging flags on) and starts the GUI thread.
  TGUIHandler();
  // Ends the GUI thread (bounded) and frees every window; requests still
  // queued are not carried out and their posting threads return at once.
  ~TGUIHandler();
  TGUIHandler(const TGUIHandler&) = delete;
  TGUIHandler& operator=(const TGUIHandler&) = delete;

  // Creates both windows of a controller in the lowest free slot and
  // returns its number; -1 when every slot is taken or the thread has ended.
  int Add(PZVLog pZVLog);
  // Frees the slot's windows and forgets its log.
  void Remove(int ID);
  void ShowProtocol(int ID, bool show);
  void ShowCommandList(int ID, bool show);
  // Sets the window texts from the language file; Index is the number the
  // captions show.
  void UpdateLanguage(int ID, int Index);
  // Loads the protocol window's settings from Workpath (once per window).
  void LoadParameter(int ID, const std::string& Workpath);
  void SaveParameter(int ID);
  // Window handles, 0 when there is no window.
  uintptr_t GetProtocolHandle(int ID);
  uintptr_t GetCommandListHandle(int ID);

  // The slot's switch for copying log lines into its windows, written and
  // read directly from the caller's thread.  Outside 1..32 reads as on.
  void LoggingIntoGuiWindow(int ID, bool enabled);
  bool IsLoggingIntoGuiWindow(int ID) const;

  // For tests: waits until the GUI thread has finished `passes` further
  // passes; the slot's windows (read only after such a wait or a request);
  // shorter bounds.
  bool WaitForPassesForTest(int passes, uint32_t timeoutMs);
  TProt* ProtWindowForTest(int ID) const;
  TCmdListForm* CmdListWindowForTest(int ID) const;
  int GuiThreadIdForTest() const;
  void SetTimeoutsForTest(uint32_t requestMs, uint32_t stopMs);

 private:
  struct TCommandPar;
  struct Shared;

  static std::shared_ptr<TCommandPar> NewRequest(TCommand command, int ID);
  // Carries a request out on the GUI thread and returns when it is done, the
  // thread has ended, the handler is going, or the bound has passed; true
  // when it was carried out.
  bool Post(const std::shared_ptr<TCommandPar>& r);

  std::shared_ptr<Shared> shared_;
  platform::Thread thread_;
  std::atomic<uint32_t> requestTimeoutMs_{kRequestTimeoutMs};
  uint32_t stopTimeoutMs_ = kStopTimeoutMs;
};
