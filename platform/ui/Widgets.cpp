/*
 * Holds the state of the widgets and passes each reported change to the current back end. List
 * boxes and buttons enter themselves in their form's part list when made, leave it when destroyed,
 * and report through Form::Changed, so the form must outlive them. User actions come back through
 * Click, Close and Timer::Fire, which run the window's handlers. Clicks and timers go through
 * RunHandler, which turns an exception into a message.
 */
#include "platform/ui/Widgets.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/Paths.h"
#include "platform/TextCodec.h"
#include "platform/ThreadId.h"

namespace platform::ui {

namespace {

// Runs a widget's handler; what escapes it is shown to the user.
void RunHandler(const std::function<void()>& handler) {
  // Calling an empty std::function would throw, and the user would see an error for a button
  // without a handler.
  if (!handler) return;
  try {
    handler();
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  } catch (...) {
    // As a toolkit's event loop does: the window's thread goes on.
    ShowMessage("Unknown error");
  }
}

}  // namespace

// ---- Form

Form::Form(std::string caption, Bounds bounds) : caption_(std::move(caption)), bounds_(bounds), design_(bounds) {
  // Runs before a derived window's members exist, so a back end can use no more than the plain
  // Form here.
  CurrentBackend().FormCreated(*this);
}

// Widgets that are members of a derived window are gone by now and have taken themselves off the
// part list.
Form::~Form() { CurrentBackend().FormDestroyed(*this); }

void Form::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  Changed(Change::Caption);
}

void Form::SetBounds(Bounds bounds) {
  bounds_ = bounds;
  Changed(Change::Bounds);
}

void Form::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Changed(Change::Visibility);
}

void Form::Minimize() {
  if (minimized_) return;
  minimized_ = true;
  Changed(Change::WindowState);
}

void Form::Restore() {
  minimized_ = false;
  // Also when already restored here: the user may have minimised the window.
  Changed(Change::WindowState);
}

void Form::BringToFront() { CurrentBackend().BringToFront(*this); }

void Form::PlaceTopMost() {
  // Set before the call, so a back end that asks GetBand() already sees the new band.
  band_ = Band::TopMost;
  CurrentBackend().PlaceTopMost(*this);
}

void Form::PlaceBottom() {
  band_ = Band::Normal;
  CurrentBackend().PlaceBottom(*this);
}

void Form::PlaceTopOfNormal() {
  band_ = Band::Normal;
  CurrentBackend().PlaceTopOfNormal(*this);
}

bool Form::Active() const { return CurrentBackend().IsActive(*this); }

WindowHandle Form::Handle() {
  // Zero stands for a handle not yet created; later calls return the stored one.
  if (handle_ == 0) handle_ = CurrentBackend().CreateHandle(*this);
  return handle_;
}

void Form::Close() {
  CloseAction action = CloseAction::Hide;
  if (OnClose) OnClose(action);
  if (action == CloseAction::Hide) Hide();
}

void Form::Changed(Change what) { CurrentBackend().FormChanged(*this, what); }

void Form::RemovePart(const void* widget) {
  // One address is enough to find the part, as the pointers that are not set are null and match no
  // widget.
  std::erase_if(
      parts_, [widget](const FormPart& p) { return p.list == widget || p.button == widget || p.toolButton == widget; });
}

// ---- ListBox

ListBox::ListBox(Form& owner, Bounds bounds, int itemHeight)
    : owner_(owner), bounds_(bounds), itemHeight_(itemHeight > 0 ? itemHeight : 1) {
  // The item height was raised to at least 1 above, because VisibleRows divides by it.
  owner_.AddPart({.list = this});
}

ListBox::~ListBox() { owner_.RemovePart(this); }

void ListBox::Add(std::string line) {
  // If this throws, the list is unchanged and nothing is reported.
  lines_.push_back(std::move(line));
  owner_.Changed(Change::Contents);
}

void ListBox::Clear() {
  lines_.clear();
  // clear() alone keeps the vector's capacity; this asks for the memory back, which matters when
  // LogList clears after running out of it.
  lines_.shrink_to_fit();
  topIndex_ = 0;
  ++clears_;
  owner_.Changed(Change::Contents);
}

void ListBox::ReplaceFirst(int count, std::string line) {
  // An empty list always ends up with count 0, so the branch below that uses front() has at least
  // one line.
  count = std::clamp(count, 0, Count());
  if (count == 0) {
    lines_.insert(lines_.begin(), std::move(line));
  } else {
    lines_.erase(lines_.begin(), lines_.begin() + (count - 1));
    lines_.front() = std::move(line);
  }
  topIndex_ = std::clamp(topIndex_ - (count - 1), 0, LastTopIndex());
  ++clears_;
  owner_.Changed(Change::Contents);
}

