#include "platform/ui/fltk/FltkBackend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Notice.h"
#include "platform/PacketSocket.h"
#include "platform/ThreadId.h"
#include "platform/ui/Headless.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Widgets.h"

// The toolkit's and Xlib's headers last: Xlib's macros (None, Bool, ...)
// would otherwise break the project's own names.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Toggle_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

namespace platform::ui::fltk {

namespace {

// Thrown by the toolkit's fatal-error handler: the toolkit must not go on
// after such an error, and it must not end the process either.
struct ToolkitFailed {};

constexpr size_t kMaxNotices = 100;
constexpr int kActionsPerPass = 1000;
constexpr int kToolkitEventsPerPass = 200;
// A dialog's wait between looks at its answer and the thread's own work.
constexpr double kDialogWaitSeconds = 0.1;
// The toolkit draws nothing of a text much longer than this (the server's
// request size): a list shows a line cut here, the list itself keeps it all.
constexpr size_t kMaxDrawnLineBytes = 2000;
// Push-button labels shrink down to this size to fit their button.
constexpr int kSmallestLabelSize = 8;

// Label text shown as written: "@" starts a symbol in the toolkit's labels,
// and message texts may break lines with CR.
std::string LabelText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '@') {
      out += "@@";
    } else if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// The tool-bar pictures: the toolkit's own symbols, or a letter.
const char* ToolPicture(int imageIndex) {
  switch (imageIndex) {
    case 0:
      return "@filesave";
    case 1:
      return "@filenew";
    case 2:
      return "@8->";
    case 3:
      return "@fileprint";
    case 4:
      return "i";
    case 5:
      return "@2->";
    default:
      return "";
  }
}

// What a list row shows of a line: the line, or its start and "..." when it
// is too long to be drawn; cut between characters.
std::string DrawnLine(const std::string& line) {
  if (line.size() <= kMaxDrawnLineBytes) return line;
  size_t cut = kMaxDrawnLineBytes;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return line.substr(0, cut) + "...";
}

const char* ProgramName() {
  const char* name = program_invocation_short_name;
  return name && *name ? name : "Message";
}

class FltkBackend;
FltkBackend* g_instance = nullptr;
std::mutex g_instanceMutex;

XIOErrorHandler g_previousIoHandler = nullptr;
XErrorHandler g_previousErrorHandler = nullptr;
XErrorHandler g_toolkitErrorHandler = nullptr;
Display* g_display = nullptr;
// Set from the X error handlers, read on the owner thread.
std::atomic<bool> g_connectionLost{false};

int OnIoError(Display* display) {
  if (display != g_display) return g_previousIoHandler ? g_previousIoHandler(display) : 0;
  g_connectionLost = true;
  return 0;
}

// Called by Xlib after the handler above; returning keeps the process alive
// (the connection is then unusable and every later call on it returns).
void OnIoErrorExit(Display*, void*) { g_connectionLost = true; }

int OnXError(Display* display, XErrorEvent* event) {
  if (display == g_display) return g_toolkitErrorHandler ? g_toolkitErrorHandler(display, event) : 0;
  return g_previousErrorHandler ? g_previousErrorHandler(display, event) : 0;
}

[[noreturn]] void OnToolkitFatal(const char* format, ...) {
  (void)format;
  g_connectionLost = true;
  throw ToolkitFailed{};
}

// Filter "description|mask|..." of a save dialog in the toolkit's form
// "name (pattern)\tname (pattern)", masks joined with ";" as "{a,b}".
std::string FilterPattern(const std::string& filter) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t bar = filter.find('|', start);
    pieces.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    std::string name = pieces[i];
    if (const size_t open = name.rfind(" ("); open != std::string::npos && name.back() == ')') name.resize(open);
    std::string mask = pieces[i + 1];
    if (mask.find(';') != std::string::npos) {
      std::replace(mask.begin(), mask.end(), ';', ',');
      mask = "{" + mask + "}";
    }
    if (!out.empty()) out += '\t';
    out += name + " (" + mask + ")";
  }
  return out;
}

class FormWindow;

// The toolkit's list with what the window layer reads of it.  Every row has
// the same height: lines are drawn in one font, without format characters.
class ListWidget : public Fl_Hold_Browser {
 public:
  using Fl_Hold_Browser::Fl_Hold_Browser;

  int RowHeight() const {
    if (void* first = item_first()) return std::max(1, item_height(first));
    fl_font(textfont(), textsize());
    return std::max(1, fl_height());
  }
  // Rows shown in full between the scroll bars of the last drawing.
  int ShownRows() const {
    int x = 0, y = 0, w = 0, h = 0;
    bbox(x, y, w, h);
    return std::max(1, h / RowHeight());
  }
  // The first and the last line (from 1) shown in full.
  std::pair<int, int> FullyShown() const {
    int x = 0, y = 0, w = 0, h = 0;
    bbox(x, y, w, h);
    const int row = RowHeight();
    return {(position() + row - 1) / row + 1, std::min(size(), (position() + h) / row)};
  }
};

