// The widgets the library's windows are built from: forms, list boxes,
// buttons, tool bars, panels, save dialogs and timers.  Each keeps its state
// in memory and reports changes to the back end (platform/ui/Backend.h), so
// the same window code runs headless in tests and on a drawing toolkit.
//
// A form and its widgets belong to one thread (the library's GUI thread);
// nothing here locks.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"

namespace platform::ui {

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

class ListBox;
class Button;
class ToolButton;
class ToolBar;

// One widget on a form; exactly one pointer is set.
struct FormPart {
  ListBox* list = nullptr;
  Button* button = nullptr;
  ToolButton* toolButton = nullptr;
};

class Form {
 public:
  // The headless back end has no window frame: the window's size is its
  // client size.
  Form(std::string caption, Bounds bounds);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

  const Bounds& GetBounds() const { return bounds_; }
  int Left() const { return bounds_.left; }
  int Top() const { return bounds_.top; }
  int Width() const { return bounds_.width; }
  int Height() const { return bounds_.height; }
  void SetBounds(Bounds bounds);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  // Minimised (iconified): the form stays visible, its window goes to the
  // task bar or icon.  Restore brings the window back also when the user
  // minimised it.
  bool Minimized() const { return minimized_; }
  void Minimize();
  void Restore();

  // Window order (see Backend).
  Band GetBand() const { return band_; }
  void BringToFront();
  void PlaceTopMost();
  void PlaceBottom();
  void PlaceTopOfNormal();
  bool Active() const;

  // The window's handle, created on first use; never 0.
  WindowHandle Handle();
  bool HandleAllocated() const { return handle_ != 0; }

  // The close box.  The close handler may keep the window open; by default
  // closing hides it.
  enum class CloseAction { None, Hide };
  std::function<void(CloseAction&)> OnClose;
  void Close();

  // Widgets report their changes through their form.
  void Changed(Change what);

  // What a drawing back end lays out: the widgets in the order they were
  // made, the tool bar whose buttons are on this form (null: none), and the
  // bounds the form was made with, which the widgets' own bounds refer to.
  const std::vector<FormPart>& Parts() const { return parts_; }
  const ToolBar* GetToolBar() const { return toolBar_; }
  const Bounds& DesignBounds() const { return design_; }

 private:
  friend class ListBox;
  friend class Button;
  friend class ToolButton;
  friend class ToolBar;
  void AddPart(FormPart part) { parts_.push_back(part); }
  void RemovePart(const void* widget);

  std::string caption_;
  Bounds bounds_;
  Bounds design_;
  std::vector<FormPart> parts_;
  const ToolBar* toolBar_ = nullptr;
  bool visible_ = false;
  bool minimized_ = false;
  Band band_ = Band::Normal;
  WindowHandle handle_ = 0;
};

// A panel: a plain area that holds buttons.
class Panel {
 public:
  explicit Panel(Bounds bounds) : bounds_(bounds) {}
  const Bounds& GetBounds() const { return bounds_; }

 private:
  Bounds bounds_;
};

class ListBox {
 public:
  ListBox(Form& owner, Bounds bounds, int itemHeight);
  ~ListBox();
  ListBox(const ListBox&) = delete;
  ListBox& operator=(const ListBox&) = delete;

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // Throws std::bad_alloc when the line cannot be stored.
  void Add(std::string line);
  void Clear();
  // The first count lines give way to one line (count 0: it goes in front);
  // the view keeps its lines where it can.
  void ReplaceFirst(int count, std::string line);
  // Writes every line, each ended by CR LF, in the 8-bit code page
  // (Windows-1252), replacing the file.  Throws std::system_error.
  void SaveToFile(const std::string& path) const;

  // Number of the first visible line.  Kept within its valid range: the view
  // never scrolls past the point where the last line is at the bottom.
  int TopIndex() const { return topIndex_; }
  void SetTopIndex(int index);
  // The rows shown in full: what a drawing back end reported, else as many
  // as the design's height holds at the item height.
  int VisibleRows() const;
  // Reported by a drawing back end: the rows its list shows in full at its
  // font and size, less what its scroll bars take (0: none reported).  A
  // view at its last line stays there, so the newest line stays in sight.
  void SetShownRows(int rows);
  int ItemHeight() const { return itemHeight_; }
  const Bounds& GetBounds() const { return bounds_; }
  // Counts the clears and the replacements of the first lines, so that a
  // mirror of the lines knows when to start afresh even if as many lines
  // came back meanwhile.
  uint64_t Clears() const { return clears_; }

 private:
  Form& owner_;
  Bounds bounds_;
  int LastTopIndex() const;

  int itemHeight_;
  int shownRows_ = 0;
  int topIndex_ = 0;
  uint64_t clears_ = 0;
  std::vector<std::string> lines_;
};

class Button {
 public:
  // Bounds within the widget that holds the button: its form's tool bar when
  // the form has one, else the panel below the form's lists.
  Button(Form& owner, std::string caption, Bounds bounds);
  ~Button();
  Button(const Button&) = delete;
  Button& operator=(const Button&) = delete;
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  const Bounds& GetBounds() const { return bounds_; }

  // Runs OnClick.  An error that leaves the handler is reported to the user
  // as a message, as a toolkit's event loop does.
  std::function<void()> OnClick;
  void Click();

 private:
  Form& owner_;
  std::string caption_;
  Bounds bounds_;
};

class ToolButton {
 public:
  enum class Style { Button, Check, Separator };
  ToolButton(Form& owner, Style style, std::string hint, int imageIndex);
  ~ToolButton();
  ToolButton(const ToolButton&) = delete;
  ToolButton& operator=(const ToolButton&) = delete;

  Form& Owner() const { return owner_; }
  Style GetStyle() const { return style_; }
  const std::string& Hint() const { return hint_; }
  int ImageIndex() const { return imageIndex_; }
  // Pressed state of a check button.
  bool Down() const { return down_; }
  void SetDown(bool down);

  std::function<void()> OnClick;
  // A check button toggles its state before its handler runs.
  void Click();

 private:
  Form& owner_;
  Style style_;
  std::string hint_;
  int imageIndex_;
  bool down_ = false;
};

// A row of tool buttons at the top of a form, sized to its buttons; the
// form's push buttons sit in the row too.  It belongs to the form of its
// first button.
class ToolBar {
 public:
  explicit ToolBar(int height) : height_(height) {}
  ~ToolBar();
  ToolBar(const ToolBar&) = delete;
  ToolBar& operator=(const ToolBar&) = delete;
  int Height() const { return height_; }
  void AddButton(ToolButton& button);
  const std::vector<ToolButton*>& Buttons() const { return buttons_; }
  bool Holds(const ToolButton* button) const;

 private:
  int height_;
  Form* owner_ = nullptr;
  std::vector<ToolButton*> buttons_;
};

class SaveDialog {
 public:
  std::string title;
  std::string fileName;
  std::string filter;
  std::string defaultExt;

  // Asks for a file name.  True when the user confirmed; fileName then holds
  // the chosen name, with the default extension added when it had none.
  bool Execute();
};

class Timer {
 public:
  Timer(uint32_t intervalMs, bool enabled);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  uint32_t Interval() const { return intervalMs_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // The thread whose event processing fires the timer.
  int OwnerThread() const { return ownerThread_; }

  std::function<void()> OnTimer;
  void Fire();

 private:
  uint32_t intervalMs_;
  bool enabled_;
  int ownerThread_;
};

}  // namespace platform::ui