void ListBox::SaveToFile(const std::string& path) const {
  std::string bytes;
  // The whole text is converted in memory before the file is touched; an empty list gives an empty
  // file.
  for (const auto& line : lines_) bytes.append(Utf8ToCp1252(line)).append("\r\n");
  if (!ReplaceFileAtomically(path, bytes)) {
    throw std::system_error(errno, std::generic_category(), "Cannot create file \"" + path + "\"");
  }
}

int ListBox::VisibleRows() const { return shownRows_ > 0 ? shownRows_ : std::max(1, bounds_.height / itemHeight_); }

// 100 lines in 10 rows give 90; a list shorter than its view gives 0.
int ListBox::LastTopIndex() const { return std::max(0, Count() - VisibleRows()); }

void ListBox::SetTopIndex(int index) {
  topIndex_ = std::clamp(index, 0, LastTopIndex());
  owner_.Changed(Change::Contents);
}

void ListBox::SetShownRows(int rows) {
  rows = std::max(0, rows);
  if (rows == shownRows_) return;
  // Must be asked before shownRows_ changes, since LastTopIndex depends on it. With 100 lines,
  // going from 10 rows to 8 moves the last position from 90 to 92, and a view at 90 follows.
  const bool atEnd = topIndex_ >= LastTopIndex();
  shownRows_ = rows;
  topIndex_ = atEnd ? LastTopIndex() : std::clamp(topIndex_, 0, LastTopIndex());
  owner_.Changed(Change::Contents);
}

// ---- Button, ToolButton

Button::Button(Form& owner, std::string caption, Bounds bounds)
    : owner_(owner), caption_(std::move(caption)), bounds_(bounds) {
  owner_.AddPart({.button = this});
}

Button::~Button() { owner_.RemovePart(this); }

void Button::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  owner_.Changed(Change::Texts);
}

void Button::Click() { RunHandler(OnClick); }

ToolButton::ToolButton(Form& owner, Style style, std::string hint, int imageIndex)
    : owner_(owner), style_(style), hint_(std::move(hint)), imageIndex_(imageIndex) {
  owner_.AddPart({.toolButton = this});
}

ToolButton::~ToolButton() { owner_.RemovePart(this); }

// ---- ToolBar

ToolBar::~ToolBar() {
  // A second bar on the same form was never entered there and must not clear the first one's
  // pointer.
  if (owner_ && owner_->toolBar_ == this) owner_->toolBar_ = nullptr;
}

void ToolBar::AddButton(ToolButton& button) {
  buttons_.push_back(&button);
  // The first button settles the owner; later buttons are just appended.
  if (!owner_) {
    owner_ = &button.Owner();
    if (!owner_->toolBar_) owner_->toolBar_ = this;
  }
}

bool ToolBar::Holds(const ToolButton* button) const {
  return std::find(buttons_.begin(), buttons_.end(), button) != buttons_.end();
}

void ToolButton::SetDown(bool down) {
  // Does not run OnClick, so a handler may call it without starting itself again.
  down_ = down;
  owner_.Changed(Change::Texts);
}

void ToolButton::Click() {
  if (style_ == Style::Separator) return;
  if (style_ == Style::Check) SetDown(!down_);
  RunHandler(OnClick);
}

// ---- SaveDialog

bool SaveDialog::Execute() {
  auto chosen = CurrentBackend().RunSaveDialog({title, fileName, filter, defaultExt});
  // Cancelling or an empty answer leaves fileName as it was.
  if (!chosen || chosen->empty()) return false;
  std::string name = std::move(*chosen);
  // A name typed without extension gets the default one; a point in a folder
  // name does not count.
  const auto slash = name.find_last_of('/');
  // For "/home/a.b/log" the search starts at 10, finds no point, and "txt" gives
  // "/home/a.b/log.txt".
  const auto base = slash == std::string::npos ? 0 : slash + 1;
  if (!defaultExt.empty() && name.find('.', base) == std::string::npos) name += "." + defaultExt;
  fileName = std::move(name);
  return true;
}

// ---- Timer

Timer::Timer(uint32_t intervalMs, bool enabled)
    : intervalMs_(intervalMs), enabled_(enabled), ownerThread_(CurrentThreadId()) {
  // The same call announces a new timer and a later switch, so a timer made disabled is reported
  // too.
  CurrentBackend().TimerChanged(*this);
}

Timer::~Timer() { CurrentBackend().TimerDestroyed(*this); }

void Timer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  CurrentBackend().TimerChanged(*this);
}

void Timer::Fire() {
  // Checked again here, so a timer that was switched off stays quiet even if Fire is still called.
  if (enabled_) RunHandler(OnTimer);
}

}  // namespace platform::ui