class FltkBackend final : public Backend {
 public:
  // ---- opening and closing (Display.h)

  bool Open(const char* name, std::string* why) {
    std::lock_guard lock(openMutex_);
    const int self = CurrentThreadId();
    auto fail = [why](const std::string& reason) {
      if (why) *why = reason;
      return false;
    };
    if (lostForGood_) return fail("the display was lost earlier");
    if (owner_.load() == self && alive_.load()) return true;
    if (owner_.load() != 0) return fail("the windows are drawn by another thread");
    if (&CurrentBackend() != &DefaultHeadless()) return fail("another window back end is installed");
    if (!DefaultHeadless().WindowOrder().empty()) return fail("windows exist already");
    if (!g_display) {
      const char* wanted = name ? name : std::getenv("DISPLAY");
      if (!wanted || !*wanted) return fail("no display ($DISPLAY is not set)");
      // A program that draws with the toolkit itself keeps it to itself.
      if (fl_display) return fail("the toolkit is in use by the program");
      Display* display = XOpenDisplay(wanted);
      if (!display) return fail(std::string("cannot open display ") + wanted);
      Fl::fatal = OnToolkitFatal;
      g_previousIoHandler = XSetIOErrorHandler(nullptr);
      g_previousErrorHandler = XSetErrorHandler(nullptr);
      try {
        fl_open_display(display);
      } catch (const ToolkitFailed&) {
        XSetIOErrorHandler(g_previousIoHandler);
        XSetErrorHandler(g_previousErrorHandler);
        g_connectionLost = false;
        return fail(std::string("the toolkit failed on display ") + wanted);
      }
      g_toolkitErrorHandler = XSetErrorHandler(OnXError);
      XSetIOErrorHandler(OnIoError);
      XSetIOErrorExitHandler(display, OnIoErrorExit, nullptr);
      g_display = display;
    }
    screenWidth_ = Fl::w();
    screenHeight_ = Fl::h();
    owner_ = self;
    alive_ = true;
    previousSink_ =
        SetNoticeSink([this](const std::string& caption, const std::string& text) { QueueNotice(caption, text); });
    sinkSet_ = true;
    InstallLastingBackend(*this);
    return true;
  }

  void Close() {
    std::lock_guard lock(openMutex_);
    if (owner_.load() != CurrentThreadId()) return;
    // Out of use first, so that no form of another thread lands here after
    // the hand-over.
    UninstallLastingBackend(*this);
    if (alive_.load()) {
      try {
        for (auto& [form, mirror] : mirrors_) DeleteWindow(*mirror);
        notice_.reset();
        Fl::flush();
      } catch (const ToolkitFailed&) {}
    }
    mirrors_.clear();
    actions_.clear();
    RestoreSink();
    model_.HandOverTo(DefaultHeadless());
    if (g_connectionLost.load()) lostForGood_ = true;
    alive_ = false;
    active_ = nullptr;
    owner_ = 0;
  }

  bool OpenHere() const { return OnOwner(); }
  bool Lost() const { return lostForGood_ || g_connectionLost.load(); }

  void ReleaseHandlers() {
    std::lock_guard lock(openMutex_);
    if (owner_.load() != 0 || !g_display) return;
    XSetIOErrorHandler(g_previousIoHandler);
    XSetErrorHandler(g_previousErrorHandler);
    if (!Lost()) {
      fl_close_display();
      fl_display = nullptr;
    }
    g_display = nullptr;
  }

  bool InUse() const { return owner_.load() != 0; }

  // ---- Backend

  ScreenSize Screen() const override {
    if (alive_.load()) return {screenWidth_.load(), screenHeight_.load()};
    return model_.Screen();
  }

  void FormCreated(Form& form) override {
    model_.FormCreated(form);
    if (OnOwner()) mirrors_.emplace(&form, std::make_unique<Mirror>(form));
  }

  void FormDestroyed(Form& form) override {
    model_.FormDestroyed(form);
    const Form* expected = &form;
    active_.compare_exchange_strong(expected, nullptr);
    if (owner_.load() != CurrentThreadId()) return;
    auto it = mirrors_.find(&form);
    if (it == mirrors_.end()) return;
    std::unique_ptr<Mirror> mirror = std::move(it->second);
    mirrors_.erase(it);
    std::erase_if(actions_, [&](const Action& a) { return a.form == &form; });
    Guarded([&] { DeleteWindow(*mirror); });
  }

  void FormChanged(Form& form, Change what) override {
    model_.FormChanged(form, what);
    if (Mirror* m = MirrorOf(form)) {
      m->dirty = true;
      // Restored: the window comes back also when the user minimised it.
      if (what == Change::WindowState && !form.Minimized()) m->raise = true;
    }
  }

  WindowHandle CreateHandle(Form& form) override { return model_.CreateHandle(form); }

