/*
 * Keeps a log list within its bounds on lines and bytes and sets up the window around it. AddLine
 * stores a line through ListBox, CountIn then keeps the byte total and swaps the oldest lines for
 * a note when it grows too large. Both depend on ListBox's count of clears to notice that the list
 * was emptied elsewhere. LogWindow wires its two switches to the form's window order and scrolling
 * flag.
 */
#include "platform/ui/LogList.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "platform/LineBound.h"

namespace platform::ui {

void LogList::AddLine(std::string line, bool follow) {
  // With maxLines 1000 the list may reach 1001 lines here; the next one clears it and becomes its
  // first line.
  if (rules_.bound == Bound::BeforeAdd && Count() > rules_.maxLines) Clear();
  // Taken now because the line is moved away before CountIn needs its size.
  const size_t size = line.size();
  if (rules_.noRoom == NoRoom::Throw) {
    Add(std::move(line));
    CountIn(size);
  } else {
    try {
      Add(std::move(line));
      CountIn(size);
    } catch (const std::bad_alloc&) {
      // No room for more lines: the list starts afresh, the caller goes on.
      Clear();
    }
  }
  if (follow) SetTopIndex(TopIndex() + 1);
  if (rules_.bound == Bound::AfterAdd && Count() > rules_.maxLines) Clear();
}

void LogList::CountIn(size_t size) {
  if (Clears() != seenClears_) {
    // Emptied since the last line: this line is all it holds.
    seenClears_ = Clears();
    bytes_ = 0;
    dropped_ = 0;
  }
  bytes_ += size;
  if (rules_.maxBytes == 0 || bytes_ <= rules_.maxBytes) return;
  const std::vector<std::string>& lines = Lines();
  const size_t n = LineBound{std::numeric_limits<size_t>::max(), rules_.maxBytes / 2}.Excess(lines, bytes_);
  const bool hasNote = dropped_ > 0;          // the first line
  if (n == 0 || (n == 1 && hasNote)) return;  // the newest alone is over
  size_t gone = 0;
  for (size_t i = 0; i < n; ++i) gone += lines[i].size();
  // A note already in front is among the n lines but was never a log line: with 40 dropped before
  // and n = 11, the new total is 50.
  dropped_ += n - (hasNote ? 1 : 0);
  std::string note = DroppedLinesNote(dropped_, rules_.what);
  bytes_ = bytes_ - gone + note.size();
  ReplaceFirst(static_cast<int>(n), std::move(note));
  // ReplaceFirst raises the clear count too. Without taking it over, the next line would reset the
  // byte total and the dropped count.
  seenClears_ = Clears();
}

void PlaceFromSettings(Form& form, const ProfileFile& file, std::string_view section, int defaultWidth,
                       int defaultHeight) {
  // One key at a time, each placed as it is read, so a read that fails
  // leaves what was read before in place.
  const auto screen = Screen();
  Bounds b = form.GetBounds();
  b.left = std::min(file.ReadInteger(section, "WindowX", 0), screen.width - 20);
  form.SetBounds(b);
  b.top = std::min(file.ReadInteger(section, "WindowY", 0), screen.height - 20);
  form.SetBounds(b);
  const int width = file.ReadInteger(section, "WindowWidth", defaultWidth);
  b.width = width <= 250 ? 250 : width;
  form.SetBounds(b);
  const int height = file.ReadInteger(section, "WindowHeight", defaultHeight);
  b.height = height <= 150 ? 150 : height;
  form.SetBounds(b);
}

LogWindow::LogWindow(std::string caption, Bounds bounds, int toolBarHeight)
    : Form(std::move(caption), bounds),
      ToolBar1(toolBarHeight),
      tbtn_SaveLogList(*this, ToolButton::Style::Button, "Save log list...", 0),
      tbtn_ClearList(*this, ToolButton::Style::Button, "Clear list", 1),
      ToolButton3(*this, ToolButton::Style::Separator, "", -1),
      tbtn_StayOnTop(*this, ToolButton::Style::Check, "Stay on top", 2),
      tbtn_AutoScroll(*this, ToolButton::Style::Check, "Auto scroll", 5) {
  for (auto* b : {&tbtn_SaveLogList, &tbtn_ClearList, &ToolButton3, &tbtn_StayOnTop, &tbtn_AutoScroll}) {
    ToolBar1.AddButton(*b);
  }
  tbtn_StayOnTop.OnClick = [this] { tbtn_StayOnTopClick(); };
  tbtn_AutoScroll.OnClick = [this] { tbtn_AutoScrollClick(); };
}

void LogWindow::SetStayOnTop(bool value) {
  FStayOnTop = value;
  tbtn_StayOnTop.SetDown(value);
  if (value) {
    PlaceTopMost();
  } else {
    // Both calls choose the normal band; the later one decides where the window ends up.
    PlaceBottom();
    PlaceTopOfNormal();
  }
}

// ToolButton::Click has toggled the button before this runs, so Down() is already the state the
// user wants.
void LogWindow::tbtn_StayOnTopClick() { SetStayOnTop(tbtn_StayOnTop.Down()); }

void LogWindow::tbtn_AutoScrollClick() { FAutoScroll = tbtn_AutoScroll.Down(); }

}  // namespace platform::ui
