// The choice of the window layer's back end: the drawing one (FLTK) when
// this build has it, the process wants a display and one answers; the
// headless one otherwise.  The drawing back end belongs to the one thread
// that opened it: every window of that thread is drawn, and windows of other
// threads stay headless.
#pragma once
#include <string>

namespace platform::ui {

// Whether this build has the drawing back end.
bool DrawingBackendBuilt();

// Whether GUI threads of this process look for a display.  Off unless a
// program turns it on: the shared library does at its load, so programs that
// link the static core (the tests) stay headless whatever $DISPLAY says.
void SetDisplayWanted(bool wanted);
bool DisplayWanted();

// Opens the drawing back end for the calling thread; display is the X
// display name (null: $DISPLAY).  True when it serves from now on (also when
// it already served this thread).  False, with the reason in why, when it is
// not built, no display answers, it serves another thread, another back end
// is installed or windows exist, or the display was lost before; the layer
// then stays headless.
bool OpenDisplay(const char* display, std::string* why = nullptr);
// Frees the drawn windows and goes back to headless; the forms that still
// exist carry on there.  Only the thread that opened it closes it.
void CloseDisplay();
// Whether the drawing back end serves the calling thread (false again once
// its display was lost).
bool DisplayOpenHere();

// A GUI thread's display: opened at construction when the process wants
// one, closed at destruction.
class GuiThreadDisplay {
 public:
  GuiThreadDisplay();
  ~GuiThreadDisplay();
  GuiThreadDisplay(const GuiThreadDisplay&) = delete;
  GuiThreadDisplay& operator=(const GuiThreadDisplay&) = delete;

 private:
  bool opened_ = false;
};

}  // namespace platform::ui
