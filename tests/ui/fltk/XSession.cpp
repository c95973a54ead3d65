/*
 * Drives and inspects a private X server for the window tests. A test makes an XServer first,
 * which starts Xvfb and learns its display name, and passes that name to XView, Click and
 * CloseBox, which open connections of their own. XView finds top-level windows by title and turns
 * their pixels into an Image, which can be searched for dark text or written as a PNG. Windows may
 * vanish between two requests, so the first XServer installs a lenient X error handler for the
 * whole process, and lookups then skip the window or return empty results.
 */
#include "ui/fltk/XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xtest {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The header keeps the connection as void* and so needs no Xlib include; this turns it back.
Display* Dpy(void* d) { return static_cast<Display*>(d); }

// CRC-32 as PNG wants it, one table step per byte. The value is inverted on entry and on exit, so
// passing an earlier result as crc continues that sum over further data.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first, as PNG and the zlib checksum need: 0x00000324 becomes 00 00 03 24.
void Put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

// Appends one PNG chunk. The length counts only the data, while the checksum covers the four type
// bytes as well, so an empty IEND still has a checksum over its type.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  Put32(out, Crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

// The test's own connections list windows and then ask about each: a window
// the toolkit destroys in between (it makes and drops helper windows) is no
// fault, but Xlib's default handler would end the whole test program on it.
// Installed before the window layer opens its connection, so that the layer's
// handler passes the errors of the other connections on to this one.
int NoteErrorOfTestConnection(Display* display, XErrorEvent* event) {
  char text[128] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  std::fprintf(stderr, "X error on a connection of the test (request %d, resource 0x%lx): %s\n",
               static_cast<int>(event->request_code), event->resourceid, text);
  return 0;
}

// Done once per process: a second XServer must not put this handler back over one that the window
// layer has installed since.
void TolerateVanishedWindows() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(NoteErrorOfTestConnection); });
}

}  // namespace

// Looks in these two places only; PATH is not searched.
std::string XvfbPath() {
  for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return {};
}

// ---- XServer

XServer::XServer() {
  // Each early return leaves display_ empty, which is what Running() reports as false.
  const std::string xvfb = XvfbPath();
  if (xvfb.empty()) return;
  TolerateVanishedWindows();
  // The server writes the number of the display it took to descriptor 1.
  child_.emplace(
      std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
      std::vector<std::string>{});
  if (!child_->Started()) return;
  // Descriptor 1 is the child's output pipe, so the number arrives as a line: "99" becomes ":99".
  // Waiting for it also means that the server is up before a test connects.
  if (auto number = child_->ReadLine(); number && !number->empty()) display_ = ":" + *number;
}

// The Wait after the signal collects the child, so the caller goes on with the server already
// gone.
void XServer::Kill() {
  if (!child_) return;
  child_->Kill(SIGKILL);
  child_->Wait();
}

// ---- Image and PNG

int Image::DarkPixels(const Rect& r) const {
  int dark = 0;
  int light = 0;
  for (int y = std::max(0, r.y); y < std::min(height, r.y + r.height); ++y) {
    for (int x = std::max(0, r.x); x < std::min(width, r.x + r.width); ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const int sum = p[0] + p[1] + p[2];
      if (sum < 240) ++dark;
      if (sum > 600) ++light;
    }
  }
  // A list not drawn yet is black, not white with dark text.
  return light * 2 >= r.width * r.height ? dark : -1;
}

// Uncompressed deflate blocks: larger files, no library needed.
bool WritePng(const std::string& path, const Image& image) {
  std::string raw;
  for (int y = 0; y < image.height; ++y) {
    // Each PNG row starts with its filter type; 0 means the bytes are stored as they are.
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&image.rgb[static_cast<size_t>(y) * image.width * 3]),
               static_cast<size_t>(image.width) * 3);
  }
  std::string z = "\x78\x01";
  // The length field of a stored block has 16 bits, hence 65535 at most: a 1024x768 screen has 768
  // rows of 3073 bytes, 2360064 in all, and takes 37 blocks. The test for pos == 0 gives empty
  // data its one final block.
  for (size_t pos = 0; pos < raw.size() || pos == 0;) {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    z += static_cast<char>(last ? 1 : 0);
    // The length goes low byte first, followed by its complement: 804 is written as 24 03 DB FC.
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, pos, n);
    pos += n;
    if (last) break;
  }
  // Adler-32 over the unpacked bytes, filter bytes included, closes the zlib stream.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  Put32(header, static_cast<uint32_t>(image.width));
  Put32(header, static_cast<uint32_t>(image.height));
  // 8 bits per channel, colour type 2 (RGB), then the standard compression, filter and no
  // interlacing. The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(file);
}