  void BringToFront(Form& form) override {
    model_.BringToFront(form);
    if (Mirror* m = MirrorOf(form)) {
      m->raise = true;
      m->dirty = true;
    }
  }
  void PlaceTopMost(Form& form) override {
    model_.PlaceTopMost(form);
    Restack(form, Stack::Top);
  }
  void PlaceBottom(Form& form) override {
    model_.PlaceBottom(form);
    Restack(form, Stack::Bottom);
  }
  void PlaceTopOfNormal(Form& form) override {
    model_.PlaceTopOfNormal(form);
    Restack(form, Stack::Top);
  }
  // The window that has the keyboard focus.
  bool IsActive(const Form& form) const override {
    if (!alive_.load()) return model_.IsActive(form);
    return active_.load() == &form;
  }

  std::optional<std::string> RunSaveDialog(const SaveDialogRequest& request) override {
    if (!OnOwner()) return model_.RunSaveDialog(request);
    std::optional<std::string> chosen;
    Guarded([&] { chosen = SaveDialogLoop(request); });
    return alive_.load() ? chosen : std::nullopt;
  }

  bool AskConfirmation(const ConfirmRequest& request) override {
    if (!OnOwner()) return model_.AskConfirmation(request);
    bool yes = false;
    Guarded([&] { yes = ConfirmLoop(request); });
    return alive_.load() && yes;
  }

  void ShowMessage(const std::string& text) override {
    if (!alive_.load()) {
      // Not collected: a process that lost its display may run for long.
      ShowNotice(ProgramName(), text);
      return;
    }
    QueueNotice(ProgramName(), text);
  }

  void TimerChanged(Timer& timer) override { model_.TimerChanged(timer); }
  void TimerDestroyed(Timer& timer) override { model_.TimerDestroyed(timer); }

  int ProcessEvents(int maxEvents) override {
    int handled = OnOwner() ? Pump() : 0;
    if (handled < maxEvents) handled += model_.ProcessEvents(maxEvents - handled);
    return handled;
  }

  void ServiceWindows() override {
    if (OnOwner()) Pump();
  }

  int WaitForDescriptors(pollfd* fds, size_t count, int timeoutMs) override {
    if (!OnOwner()) return PollDescriptors(fds, count, timeoutMs);
    Pump();
    const int ready = PollDescriptors(fds, count, 0);
    if (ready != 0 || timeoutMs == 0 || !OnOwner()) return ready;
    Guarded([&] { WaitWithToolkit(fds, count, timeoutMs < 0 ? 1e20 : timeoutMs / 1000.0); });
    Pump();
    return PollDescriptors(fds, count, 0);
  }

  // ---- for tests

  unsigned long XWindowOf(const Form& form) const;
  int ShownLines(const Form& form) const;
  std::vector<std::string> ShownRows(const Form& form) const;
  std::pair<int, int> FullyShownLines(const Form& form) const;
  std::vector<std::string> ClippedLabels(const Form& form) const;

 private:
  enum class Stack { Keep, Bottom, Top };

  // A form's window in the toolkit.
  struct Mirror {
    explicit Mirror(Form& f) : form(&f) {}
    Form* form;
    FormWindow* window = nullptr;
    Fl_Box* toolBar = nullptr;
    // The toolkit's widget of each part, in the order of LayOut.
    std::vector<Fl_Widget*> widgets;
    struct ListView {
      ListBox* model;
      ListWidget* view;
      uint64_t clears;
      int appliedTop;
      int viewPos;  // the scroll position (pixels) last set or read
    };
    std::vector<ListView> lists;
    std::string caption;
    bool dirty = true;
    bool raise = false;
    bool above = false;
    bool iconic = false;
    Stack stack = Stack::Keep;
  };

  struct Action {
    enum class Kind { Click, ToolClick, Close, Placed } kind;
    Form* form;
    const void* widget;
  };

  friend class FormWindow;

  bool OnOwner() const { return alive_.load() && owner_.load() == CurrentThreadId(); }

  Mirror* MirrorOf(const Form& form) {
    if (!OnOwner()) return nullptr;
    auto it = mirrors_.find(const_cast<Form*>(&form));
    return it == mirrors_.end() ? nullptr : it->second.get();
  }
  const Mirror* MirrorOf(const Form& form) const { return const_cast<FltkBackend*>(this)->MirrorOf(form); }

  void Restack(Form& form, Stack stack) {
    if (Mirror* m = MirrorOf(form)) {
      m->stack = stack;
      m->dirty = true;
    }
  }

  // Runs toolkit code; a fatal toolkit error or a lost connection on the way
  // turns the back end headless.
  template <class F>
  void Guarded(F&& body) {
    if (!OnOwner()) return;
    try {
      body();
    } catch (const ToolkitFailed&) {}
    if (g_connectionLost.load()) TurnHeadless();
  }

  void TurnHeadless() {
    if (!alive_.exchange(false)) return;
    // The toolkit's objects stay as they are: freeing them would talk to a
    // connection that is gone.
    for (auto& [form, mirror] : mirrors_) {
      mirror->window = nullptr;
      mirror->lists.clear();
      mirror->widgets.clear();
    }
    DropNoticeOfLostDisplay();
    actions_.clear();
    active_ = nullptr;
    RestoreSink();
    std::fputs("window layer: the display connection was lost; windows are headless from now on\n", stderr);
  }

