// The drawing back end of the window layer on FLTK 1.3 and X11.  One
// process-wide instance, never freed while the process runs (other threads
// may still call into it after it closed); it serves one thread at a time,
// the one that opened it, and keeps the widgets' state mirrored in real
// windows.  User actions come back as the widgets' own Click and Close, run
// outside the toolkit's event dispatch.
//
// The toolkit never ends the process: a display that cannot be opened leaves
// the layer headless, and a lost connection or a fatal toolkit error turns
// the back end headless for the rest of the process.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Backend.h"

namespace platform::ui {
class Form;
}

namespace platform::ui::fltk {

// See platform/ui/Display.h.
bool Open(const char* display, std::string* why);
void Close();
bool OpenHere();
// Whether the display was lost (the connection ended, or the toolkit failed)
// since the process opened it.
bool Lost();

// For the shared library's unload, once no thread of the library runs: gives
// the X error handlers back and frees the back end.
void ReleaseAtUnload();
// An address inside the toolkit's own library, to find which file it is.
const void* ToolkitCode();

// For tests, on the thread that opened it: the X window that shows a form (0
// when it is not shown), and the toolkit's idea of the form's list lines.
unsigned long XWindowOfForTest(const Form& form);
int ShownLinesForTest(const Form& form);
// The rows of the form's first list as the toolkit shows them.
std::vector<std::string> ShownRowsForTest(const Form& form);
// The first and the last line (from 1) that the form's first list shows in
// full, and the labels of its push buttons that do not fit them.
std::pair<int, int> FullyShownLinesForTest(const Form& form);
std::vector<std::string> ClippedLabelsForTest(const Form& form);
// The toolkit's file pattern for a save dialog's filter.
std::string SaveFilterPatternForTest(const std::string& filter);

}  // namespace platform::ui::fltk