// ---- user actions

bool Click(const std::string& display, unsigned long window, int x, int y) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  int rootX = 0, rootY = 0;
  Window child = 0;
  // The event carries both positions: with the window at 20,30 a click at 11,13 has the root
  // position 31,43.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = d;
    e.xbutton.window = window;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.x_root = rootX;
    e.xbutton.y_root = rootY;
    e.xbutton.button = Button1;
    // The state field tells what was held just before the event, so only the release shows the
    // button down.
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    e.xbutton.same_screen = True;
    XSendEvent(d, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  // Closing the connection also sends the requests still buffered in it.
  XCloseDisplay(d);
  return true;
}

bool CloseBox(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(d, window, False, 0, &e);
  XCloseDisplay(d);
  return true;
}

// ---- XView

XView::XView(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XView::~XView() {
  if (display_) XCloseDisplay(Dpy(display_));
}

// Empty when the window has no name or is gone. Xlib allocates the name, so it is freed here.
std::string XView::Title(unsigned long window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(Dpy(display_), window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// Looks only at direct children of the root window. Unmapped windows and those that vanished since
// the query are skipped; an empty part matches every viewable one.
std::vector<unsigned long> XView::WindowsTitled(const std::string& part) {
  std::vector<unsigned long> found;
  Display* d = Dpy(display_);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (Title(children[i]).find(part) != std::string::npos) found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

// When the time is up it returns whatever it found last, perhaps too few, so callers check the
// size. It looks at least once, even with a bound of 0.
std::vector<unsigned long> XView::WaitForWindows(const std::string& part, size_t count, int boundMs) {
  const int64_t end = NowMs() + boundMs;
  for (;;) {
    auto found = WindowsTitled(part);
    if (found.size() >= count || NowMs() > end) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Rect XView::Geometry(unsigned long window) {
  Display* d = Dpy(display_);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, window, &attrs)) return {};
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, so the window's own corner is
  // translated to the root instead.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, attrs.width, attrs.height};
}

void XView::MoveResize(unsigned long window, const Rect& r) {
  XMoveResizeWindow(Dpy(display_), window, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
  // Waits until the server has processed the request, so a later query sees the new geometry.
  XSync(Dpy(display_), False);
}

void XView::WatchRoot() {
  Display* d = Dpy(display_);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
}

bool XView::IconifyIfAsked(unsigned long window) {
  Display* d = Dpy(display_);
  const Atom changeState = XInternAtom(d, "WM_CHANGE_STATE", False);
  constexpr long kIconicState = 3;
  // Takes events off the queue until one matches; others before it are dropped, and those after it
  // stay for the next call.
  while (XPending(d) > 0) {
    XEvent e{};
    XNextEvent(d, &e);
    if (e.type == ClientMessage && e.xclient.message_type == changeState && e.xclient.window == window &&
        e.xclient.data.l[0] == kIconicState) {
      XUnmapWindow(d, window);
      XSync(d, False);
      return true;
    }
  }
  return false;
}

namespace {

// Takes ownership of the XImage and destroys it; null gives an empty image. The fixed shifts fit
// 8-bit channels with red at bit 16, green at bit 8 and blue at bit 0, so the server's 24-bit
// screen setting matters here.
Image ToImage(XImage* x, int width, int height) {
  Image image;
  if (!x) return image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int px = 0; px < width; ++px) {
      const unsigned long p = XGetPixel(x, px, y);
      uint8_t* o = &image.rgb[(static_cast<size_t>(y) * width + px) * 3];
      o[0] = static_cast<uint8_t>((p & x->red_mask) >> 16);
      o[1] = static_cast<uint8_t>((p & x->green_mask) >> 8);
      o[2] = static_cast<uint8_t>(p & x->blue_mask);
    }
  }
  XDestroyImage(x);
  return image;
}

}  // namespace

Image XView::Grab(unsigned long window) {
  Display* d = Dpy(display_);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, window, &attrs)) return {};
  return ToImage(XGetImage(d, window, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                           AllPlanes, ZPixmap),
                 attrs.width, attrs.height);
}

Image XView::GrabScreen() {
  Display* d = Dpy(display_);
  const int w = DisplayWidth(d, DefaultScreen(d));
  const int h = DisplayHeight(d, DefaultScreen(d));
  return ToImage(
      XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap),
      w, h);
}

}  // namespace xtest