  void RestoreSink() {
    if (!sinkSet_) return;
    SetNoticeSink(std::move(previousSink_));
    previousSink_ = nullptr;
    sinkSet_ = false;
  }

  void Queue(Action action) {
    if (actions_.size() < 10000) actions_.push_back(action);
  }

  // One pass: the toolkit's pending events, then the user actions they
  // brought, the notices, and every change of the forms drawn.
  int Pump() {
    if (!OnOwner()) return 0;
    if (pumping_) {
      // From inside an action (a handler that pumps messages): the outer
      // pass runs what this brings.
      Guarded([] { Fl::wait(0); });
      return 0;
    }
    pumping_ = true;
    int ran = 0;
    Guarded([&] {
      for (int i = 0; i < kToolkitEventsPerPass; ++i) {
        Fl::wait(0);
        if (g_connectionLost.load() || !Fl::ready()) break;
      }
      if (g_connectionLost.load()) return;
      ReadBack();
      ran = RunActions();
      ShowNotices();
      Draw();
    });
    pumping_ = false;
    return ran;
  }

  void ReadBack();

  // The toolkit waits on the descriptors along with its display, so that
  // window events end the wait too.
  static void WaitWithToolkit(pollfd* fds, size_t count, double seconds) {
    for (size_t i = 0; i < count; ++i) {
      int when = FL_EXCEPT;
      if (fds[i].events & POLLIN) when |= FL_READ;
      if (fds[i].events & POLLOUT) when |= FL_WRITE;
      Fl::add_fd(
          fds[i].fd, when, [](int, void*) {}, nullptr);
    }
    Fl::wait(seconds);
    for (size_t i = 0; i < count; ++i) Fl::remove_fd(fds[i].fd);
  }

  // Every change of the forms drawn.
  void Draw();

  // One wait of a dialog: the toolkit's events, the work of the thread's own
  // loop, and the forms' changes that work made.  False when that loop is to
  // end.
  bool DialogWait() {
    LoopService* service = CurrentLoopService();
    if (!service) {
      Fl::wait(kDialogWaitSeconds);
      return true;
    }
    std::vector<pollfd> fds;
    service->AddDescriptors(fds);
    WaitWithToolkit(fds.data(), fds.size(), kDialogWaitSeconds);
    if (g_connectionLost.load()) return false;
    PollDescriptors(fds.data(), fds.size(), 0);
    const bool goOn = service->Serve(fds);
    Draw();
    return goOn;
  }

  int RunActions() {
    int ran = 0;
    while (!actions_.empty() && ran < kActionsPerPass && alive_.load()) {
      const Action a = actions_.front();
      actions_.pop_front();
      Mirror* m = MirrorOf(*a.form);
      if (!m) continue;
      Form& form = *a.form;
      // The widget must still be one of the form's.
      auto holds = [&](auto member) {
        return std::any_of(form.Parts().begin(), form.Parts().end(),
                           [&](const FormPart& p) { return p.*member == a.widget; });
      };
      ++ran;
      switch (a.kind) {
        case Action::Kind::Click:
          if (holds(&FormPart::button)) {
            const_cast<Button*>(static_cast<const Button*>(a.widget))->Click();
          }
          break;
        case Action::Kind::ToolClick:
          if (holds(&FormPart::toolButton)) {
            const_cast<ToolButton*>(static_cast<const ToolButton*>(a.widget))->Click();
          }
          break;
        case Action::Kind::Close:
          form.Close();
          break;
        case Action::Kind::Placed:
          PlacedByUser(*m);
          break;
      }
    }
    return ran;
  }

  void PlacedByUser(Mirror& m);
  void Build(Mirror& m);
  void LayoutChildren(Mirror& m);
  void Sync(Mirror& m);
  void SyncList(Mirror::ListView& lv);
  void ApplyStacking(Mirror& m);
  void DeleteWindow(Mirror& m);
  static void SetButtonLabel(Fl_Widget& w, const std::string& caption);
  static bool LabelFits(const Fl_Widget& w, int size);

  void QueueNotice(const std::string& caption, const std::string& text) {
    std::lock_guard lock(noticeMutex_);
    if (pendingNotices_.size() >= kMaxNotices) {
      pendingNotices_.pop_front();
      ++droppedNotices_;
    }
    pendingNotices_.push_back({caption, text});
  }

  void ShowNotices();
  void DropNoticeOfLostDisplay();
  std::optional<std::string> SaveDialogLoop(const SaveDialogRequest& request);
  bool ConfirmLoop(const ConfirmRequest& request);

  // Owner thread only, from here on down to the notices.
  std::unordered_map<Form*, std::unique_ptr<Mirror>> mirrors_;
  std::deque<Action> actions_;
  bool pumping_ = false;
  bool applying_ = false;  // the back end itself moves a window
  struct NoticeWindow;
  std::unique_ptr<NoticeWindow> notice_;

