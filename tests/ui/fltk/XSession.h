// What the window tests need around a real X server: an Xvfb of their own on
// a display number it picks itself, child programs with a pipe each way, a
// second connection that finds windows by their title, reads their pixels
// and grabs the screen, and a PNG writer for the screenshots.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace xtest {

// Generous bound of every wait in these tests.
inline constexpr int kBoundMs = 20000;

// The Xvfb program, or empty when it is not installed.
std::string XvfbPath();

// A program run with its standard input and output on pipes, waited for
// within this file's bound.
class Child : public testsupport::ChildProcess {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
      : ChildProcess(args, extraEnv, kBoundMs) {}
};

// An Xvfb on a free display number (it picks one itself, -displayfd). The
// first one made also sets the process's X error handler so that errors on
// the test's own connections (a window gone by the time it is asked about)
// are noted, not fatal; make it before the window layer opens its display.
class XServer {
 public:
  XServer();
  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  // Ends the server at once, as a crash or a lost connection would.
  void Kill();

 private:
  std::optional<Child> child_;
  std::string display_;
};

struct Rect {
  int x, y, width, height;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top down, 3 bytes per pixel
  // Pixels of the rectangle that are dark (text on the light list); -1 while
  // the area is not drawn (less than half of it light).
  int DarkPixels(const Rect& r) const;
};

bool WritePng(const std::string& path, const Image& image);

// Presses and releases the first mouse button at a point of a window, as the
// server would deliver a user's click.
bool Click(const std::string& display, unsigned long window, int x, int y);
// The window manager's close request, as the close box sends it.
bool CloseBox(const std::string& display, unsigned long window);

// A connection of the test's own to the server.
class XView {
 public:
  explicit XView(const std::string& display);
  ~XView();
  XView(const XView&) = delete;
  XView& operator=(const XView&) = delete;
  bool Connected() const { return display_ != nullptr; }

  // The viewable top-level windows whose title holds the text, in stacking
  // order from the bottom.
  std::vector<unsigned long> WindowsTitled(const std::string& part);
  // Waits until there are at least count of them.
  std::vector<unsigned long> WaitForWindows(const std::string& part, size_t count, int boundMs = kBoundMs);
  std::string Title(unsigned long window);
  // Position on the screen and size.
  Rect Geometry(unsigned long window);
  // Moves and resizes a window, as a user (through a window manager) does.
  void MoveResize(unsigned long window, const Rect& r);
  Image Grab(unsigned long window);
  Image GrabScreen();

  // Plays the window manager's part in minimising: from the call of
  // WatchRoot on, the requests to iconify a window (the message a window
  // manager gets) reach this connection.  IconifyIfAsked looks at what came
  // without waiting; when the window was asked to be iconified, it unmaps
  // the window as the manager would and answers true.
  void WatchRoot();
  bool IconifyIfAsked(unsigned long window);

 private:
  void* display_ = nullptr;
};

}  // namespace xtest
