/*
 * Forwards the display calls to the FLTK back end where the build has it and otherwise reports
 * that none can be opened, so GuiThreadDisplay works the same in both builds.
 */
#include "platform/ui/Display.h"

#include <atomic>

#ifdef ZELVO_HAVE_FLTK
#include "platform/ui/fltk/FltkBackend.h"
#endif

namespace platform::ui {

namespace {
std::atomic<bool> g_displayWanted{false};
}  // namespace

void SetDisplayWanted(bool wanted) { g_displayWanted = wanted; }
bool DisplayWanted() { return g_displayWanted.load(); }

#ifdef ZELVO_HAVE_FLTK

bool DrawingBackendBuilt() { return true; }
bool OpenDisplay(const char* display, std::string* why) { return fltk::Open(display, why); }
void CloseDisplay() { fltk::Close(); }
bool DisplayOpenHere() { return fltk::OpenHere(); }

#else

bool DrawingBackendBuilt() { return false; }
bool OpenDisplay(const char*, std::string* why) {
  if (why) *why = "this build has no window toolkit";
  return false;
}
void CloseDisplay() {}
bool DisplayOpenHere() { return false; }

#endif

GuiThreadDisplay::GuiThreadDisplay() {
  if (DisplayWanted()) opened_ = OpenDisplay(nullptr);
}

GuiThreadDisplay::~GuiThreadDisplay() {
  // After an unwanted or failed open there is nothing to close, so CloseDisplay is left out.
  if (opened_) CloseDisplay();
}

}  // namespace platform::ui