  std::mutex openMutex_;
  std::atomic<int> owner_{0};
  std::atomic<bool> alive_{false};
  std::atomic<bool> lostForGood_{false};
  std::atomic<int> screenWidth_{0};
  std::atomic<int> screenHeight_{0};
  std::atomic<const Form*> active_{nullptr};
  NoticeSink previousSink_;
  bool sinkSet_ = false;

  std::mutex noticeMutex_;
  struct Notice {
    std::string caption;
    std::string text;
  };
  std::deque<Notice> pendingNotices_;
  size_t droppedNotices_ = 0;

  // Window order, timers and answers for threads other than the owner, and
  // the fall-back once the display is gone.
  HeadlessBackend model_;
};

// ---- the toolkit's windows

class FormWindow : public Fl_Double_Window {
 public:
  FormWindow(FltkBackend& backend, FltkBackend::Mirror& mirror, const Bounds& b)
      : Fl_Double_Window(b.left, b.top, std::max(1, b.width), std::max(1, b.height)),
        backend_(backend),
        mirror_(mirror) {}

  void resize(int x, int y, int w, int h) override {
    Fl_Double_Window::resize(x, y, w, h);
    backend_.LayoutChildren(mirror_);
    if (!backend_.applying_) backend_.Queue({FltkBackend::Action::Kind::Placed, mirror_.form, nullptr});
  }

  // The callbacks only note the action: the widgets' handlers run after the
  // toolkit's dispatch, where they may open dialogs or free the window.
  static void OnButton(Fl_Widget* w, void* button) {
    auto* win = static_cast<FormWindow*>(w->top_window());
    win->backend_.Queue({FltkBackend::Action::Kind::Click, win->mirror_.form, button});
  }
  static void OnToolButton(Fl_Widget* w, void* button) {
    auto* win = static_cast<FormWindow*>(w->top_window());
    win->backend_.Queue({FltkBackend::Action::Kind::ToolClick, win->mirror_.form, button});
  }
  static void OnCloseBox(Fl_Widget* w, void*) {
    // Escape closes a window in the toolkit, never in this layer.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    auto* win = static_cast<FormWindow*>(w);
    win->backend_.Queue({FltkBackend::Action::Kind::Close, win->mirror_.form, nullptr});
  }

 private:
  FltkBackend& backend_;
  FltkBackend::Mirror& mirror_;
};

// What the user changed without an action: the focus and the scrolling.
void FltkBackend::ReadBack() {
  const Form* active = nullptr;
  if (Fl_Widget* focus = Fl::focus()) {
    Fl_Window* top = focus->as_window() ? focus->as_window() : focus->top_window();
    for (auto& [form, mirror] : mirrors_) {
      if (mirror->window && mirror->window == top) active = form;
    }
  }
  active_ = active;
  for (auto& [form, mirror] : mirrors_) {
    for (auto& lv : mirror->lists) {
      // The position, not the top line: the toolkit finds its new top line
      // only when it draws, long after the position was set.
      const int pos = lv.view->position();
      if (pos == lv.viewPos) continue;
      lv.viewPos = pos;
      lv.model->SetTopIndex(pos / lv.view->RowHeight());
      lv.appliedTop = lv.model->TopIndex();
    }
  }
}

// Every change of the forms drawn.  A drawing may take a row of a list for
// a scroll bar, or give one back: the list learns its rows and is drawn
// again, so its newest line stays in sight.
void FltkBackend::Draw() {
  for (int round = 0; round < 3; ++round) {
    for (auto& [form, mirror] : mirrors_) {
      if (mirror->dirty) Sync(*mirror);
    }
    Fl::flush();
    bool changed = false;
    for (auto& [form, mirror] : mirrors_) {
      if (!mirror->window || !mirror->window->shown()) continue;
      for (auto& lv : mirror->lists) {
        const int rows = lv.view->ShownRows();
        if (rows != lv.model->VisibleRows()) {
          lv.model->SetShownRows(rows);
          changed = true;
        }
        lv.viewPos = lv.view->position();
      }
    }
    if (!changed) break;
  }
}

unsigned long FltkBackend::XWindowOf(const Form& form) const {
  const Mirror* m = MirrorOf(form);
  if (!m || !m->window) return 0;
  return fl_xid(m->window);
}

