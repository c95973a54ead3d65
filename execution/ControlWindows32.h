// The windows of one controller object in the 32-bit library, which has no
// GUI thread: the object owns its protocol and command-list windows and a
// log timer.  While the timer runs, every 250 ms it moves the log's new
// lines into the two windows and sends the newest error line to the host's
// main window (message 5147 through the host-window sink).
//
// The timer is a thread of its own per object (Linux has no message loop of
// the creating thread to run it in).  The windows are shared between that
// thread and the host threads that show, hide or ask them, under one lock;
// what the thread uses lives in a share it co-owns, so a thread left behind
// (the object freed by the host's own window procedure, called by a tick)
// never reaches a freed object.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Thread.h"

class TZVLog;
class TProt;
class TCmdListForm;

// The host's main window hears of a new error line: wParam points at the
// line as zero-terminated UTF-16, valid only during the call; lParam 0.
inline constexpr uint32_t kWmNewError = 1024 + 4123;  // WM_USER + 4123
// With no receiver for the host's window messages, the protocol line that
// stands for the message: this text, then the error line.
inline constexpr const char* kNewErrorProtText = "Message 5147 to the main window: ";

class TControlWindows {
 public:
  static constexpr uint32_t kTickMs = 250;
  // How long the destructor waits for a tick that is under way (a host
  // window procedure that does not return) before it leaves the thread to
  // end alone.
  static constexpr uint32_t kStopBoundMs = 5000;

  // Both windows hidden, their settings not loaded, the timer off.  number
  // is the controller's running number (the one its log carries).
  TControlWindows(std::shared_ptr<TZVLog> log, int number);
  // Stops the timer and waits for it (bounded; not from a tick itself).
  ~TControlWindows();
  TControlWindows(const TControlWindows&) = delete;
  TControlWindows& operator=(const TControlWindows&) = delete;

  // On: the next tick comes kTickMs after.  Off: returns once no tick moves
  // lines any more (a tick's message to the host may still be on its way).
  void SetTimerEnabled(bool enabled);
  bool TimerEnabled() const;
  // The host's main window; 0: none (error lines are then taken and dropped).
  void SetMainWnd(uintptr_t wnd);

  // The windows as Connect leaves them: the protocol window's settings
  // loaded from the common folder when not yet, each window shown or hidden.
  void ShowForConnect(bool showProt, bool showCmdList);
  // Disconnect: the protocol window's settings saved when it was visible,
  // both windows hidden.
  void HideForDisconnect();
  // Shown (loaded first, brought to the front) or hidden.
  void ShowProt(bool show);
  void ShowCmdList(bool show);
  // Loads the protocol window's settings from folder unless already loaded.
  void LoadProtSettings(const std::string& folder);
  // The window handles, made by the call when there is none yet; 0 when
  // that fails.  The protocol window's settings are loaded first.
  uintptr_t ProtHandle();
  uintptr_t CmdListHandle();
  // The window texts of the current language, with the running number.
  void UpdateLanguage();

  // For tests: waits until `ticks` further ticks have moved lines; runs f
  // with both windows under the lock.
  bool WaitForTicksForTest(int ticks, uint32_t timeoutMs);
  void WithWindowsForTest(const std::function<void(TProt&, TCmdListForm&)>& f);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  platform::Thread thread_;
};
