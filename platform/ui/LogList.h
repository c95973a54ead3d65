// What the library's log windows (a controller's protocol and command list)
// and the log viewer share: a list of log lines that is bounded and follows
// its newest line, the tool bar of the protocol window and the viewer, and
// the placement such a window keeps in its settings.
//
// Like every widget, it belongs to its form's thread; nothing here locks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ProfileFile.h"
#include "platform/ui/Widgets.h"

namespace platform::ui {

class LogList : public ListBox {
 public:
  // When the bound is looked at: before a line goes in (a list of more than
  // maxLines lines starts afresh with the new line) or after it (the line
  // that makes more than maxLines empties the list).
  enum class Bound { BeforeAdd, AfterAdd };
  // A line that finds no room: the list starts afresh without it, or the
  // failure (std::bad_alloc) goes to the caller.
  enum class NoRoom { Clear, Throw };

  struct Rules {
    int maxLines;
    Bound bound;
    NoRoom noRoom;
    // Bytes the lines take at most (0: no bound).  A line that makes more
    // sends the oldest lines, down to half of it, never the newest, and the
    // first line then says how many went in all: "[N older <what> lines
    // dropped]".  Half, so that a list of megabyte lines is not rebuilt in
    // its mirror for every line.
    size_t maxBytes = 0;
    std::string_view what = {};
  };

  LogList(Form& owner, Bounds bounds, int itemHeight, Rules rules)
      : ListBox(owner, bounds, itemHeight), rules_(rules) {}

  // Appends one line.  With follow, the view moves down one line per line,
  // so a view at its last line keeps the newest line in sight while a view
  // the user scrolled up creeps on (see ListBox::SetTopIndex).
  void AddLine(std::string line, bool follow);

 private:
  void CountIn(size_t size);

  Rules rules_;
  // The bytes of the lines and the lines dropped for them since the list
  // was last emptied (by anybody: Clears() tells).
  size_t bytes_ = 0;
  size_t dropped_ = 0;
  uint64_t seenClears_ = 0;
};

// The protocol window and the log viewer: a form whose tool bar starts with
// "Save log list...", "Clear list", a separator, "Stay on top" and "Auto
// scroll".  The two switches work here; the window itself gives the first
// two buttons their handlers and adds its own buttons and list after them.
// The members keep the windows' own names.
class LogWindow : public Form {
 public:
  LogWindow(std::string caption, Bounds bounds, int toolBarHeight);

  // Top-most, or back in front of the normal windows; the button shows it.
  void SetStayOnTop(bool value);
  void tbtn_StayOnTopClick();
  void tbtn_AutoScrollClick();

  bool FAutoScroll = true;
  bool FStayOnTop = false;

  ToolBar ToolBar1;
  ToolButton tbtn_SaveLogList;
  ToolButton tbtn_ClearList;
  ToolButton ToolButton3;
  ToolButton tbtn_StayOnTop;
  ToolButton tbtn_AutoScroll;
};

// Places a log window where its settings file says: "WindowX" and
// "WindowY" at most 20 pixels short of the screen's right and bottom edge,
// "WindowWidth" at least 250 and "WindowHeight" at least 150 (the defaults
// when a key is missing).  Reads that fail throw as the file's reads do.
void PlaceFromSettings(Form& form, const ProfileFile& file, std::string_view section, int defaultWidth,
                       int defaultHeight);

}  // namespace platform::ui