void FltkBackend::Build(Mirror& m) {
  Form& form = *m.form;
  auto* win = new FormWindow(*this, m, form.GetBounds());
  m.window = win;
  win->callback(FormWindow::OnCloseBox);
  win->size_range(120, 80);
  if (const ToolBar* bar = form.GetToolBar()) {
    m.toolBar = new Fl_Box(FL_THIN_UP_BOX, 0, 0, win->w(), bar->Height(), nullptr);
  }
  for (const PlacedPart& placed : LayOut(form, win->w(), win->h())) {
    const Bounds& b = placed.bounds;
    Fl_Widget* widget = nullptr;
    if (ListBox* list = placed.part.list) {
      auto* view = new ListWidget(b.left, b.top, b.width, b.height);
      view->format_char(0);  // lines are shown as written
      view->textsize(12);
      m.lists.push_back({list, view, list->Clears(), -1, 0});
      widget = view;
    } else if (Button* button = placed.part.button) {
      widget = new Fl_Button(b.left, b.top, b.width, b.height);
      widget->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
      SetButtonLabel(*widget, button->Caption());
      widget->callback(FormWindow::OnButton, button);
    } else if (ToolButton* tool = placed.part.toolButton) {
      if (tool->GetStyle() == ToolButton::Style::Separator) {
        widget = new Fl_Box(b.left, b.top, b.width, b.height);
      } else {
        Fl_Button* button = tool->GetStyle() == ToolButton::Style::Check
                                ? new Fl_Toggle_Button(b.left, b.top, b.width, b.height)
                                : new Fl_Button(b.left, b.top, b.width, b.height);
        button->box(FL_FLAT_BOX);
        button->down_box(FL_THIN_DOWN_BOX);
        button->label(ToolPicture(tool->ImageIndex()));
        button->labelsize(12);
        button->labelcolor(FL_DARK_BLUE);
        if (!tool->Hint().empty()) button->copy_tooltip(tool->Hint().c_str());
        button->callback(FormWindow::OnToolButton, tool);
        widget = button;
      }
    }
    m.widgets.push_back(widget);
  }
  win->end();
  m.stack = Stack::Keep;
  m.above = false;
}

void FltkBackend::LayoutChildren(Mirror& m) {
  if (!m.window) return;
  Fl_Window* win = m.window;
  if (m.toolBar) m.toolBar->resize(0, 0, win->w(), m.toolBar->h());
  const auto placed = LayOut(*m.form, win->w(), win->h());
  // Parts made after the window was built have no widget: they stay out.
  for (size_t i = 0; i < placed.size() && i < m.widgets.size(); ++i) {
    const Bounds& b = placed[i].bounds;
    if (m.widgets[i]) m.widgets[i]->resize(b.left, b.top, b.width, b.height);
  }
  win->redraw();
}

void FltkBackend::PlacedByUser(Mirror& m) {
  if (!m.window) return;
  const Bounds now{m.window->x(), m.window->y(), m.window->w(), m.window->h()};
  if (now != m.form->GetBounds()) m.form->SetBounds(now);
}

void FltkBackend::SyncList(Mirror::ListView& lv) {
  ListBox& model = *lv.model;
  ListWidget& view = *lv.view;
  if (lv.clears != model.Clears() || view.size() > model.Count()) {
    view.clear();
    lv.clears = model.Clears();
    lv.appliedTop = -1;
  }
  for (int i = view.size(); i < model.Count(); ++i) view.add(DrawnLine(model.Lines()[static_cast<size_t>(i)]).c_str());
  if (model.TopIndex() != lv.appliedTop) {
    lv.appliedTop = model.TopIndex();
    // At the model's last position the newest line is at the bottom,
    // whatever number of rows the window shows.
    const int last = std::max(0, model.Count() - model.VisibleRows());
    if (model.Count() > 0 && model.TopIndex() >= last) {
      view.bottomline(model.Count());
    } else {
      view.topline(model.TopIndex() + 1);
    }
  }
  lv.viewPos = view.position();
}

void FltkBackend::Sync(Mirror& m) {
  Form& form = *m.form;
  m.dirty = false;
  if (!m.window) {
    if (!form.Visible()) {
      m.raise = false;
      return;
    }
    Build(m);
  }
  FormWindow* win = m.window;
  applying_ = true;
  if (m.caption != form.Caption()) {
    m.caption = form.Caption();
    win->copy_label(m.caption.c_str());
  }
  const Bounds& b = form.GetBounds();
  if (win->x() != b.left || win->y() != b.top || win->w() != std::max(1, b.width) ||
      win->h() != std::max(1, b.height)) {
    win->resize(b.left, b.top, std::max(1, b.width), std::max(1, b.height));
  }
  const auto placed = LayOut(form, win->w(), win->h());
  for (size_t i = 0; i < placed.size() && i < m.widgets.size(); ++i) {
    Fl_Widget* w = m.widgets[i];
    if (!w) continue;
    if (const Button* button = placed[i].part.button) {
      const std::string label = LabelText(button->Caption());
      if (!w->label() || label != w->label()) SetButtonLabel(*w, button->Caption());
    } else if (const ToolButton* tool = placed[i].part.toolButton) {
      if (tool->GetStyle() == ToolButton::Style::Check) static_cast<Fl_Button*>(w)->value(tool->Down() ? 1 : 0);
    }
  }
  for (auto& lv : m.lists) SyncList(lv);
  if (form.Visible() && !win->shown()) {
    if (form.Minimized()) {
      win->iconize();
    } else {
      win->show();
    }
    m.iconic = form.Minimized();
    // The toolkit pulls a window it shows onto the screen; the form's
    // placement holds (a window may stand partly off the screen), and what
    // the toolkit did is never taken for the user's choice.
    if (const Window xid = fl_xid(win)) XMoveWindow(fl_display, xid, b.left, b.top);
    m.raise = false;
    m.stack = form.GetBand() == Band::TopMost ? Stack::Top : Stack::Keep;
    m.above = false;
    ApplyStacking(m);
  } else if (!form.Visible() && win->shown()) {
    win->hide();
    m.iconic = false;
  } else if (win->shown()) {
    ApplyStacking(m);
    if (form.Minimized()) {
      if (!m.iconic) win->iconize();
      m.iconic = true;
    } else if (m.raise || m.iconic) {
      win->show();  // a shown window comes to the front, an icon back
      m.iconic = false;
    }
  }
  m.raise = false;
  applying_ = false;
}

