// The seam between the window layer's widgets and the toolkit that shows
// them.  Widgets keep their whole state in memory and tell the back end what
// changed; a back end that draws real windows mirrors that state and feeds
// user actions back through the widgets' own operations (Click, Close).
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Form;
class Timer;

// Opaque non-zero token that stands for a window.
using WindowHandle = std::uintptr_t;

struct ScreenSize {
  int width;
  int height;
};

// What a save dialog is asked with.
struct SaveDialogRequest {
  std::string title;
  std::string fileName;    // the proposed name
  std::string filter;      // "description|mask|..."
  std::string defaultExt;  // without the point
};

// A question with two answers; the first (Yes, OK) is true.
enum class ConfirmButtons { YesNo, OkCancel };
struct ConfirmRequest {
  std::string text;
  ConfirmButtons buttons;
};

// What changed on a form, so a drawing back end updates only that.
enum class Change { Caption, Bounds, Visibility, Contents, Texts, Order, WindowState };

// Where a form stands in the window order: top-most windows stay above all
// normal ones.
enum class Band { Normal, TopMost };

class Backend {
 public:
  virtual ~Backend() = default;

  virtual ScreenSize Screen() const = 0;

  // Forms register at creation and leave at destruction.
  virtual void FormCreated(Form& form) = 0;
  virtual void FormDestroyed(Form& form) = 0;
  virtual void FormChanged(Form& form, Change what) = 0;
  // A new non-zero handle for the form; called once per form, on first use.
  virtual WindowHandle CreateHandle(Form& form) = 0;

  // Window order.  BringToFront raises the form within its band and makes it
  // the active window; the placements change neither activation nor bounds.
  virtual void BringToFront(Form& form) = 0;
  virtual void PlaceTopMost(Form& form) = 0;       // front of the top-most band
  virtual void PlaceBottom(Form& form) = 0;        // behind every window
  virtual void PlaceTopOfNormal(Form& form) = 0;   // front of the normal band
  virtual bool IsActive(const Form& form) const = 0;

  // Never blocks the calling thread longer than the user takes to answer;
  // the headless back end answers at once.  Empty when cancelled.
  virtual std::optional<std::string> RunSaveDialog(const SaveDialogRequest& request) = 0;
  // A message for the user that never blocks the caller.
  virtual void ShowMessage(const std::string& text) = 0;
  // Asks the user and waits for the answer, like the save dialog; the
  // headless back end gives the safe answer (No, Cancel) unless a test set
  // another.
  virtual bool AskConfirmation(const ConfirmRequest& request) = 0;

  // Timers fire only inside ProcessEvents of the thread that created them.
  virtual void TimerChanged(Timer& timer) = 0;
  virtual void TimerDestroyed(Timer& timer) = 0;
  // Handles at most maxEvents pending window events of the calling thread
  // (due timers included) and returns how many it handled.
  virtual int ProcessEvents(int maxEvents) = 0;
  // The toolkit's own events of the calling thread, timers left alone: what
  // a GUI thread's pass runs whatever else pumps its messages.
  virtual void ServiceWindows() {}
  // poll() for a thread whose loop waits on descriptors: it also ends when
  // the windows of the calling thread have events, after handling them (the
  // answer is then 0, so the caller looks at its state again).  Retries on
  // EINTR; timeoutMs < 0 waits without end.
  virtual int WaitForDescriptors(pollfd* fds, size_t count, int timeoutMs);
};

// Work a thread's own loop does beside its windows (a program's sockets).  A
// dialog that waits for the user on that thread goes on doing it, so nobody
// who waits for that work waits for the user as well.
class LoopService {
 public:
  virtual ~LoopService() = default;
  // Appends the descriptors a wait is to end on.
  virtual void AddDescriptors(std::vector<pollfd>& fds) = 0;
  // Serves what a wait found (the descriptors as added, revents set).  False
  // once the thread's loop is to end: an open dialog then closes with its
  // safe answer (No, Cancel).
  virtual bool Serve(const std::vector<pollfd>& fds) = 0;
};

// The calling thread's service (null: none); returns the one it replaces.
LoopService* SetLoopService(LoopService* service);
LoopService* CurrentLoopService();

// The back end in use: the headless one unless another was installed.
Backend& CurrentBackend();
// Installs a back end (null: back to headless).  Only while no form exists.
void InstallBackend(std::unique_ptr<Backend> backend);
// Installs a back end that outlives every thread that may call it (it is
// never freed here), or, with Uninstall, goes back to headless if it is the
// one in use.  Threads may still be inside it after the switch.
void InstallLastingBackend(Backend& backend);
void UninstallLastingBackend(Backend& backend);

// Services the calling thread's window events: what a message pump calls.
int ProcessEvents(int maxEvents);
ScreenSize Screen();
// Non-blocking message to the user.
void ShowMessage(const std::string& text);
bool AskConfirmation(const ConfirmRequest& request);
void ServiceWindows();
int WaitForDescriptors(pollfd* fds, size_t count, int timeoutMs);

}  // namespace platform::ui