// The caption at the largest size that fits the button, so it is never
// clipped where a smaller one would do.
void FltkBackend::SetButtonLabel(Fl_Widget& w, const std::string& caption) {
  w.copy_label(LabelText(caption).c_str());
  int size = w.h() < 24 ? 11 : 12;
  while (size > kSmallestLabelSize && !LabelFits(w, size)) --size;
  w.labelsize(size);
}

bool FltkBackend::LabelFits(const Fl_Widget& w, int size) {
  int width = 0, height = 0;
  fl_font(w.labelfont(), size);
  fl_measure(w.label(), width, height, 0);
  return width + 2 * Fl::box_dx(w.box()) + 4 <= w.w();
}

// The top-most band is the window manager's "above" state; without a window
// manager the window is only raised.
void FltkBackend::ApplyStacking(Mirror& m) {
  const Window xid = fl_xid(m.window);
  if (!xid) return;
  const bool above = m.form->GetBand() == Band::TopMost;
  if (above != m.above) {
    m.above = above;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = above ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False));
    e.xclient.data.l[3] = 1;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
  }
  if (m.stack == Stack::Top) XRaiseWindow(fl_display, xid);
  if (m.stack == Stack::Bottom) XLowerWindow(fl_display, xid);
  m.stack = Stack::Keep;
}

void FltkBackend::DeleteWindow(Mirror& m) {
  delete m.window;
  m.window = nullptr;
  m.toolBar = nullptr;
  m.widgets.clear();
  m.lists.clear();
}

int FltkBackend::ShownLines(const Form& form) const {
  const Mirror* m = MirrorOf(form);
  if (!m) return 0;
  int lines = 0;
  for (const auto& lv : m->lists) lines += lv.view->size();
  return lines;
}

std::vector<std::string> FltkBackend::ShownRows(const Form& form) const {
  const Mirror* m = MirrorOf(form);
  std::vector<std::string> rows;
  if (!m || m->lists.empty()) return rows;
  const ListWidget& view = *m->lists.front().view;
  for (int i = 1; i <= view.size(); ++i) rows.emplace_back(view.text(i) ? view.text(i) : "");
  return rows;
}

std::pair<int, int> FltkBackend::FullyShownLines(const Form& form) const {
  const Mirror* m = MirrorOf(form);
  if (!m || m->lists.empty()) return {0, 0};
  return m->lists.front().view->FullyShown();
}

std::vector<std::string> FltkBackend::ClippedLabels(const Form& form) const {
  std::vector<std::string> clipped;
  const Mirror* m = MirrorOf(form);
  if (!m) return clipped;
  const auto placed = LayOut(form, m->window ? m->window->w() : form.Width(), m->window ? m->window->h() : form.Height());
  for (size_t i = 0; i < placed.size() && i < m->widgets.size(); ++i) {
    const Fl_Widget* w = m->widgets[i];
    if (placed[i].part.button && w && !LabelFits(*w, w->labelsize())) clipped.push_back(w->label());
  }
  return clipped;
}

// ---- notices, questions and save dialogs

// Messages one after the other in one window that never holds anybody up.
struct FltkBackend::NoticeWindow {
  Fl_Double_Window window{420, 160};
  Fl_Box text{10, 10, 400, 105};
  Fl_Button ok{330, 125, 80, 25, "OK"};
  std::deque<Notice> queue;
  std::string shown;

  NoticeWindow() {
    window.end();
    text.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
    text.labelsize(13);
    ok.callback([](Fl_Widget*, void* self) { static_cast<NoticeWindow*>(self)->Next(); }, this);
    window.callback([](Fl_Widget*, void* self) { static_cast<NoticeWindow*>(self)->Next(); }, this);
    window.set_non_modal();
  }

  void Next() {
    if (queue.empty()) {
      window.hide();
      return;
    }
    Notice n = std::move(queue.front());
    queue.pop_front();
    window.copy_label(n.caption.c_str());
    shown = LabelText(n.text);
    if (!queue.empty()) shown += "\n\n(" + std::to_string(queue.size()) + " more)";
    text.copy_label(shown.c_str());
    window.position((Fl::w() - window.w()) / 2, (Fl::h() - window.h()) / 3);
    window.show();
  }
};

// The notice window once the display is gone: freed when the user had
// closed it (it has nothing on the server any more), else left as it is.
void FltkBackend::DropNoticeOfLostDisplay() {
  if (notice_ && !notice_->window.shown()) {
    notice_.reset();
  } else {
    (void)notice_.release();
  }
}

void FltkBackend::ShowNotices() {
  std::deque<Notice> fresh;
  size_t dropped = 0;
  {
    std::lock_guard lock(noticeMutex_);
    fresh.swap(pendingNotices_);
    std::swap(dropped, droppedNotices_);
  }
  if (fresh.empty()) return;
  if (!notice_) notice_ = std::make_unique<NoticeWindow>();
  if (dropped) fresh.push_front({ProgramName(), std::to_string(dropped) + " earlier messages were dropped"});
  for (auto& n : fresh) {
    if (notice_->queue.size() >= kMaxNotices) notice_->queue.pop_front();
    notice_->queue.push_back(std::move(n));
  }
  if (!notice_->window.shown()) notice_->Next();
}

bool FltkBackend::ConfirmLoop(const ConfirmRequest& request) {
  const bool yesNo = request.buttons == ConfirmButtons::YesNo;
  int answer = -1;
  Fl_Double_Window window(440, 150, ProgramName());
  Fl_Box text(10, 10, 420, 95);
  const std::string label = LabelText(request.text);
  text.label(label.c_str());
  text.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
  text.labelsize(13);
  Fl_Button first(250, 115, 85, 25, yesNo ? "Yes" : "OK");
  Fl_Button second(345, 115, 85, 25, yesNo ? "No" : "Cancel");
  window.end();
  first.callback([](Fl_Widget*, void* a) { *static_cast<int*>(a) = 1; }, &answer);
  second.callback([](Fl_Widget*, void* a) { *static_cast<int*>(a) = 0; }, &answer);
  // The close box gives the safe answer.
  window.callback([](Fl_Widget*, void* a) { *static_cast<int*>(a) = 0; }, &answer);
  window.set_modal();
  window.position((Fl::w() - window.w()) / 2, (Fl::h() - window.h()) / 3);
  window.show();
  while (answer < 0 && !g_connectionLost.load() && DialogWait()) {
  }
  if (!g_connectionLost.load()) window.hide();
  return answer == 1;
}

std::optional<std::string> FltkBackend::SaveDialogLoop(const SaveDialogRequest& request) {
  std::string folder = ".";
  if (const size_t slash = request.fileName.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : request.fileName.substr(0, slash);
  }
  const std::string pattern = FilterPattern(request.filter);
  Fl_File_Chooser chooser(folder.c_str(), pattern.empty() ? nullptr : pattern.c_str(), Fl_File_Chooser::CREATE,
                          request.title.c_str());
  chooser.preview(0);
  if (!request.fileName.empty()) chooser.value(request.fileName.c_str());
  chooser.show();
  bool goOn = true;
  while (chooser.shown() && !g_connectionLost.load() && goOn) goOn = DialogWait();
  if (g_connectionLost.load()) return std::nullopt;
  if (!goOn) {
    chooser.hide();
    return std::nullopt;
  }
  const char* value = chooser.value();
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

FltkBackend& Instance() {
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance) g_instance = new FltkBackend();
  return *g_instance;
}

FltkBackend* Existing() {
  std::lock_guard lock(g_instanceMutex);
  return g_instance;
}

}  // namespace

bool Open(const char* display, std::string* why) { return Instance().Open(display, why); }

void Close() {
  if (FltkBackend* b = Existing()) b->Close();
}

bool OpenHere() {
  FltkBackend* b = Existing();
  return b && b->OpenHere();
}

bool Lost() {
  FltkBackend* b = Existing();
  return b && b->Lost();
}

void ReleaseAtUnload() {
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance || g_instance->InUse()) return;
  g_instance->ReleaseHandlers();
  delete g_instance;
  g_instance = nullptr;
}

const void* ToolkitCode() { return reinterpret_cast<const void*>(static_cast<int (*)()>(&Fl::run)); }

unsigned long XWindowOfForTest(const Form& form) {
  FltkBackend* b = Existing();
  return b ? b->XWindowOf(form) : 0;
}

int ShownLinesForTest(const Form& form) {
  FltkBackend* b = Existing();
  return b ? b->ShownLines(form) : 0;
}

std::vector<std::string> ShownRowsForTest(const Form& form) {
  FltkBackend* b = Existing();
  return b ? b->ShownRows(form) : std::vector<std::string>{};
}

std::pair<int, int> FullyShownLinesForTest(const Form& form) {
  FltkBackend* b = Existing();
  return b ? b->FullyShownLines(form) : std::pair<int, int>{0, 0};
}

std::vector<std::string> ClippedLabelsForTest(const Form& form) {
  FltkBackend* b = Existing();
  return b ? b->ClippedLabels(form) : std::vector<std::string>{};
}

std::string SaveFilterPatternForTest(const std::string& filter) { return FilterPattern(filter); }

}  // namespace platform::ui::fltk
