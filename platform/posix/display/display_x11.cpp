// The X11 display: real top-level windows over libX11 loaded at run time.
// Surfaces are shown with XPutImage on a 24-bit TrueColor screen, only the
// pixels that changed and at most once a frame; X events become the
// display's events.  When the connection breaks, Xlib's fatal
// handler would end the process: instead the display is marked dead, the
// call in progress is left by longjmp, and kDisconnect is reported.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "platform/own_windows/gdi/fonts_decode.h"
#include "platform/own_windows/gdi/gdi_host_library.h"
#include "platform/posix/display/gdi_xlib_api.h"
#include "platform/posix/display/shown_pixels.h"
#include "platform/process.h"

namespace plat {
namespace {

using namespace x11;

constexpr int kPropModeReplace = 0;
constexpr Atom kAtomAtom = 4;      // XA_ATOM
constexpr Atom kAtomCardinal = 6;  // XA_CARDINAL
constexpr Atom kAtomString = 31;   // XA_STRING
constexpr Atom kAtomWindow = 33;   // XA_WINDOW
constexpr Atom kAtomWmHints = 35;  // XA_WM_HINTS
constexpr char kWindowClass[] = "Corvane-Self-Extractor";

// The program's own file name, the instance part of WM_CLASS.
std::string ProgramName() {
  // readlink does not terminate what it writes, so one byte of the buffer is kept back for the
  // '\0' added below.
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "sfxstub";
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  // A path of /tmp/setup gives "setup".
  return slash != nullptr ? slash + 1 : path;
}

bool BindXlib(void* lib, XlibApi* x) {
  bool ok = true;
#define SFX_BIND(name) ok = BindHostSymbol(lib, #name, &x->name) && ok
  SFX_BIND(XOpenDisplay);
  SFX_BIND(XCloseDisplay);
  SFX_BIND(XDefaultScreen);
  SFX_BIND(XRootWindow);
  SFX_BIND(XDisplayWidth);
  SFX_BIND(XDisplayHeight);
  SFX_BIND(XDefaultDepth);
  SFX_BIND(XDefaultGC);
  SFX_BIND(XBlackPixel);
  SFX_BIND(XResourceManagerString);
  SFX_BIND(XCreateSimpleWindow);
  SFX_BIND(XDestroyWindow);
  SFX_BIND(XMoveResizeWindow);
  SFX_BIND(XMapRaised);
  SFX_BIND(XUnmapWindow);
  SFX_BIND(XStoreName);
  SFX_BIND(XChangeProperty);
  SFX_BIND(XSelectInput);
  SFX_BIND(XInternAtom);
  SFX_BIND(XSetWMProtocols);
  SFX_BIND(XSetTransientForHint);
  SFX_BIND(XSetWMNormalHints);
  SFX_BIND(XInitImage);
  SFX_BIND(XPutImage);
  SFX_BIND(XCreateFontCursor);
  SFX_BIND(XFreeCursor);
  SFX_BIND(XDefineCursor);
  SFX_BIND(XPending);
  SFX_BIND(XEventsQueued);
  SFX_BIND(XQLength);
  SFX_BIND(XNextEvent);
  SFX_BIND(XConnectionNumber);
  SFX_BIND(XFlush);
  SFX_BIND(XLookupString);
  SFX_BIND(XSetErrorHandler);
  SFX_BIND(XSetIOErrorHandler);
  SFX_BIND(XGetWindowProperty);
  SFX_BIND(XFree);
  SFX_BIND(XTranslateCoordinates);
  SFX_BIND(XQueryPointer);
  SFX_BIND(XSetInputFocus);
  SFX_BIND(XSetWindowBorderWidth);
#undef SFX_BIND
  BindHostSymbol(lib, "XSetIOErrorExitHandler", &x->XSetIOErrorExitHandler);
  return ok;
}

// Xlib's handlers are process-wide; they reach the one open display here.
struct IoTrap {
  // True only while Guard runs its calls. env points into Guard's stack frame, so a jump at any
  // other time would land in a frame that is gone.
  bool armed = false;
  // Stays set once the connection has broken: Guard then refuses further calls and NextEvent
  // reports the disconnect. Only a fresh IoTrap clears it.
  bool dead = false;
  std::jmp_buf env;
};
IoTrap g_trap;

// Xlib ends the process when this handler returns, unless an exit handler is set, so with the trap
// armed it leaves by longjmp to Guard instead. The trap is disarmed first because env serves for
// one jump.
int OnIoError(XDisplay*) {
  g_trap.dead = true;
  if (g_trap.armed) {
    g_trap.armed = false;
    std::longjmp(g_trap.env, 1);
  }
  return 0;
}

// Xlib calls this in place of exit() when OnIoError has returned, which it does only with the trap
// unarmed.
void OnIoErrorExit(XDisplay*, void*) {
  g_trap.dead = true;
}

// A request for a window that is already gone is not worth ending the program for.
int OnProtocolError(XDisplay*, XErrorEvent*) {
  // Xlib ignores the value. What matters is that its default handler, which prints the error and
  // exits, is replaced.
  return 0;
}

// The DPI the desktop asks applications to use (Xft.dpi), else 96: the
// screen's stated millimetres are too often wrong to go by.
int DpiFromResources(const char* resources) {
  if (resources == nullptr) return 96;
  const char* p = std::strstr(resources, "Xft.dpi:");
  if (p == nullptr) return 96;
  double dpi = std::strtod(p + std::strlen("Xft.dpi:"), nullptr);
  if (dpi < 48 || dpi > 480) return 96;
  return static_cast<int>(std::lround(dpi));
}

// A scale the user set for the toolkits' programs (GDK_SCALE, a whole number,
// or QT_SCALE_FACTOR, which may be fractional) stands for the desktop's DPI
// as those programs take it: 96 times the scale.  0 when neither is set.
int DpiFromScaleSettings() {
  for (const char* name : {"GDK_SCALE", "QT_SCALE_FACTOR"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    double scale = std::strtod(value, nullptr);
    if (scale >= 0.5 && scale <= 5) return static_cast<int>(std::lround(96 * scale));
  }
  return 0;
}

// A part of the screen that a monitor shows, in root coordinates.
struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;
};

// The monitor that holds the pointer, where the program's windows appear: to
// the program it is the whole screen.  Without Xinerama (or with one monitor)
// it is the screen itself.
Monitor HomeMonitor(const XlibApi& x, XDisplay* d, Window root, const Monitor& screen) {
  static XineramaApi xin{};
  static bool bound = [] {
    void* lib = OpenHostLibrary("libXinerama.so.1");
    return BindHostSymbol(lib, "XineramaIsActive", &xin.XineramaIsActive) &&
           BindHostSymbol(lib, "XineramaQueryScreens", &xin.XineramaQueryScreens);
  }();
  if (!bound || !xin.XineramaIsActive(d)) return screen;
  int count = 0;
  XineramaScreenInfo* info = xin.XineramaQueryScreens(d, &count);
  if (info == nullptr) return screen;
  Window root_back = 0, child = 0;
  int px = 0, py = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  x.XQueryPointer(d, root, &root_back, &child, &px, &py, &wx, &wy, &mask);
  Monitor home = screen;
  for (int i = 0; i < count; ++i) {
    Monitor m{info[i].x_org, info[i].y_org, info[i].width, info[i].height};
    bool holds = px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height;
    if (i == 0 || holds) home = m;
    if (holds) break;
  }
  x.XFree(info);
  return home;
}

// Maps an X keysym to a virtual-key code, 0 when there is none here. Letters have the code of
// their capital whatever the Shift state, so 'a' (0x61) and 'A' both give 0x41.
uint16_t VirtualKey(KeySym sym) {
  if (sym >= 'a' && sym <= 'z') return static_cast<uint16_t>(sym - 'a' + 'A');
  if ((sym >= 'A' && sym <= 'Z') || (sym >= '0' && sym <= '9')) return static_cast<uint16_t>(sym);
  switch (sym) {
    case 0xFF09:  // Tab
    case 0xFE20:  // ISO_Left_Tab, Shift+Tab
      return VK_TAB;
    case 0xFF0D:  // Return
    case 0xFF8D:  // KP_Enter
      return VK_RETURN;
    case 0xFF1B:
      return VK_ESCAPE;
    case 0x0020:
      return VK_SPACE;
    case 0xFFE9:  // Alt_L
    case 0xFFEA:  // Alt_R
    case 0xFFE7:  // Meta_L
    case 0xFFE8:  // Meta_R
      return VK_MENU;
    case 0xFFE1:  // Shift_L
    case 0xFFE2:  // Shift_R
      return VK_SHIFT;
    case 0xFFC1:
      return VK_F4;
    default:
      return 0;
  }
}

class X11Display : public Display {
 public:
  X11Display(XlibApi x, XDisplay* d) : x_(x), d_(d) {
    screen_ = x_.XDefaultScreen(d_);
    root_ = x_.XRootWindow(d_, screen_);
    wm_delete_ = x_.XInternAtom(d_, "WM_DELETE_WINDOW", 0);
    arrow_ = x_.XCreateFontCursor(d_, XC_left_ptr);
    watch_ = x_.XCreateFontCursor(d_, XC_watch);
    dpi_ = DpiFromScaleSettings();
    if (dpi_ == 0) dpi_ = DpiFromResources(x_.XResourceManagerString(d_));
    home_ =
        HomeMonitor(x_, d_, root_,
                    Monitor{0, 0, x_.XDisplayWidth(d_, screen_), x_.XDisplayHeight(d_, screen_)});
  }

  ~X11Display() override {
    // A broken connection cannot be closed; its memory goes with the process.
    if (g_trap.dead) return;
    // The windows and cursors belong to the connection, so they are released before it is closed.
    Guard([&] {
      for (auto& [id, w] : windows_) x_.XDestroyWindow(d_, w);
      x_.XFreeCursor(d_, arrow_);
      x_.XFreeCursor(d_, watch_);
      x_.XCloseDisplay(d_);
    });
    g_trap = IoTrap{};
  }

  const char* Name() const override { return "x11"; }
  int ScreenWidth() const override { return home_.width; }
  int ScreenHeight() const override { return home_.height; }
  int LogPixelsY() const override { return dpi_; }

  int CreateWindow(int x, int y, int width, int height, const std::string& title,
                   int owner_id) override {
    Window w = 0;
    Guard([&] {
      w = x_.XCreateSimpleWindow(d_, root_, home_.x + x, home_.y + y, Extent(width), Extent(height),
                                 0, x_.XBlackPixel(d_, screen_), 0xC0C0C0);
      if (w == 0) return;
      x_.XSelectInput(d_, w,
                      ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                          ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
                          StructureNotifyMask);
      Atom protocols[] = {wm_delete_};
      x_.XSetWMProtocols(d_, w, protocols, 1);
      auto owner = windows_.find(owner_id);
      bool owned = owner != windows_.end();
      if (owned) x_.XSetTransientForHint(d_, w, owner->second);
      Name(w, title);
      SetClass(w);
      SetHints(w, x, y, width, height);
      DescribeAsDialog(w, owned);
      x_.XDefineCursor(d_, w, arrow_);
      x_.XFlush(d_);
    });
    if (w == 0 || g_trap.dead) return 0;
    int id = next_id_++;
    windows_[id] = w;
    if (owner_id != 0 && windows_.count(owner_id) != 0) owned_.insert(id);
    return id;
  }

  void DestroyWindow(int id) override {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    Window w = it->second;
    windows_.erase(it);
    shown_.erase(id);
    owned_.erase(id);
    places_.erase(id);
    Guard([&] {
      x_.XDestroyWindow(d_, w);
      x_.XFlush(d_);
    });
  }

  void MoveWindow(int id, int x, int y, int width, int height) override {
    Window w = WindowOf(id);
    if (w == 0) return;
    Guard([&] {
      SetHints(w, x, y, width, height);
      x_.XMoveResizeWindow(d_, w, home_.x + x, home_.y + y, Extent(width), Extent(height));
      x_.XFlush(d_);
    });
  }

  void ShowWindow(int id, bool visible) override {
    Window w = WindowOf(id);
    if (w == 0) return;
    Guard([&] {
      if (visible) {
        x_.XMapRaised(d_, w);
        if (!WindowManagerRunning()) StandAlone(id, w);
      } else {
        x_.XUnmapWindow(d_, w);
      }
      x_.XFlush(d_);
    });
  }

  void SetTitle(int id, const std::string& title) override {
    Window w = WindowOf(id);
    if (w == 0) return;
    Guard([&] {
      Name(w, title);
      x_.XFlush(d_);
    });
  }

  // The changed pixels are kept and sent with the next frame: at once when the
  // last one went out a frame ago, else when the program next looks for input
  // with a frame due, or waits for it.
  void Present(int id, const Surface& s, int x, int y, int w, int h) override {
    if (WindowOf(id) == 0 || s.pixels == nullptr) return;
    if (!TakeChangedPixels(shown_[id], s, x, y, w, h)) return;
    frames_pending_ = true;
    if (FrameDue()) SendFrames();
  }

  void SetIcon(int id, const std::vector<IconPixels>& sizes) override {
    Window w = WindowOf(id);
    if (w == 0) return;
    // Format-32 properties are handed over as longs: width, height, pixels,
    // one size after another.
    std::vector<unsigned long> value;
    for (const IconPixels& icon : sizes) {
      if (icon.width <= 0 || icon.height <= 0 ||
          icon.argb.size() != static_cast<size_t>(icon.width) * icon.height) {
        continue;
      }
      value.push_back(static_cast<unsigned long>(icon.width));
      value.push_back(static_cast<unsigned long>(icon.height));
      for (uint32_t pixel : icon.argb) value.push_back(pixel);
    }
    if (value.empty()) return;
    Guard([&] {
      x_.XChangeProperty(d_, w, Intern("_NET_WM_ICON"), kAtomCardinal, 32, kPropModeReplace,
                         reinterpret_cast<const unsigned char*>(value.data()),
                         static_cast<int>(value.size()));
      x_.XFlush(d_);
    });
  }

  void SetCursor(int id, bool wait) override {
    Window w = WindowOf(id);
    if (w == 0) return;
    Guard([&] {
      x_.XDefineCursor(d_, w, wait ? watch_ : arrow_);
      x_.XFlush(d_);
    });
  }

  bool NextEvent(DisplayEvent* event, int timeout_ms) override {
    bool waiting = timeout_ms > 0;
    // One clock read a look: the extraction looks every few microseconds.
    Clock::time_point now = Clock::now();
    if (!waiting && NothingDue(now)) return false;
    Clock::time_point deadline{};
    if (waiting) deadline = now + std::chrono::milliseconds(timeout_ms);
    for (bool first = true;; first = false) {
      if (g_trap.dead) return Disconnected(event);
      if (!first) now = Clock::now();
      if (frames_pending_ && (waiting || now - frame_sent_ >= kFrame)) SendFrames();
      XEvent xe;  // filled by XNextEvent before it is read
      bool took = false;
      Guard([&] {
        if (waiting) x_.XFlush(d_);
        took = TakeEvent(&xe, waiting || now - last_read_ >= kReadGap);
      });
      if (g_trap.dead) return Disconnected(event);
      if (took) {
        if (Translate(xe, event)) return true;
        continue;
      }
      if (!waiting) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd pfd{x_.XConnectionNumber(d_), POLLIN, 0};
      int r = poll(&pfd, 1, static_cast<int>(left.count()));
      if (r < 0 && errno != EINTR) return Disconnected(event);
      // A hang-up is noticed by the next read, through the I/O handler.
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  // A frame: how long changed pixels may wait for the ones after them.
  static constexpr auto kFrame = std::chrono::milliseconds(16);
  // How long a look for input without waiting goes by Xlib's queue alone.  The
  // extraction looks after every piece it writes, a few microseconds apart;
  // reading the connection each time costs a system call that almost always
  // finds nothing.
  static constexpr auto kReadGap = std::chrono::milliseconds(1);

  // X refuses a window of zero width or height, and a negative int would become a huge unsigned
  // one: 0 and -5 both give 1.
  static unsigned Extent(int v) { return static_cast<unsigned>(std::max(1, v)); }

  bool FrameDue() const { return Clock::now() - frame_sent_ >= kFrame; }

  // A look without waiting that has nothing to do: no frame due, no read of
  // the connection due, and Xlib's queue empty.  The queue's length is read
  // without the display's lock (only this thread uses the connection), which
  // Xlib would take and give back at every look.
  bool NothingDue(Clock::time_point now) const {
    if (g_trap.dead || now - last_read_ >= kReadGap) return false;
    if (frames_pending_ && now - frame_sent_ >= kFrame) return false;
    return x_.XQLength(d_) == 0;
  }

  // Every window's changed pixels, one image each, and one flush.
  void SendFrames() {
    Guard([&] {
      for (auto& [id, shown] : shown_) {
        PixelBox box = TakePendingPixels(shown);
        Window win = WindowOf(id);
        if (!box.Empty() && win != 0) PutPixels(win, shown, box);
      }
      x_.XFlush(d_);
    });
    frames_pending_ = false;
    frame_sent_ = Clock::now();
  }

  void PutPixels(Window win, ShownPixels& shown, const PixelBox& box) {
    XImage image{};
    image.width = shown.width;
    image.height = shown.height;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(shown.pixels.data());
    // The pixels are 0x00RRGGBB words in the host's (little-endian) order.
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = 24;
    image.bytes_per_line = shown.width * 4;
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0x00FF00;
    image.blue_mask = 0x0000FF;
    if (!x_.XInitImage(&image)) return;
    x_.XPutImage(d_, win, x_.XDefaultGC(d_, screen_), &image, box.x0, box.y0, box.x0, box.y0,
                 static_cast<unsigned>(box.x1 - box.x0), static_cast<unsigned>(box.y1 - box.y0));
  }

  // The next event of Xlib's queue; the connection is read for more only
  // when `read` is set.  False when there is none.
  bool TakeEvent(XEvent* xe, bool read) {
    if (x_.XEventsQueued(d_, QueuedAlready) == 0) {
      if (!read) return false;
      last_read_ = Clock::now();
      if (x_.XEventsQueued(d_, QueuedAfterReading) == 0) return false;
    }
    x_.XNextEvent(d_, xe);
    return true;
  }

  // Runs Xlib calls with the I/O trap armed; false when the connection broke.
  template <typename F>
  bool Guard(F&& calls) {
    // Guards must not nest: an inner one would overwrite env and disarm the trap for the rest of
    // the outer one. Name, SetClass, SetHints and Intern therefore call Xlib directly and rely on
    // their caller's Guard.
    if (g_trap.dead) return false;
    g_trap.armed = true;
    // setjmp gives 0 when the trap is set and 1 when OnIoError jumps back here, with the rest of
    // the calls abandoned.
    if (setjmp(g_trap.env) != 0) return false;
    calls();
    // Disarmed before returning, because env is void once this frame has gone.
    g_trap.armed = false;
    return !g_trap.dead;
  }

  // The title as UTF-8 for window managers that read _NET_WM_NAME, and in
  // Latin-1 (what WM_NAME holds) for those that do not.
  void Name(Window w, const std::string& title) {
    std::string utf8 = gdi::TextAsUtf8(title);
    std::string latin1;
    // Works on code points, not bytes: U+00E9 stays as the single byte 0xE9, while U+20AC, beyond
    // Latin-1, becomes '?'.
    for (uint32_t c : gdi::DecodeText(title.data(), title.size()))
      latin1 += c < 0x100 ? static_cast<char>(c) : '?';
    x_.XStoreName(d_, w, latin1.c_str());
    x_.XChangeProperty(d_, w, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(utf8.data()),
                       static_cast<int>(utf8.size()));
  }

  // WM_CLASS: the instance (the program's own file name) and the class.
  void SetClass(Window w) {
    std::string instance = ProgramName();
    // The property is two strings back to back, each with its own '\0'. The length passed below
    // comes from size(), so the inner '\0' does not cut it short.
    std::string value = instance + '\0' + kWindowClass + '\0';
    x_.XChangeProperty(d_, w, Intern("WM_CLASS"), kAtomString, 8, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(value.data()),
                       static_cast<int>(value.size()));
  }

  // The 0 asks the server to create the atom when it does not exist yet.
  Atom Intern(const char* name) { return x_.XInternAtom(d_, name, 0); }

  // Every window of the program is a dialog: typed so, moved and closed but
  // never minimised, maximised or resized.  A message box (an owned window)
  // is modal for its owner, so the owner is not raised over it.
  void DescribeAsDialog(Window w, bool owned) {
    Atom type = Intern("_NET_WM_WINDOW_TYPE_DIALOG");
    x_.XChangeProperty(d_, w, Intern("_NET_WM_WINDOW_TYPE"), kAtomAtom, 32, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(&type), 1);
    // The Motif hints: flags, functions, decorations, input mode, status.
    constexpr long kFunctions = 1, kDecorations = 2, kInputMode = 4;
    constexpr long kFuncMove = 4, kFuncClose = 32;
    constexpr long kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16;
    constexpr long kPrimaryApplicationModal = 1;
    long motif[5] = {kFunctions | kDecorations | (owned ? kInputMode : 0), kFuncMove | kFuncClose,
                     kDecorBorder | kDecorTitle | kDecorMenu, owned ? kPrimaryApplicationModal : 0,
                     0};
    Atom motif_atom = Intern("_MOTIF_WM_HINTS");
    x_.XChangeProperty(d_, w, motif_atom, motif_atom, 32, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(motif), 5);
    if (owned) {
      Atom modal = Intern("_NET_WM_STATE_MODAL");
      x_.XChangeProperty(d_, w, Intern("_NET_WM_STATE"), kAtomAtom, 32, kPropModeReplace,
                         reinterpret_cast<const unsigned char*>(&modal), 1);
    }
    // WM_HINTS: the window takes the keyboard focus when given it.
    constexpr long kInputHint = 1;
    long wm_hints[9] = {kInputHint, 1, 0, 0, 0, 0, 0, 0, 0};
    x_.XChangeProperty(d_, w, kAtomWmHints, kAtomWmHints, 32, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(wm_hints), 9);
  }

  // A window manager announces itself through a window named on the root.
  bool WindowManagerRunning() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool running = false;
    if (x_.XGetWindowProperty(d_, root_, Intern("_NET_SUPPORTING_WM_CHECK"), 0, 1, 0, kAtomWindow,
                              &type, &format, &count, &after, &data) == 0 &&
        data != nullptr) {
      running = type == kAtomWindow && format == 32 && count == 1;
    }
    if (data != nullptr) x_.XFree(data);
    return running;
  }

  // With nobody to manage the windows, the dialog takes the keyboard itself
  // when it is shown, and a message box is set off from the dialog beneath it
  // by a border of its own.  The box leaves the keyboard with the dialog: the
  // window system hands the dialog's keys to the box that is up.
  void StandAlone(int id, Window w) {
    if (owned_.count(id) != 0) {
      x_.XSetWindowBorderWidth(d_, w, 1);
    } else {
      x_.XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    }
  }

  // Where the window now lies on the home monitor, after a move by the user
  // or the window manager; false when that is not new.
  bool NewPlace(int id, Window w, int* x, int* y) {
    int rx = 0, ry = 0;
    Window child = 0;
    if (!x_.XTranslateCoordinates(d_, w, root_, 0, 0, &rx, &ry, &child)) return false;
    *x = rx - home_.x;
    *y = ry - home_.y;
    auto [it, added] = places_.try_emplace(id, std::make_pair(*x, *y));
    if (!added && it->second == std::make_pair(*x, *y)) return false;
    it->second = {*x, *y};
    return true;
  }

  // The dialog's size is fixed, and its place is the program's choice.
  void SetHints(Window w, int x, int y, int width, int height) {
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PMinSize | PMaxSize;
    hints.x = home_.x + x;
    hints.y = home_.y + y;
    hints.width = hints.min_width = hints.max_width = std::max(1, width);
    hints.height = hints.min_height = hints.max_height = std::max(1, height);
    x_.XSetWMNormalHints(d_, w, &hints);
  }

  // 0 for an unknown id; callers return on it before sending anything.
  Window WindowOf(int id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? 0 : it->second;
  }

  int IdOf(Window w) const {
    for (const auto& [id, win] : windows_) {
      if (win == w) return id;
    }
    return 0;
  }

  // The server ended or the session logged out: for the program a hang-up,
  // as the terminal's end is for a program in a terminal.
  bool Disconnected(DisplayEvent* event) {
    if (disconnect_reported_) return false;
    disconnect_reported_ = true;
    RequestStop(SIGHUP);
    *event = DisplayEvent{};
    event->kind = DisplayEventKind::kDisconnect;
    return true;
  }

  bool Translate(XEvent& xe, DisplayEvent* event) {
    int id = IdOf(xe.xany.window);
    if (id == 0) return false;
    *event = DisplayEvent{};
    event->window = id;
    switch (xe.type) {
      case Expose:
        // The server lost these pixels: they go again from what it was sent.
        MarkPixelsLost(shown_[id], xe.xexpose.x, xe.xexpose.y, xe.xexpose.width, xe.xexpose.height);
        frames_pending_ = true;
        event->kind = DisplayEventKind::kExpose;
        event->x = xe.xexpose.x;
        event->y = xe.xexpose.y;
        event->w = xe.xexpose.width;
        event->h = xe.xexpose.height;
        return true;
      case ButtonPress:
      case ButtonRelease:
        event->kind =
            xe.type == ButtonPress ? DisplayEventKind::kButtonDown : DisplayEventKind::kButtonUp;
        event->button = static_cast<int>(xe.xinput.detail);
        FillPointer(xe.xinput, event);
        return true;
      case MotionNotify:
        event->kind = DisplayEventKind::kMouseMove;
        FillPointer(xe.xinput, event);
        return true;
      case KeyPress:
      case KeyRelease: {
        event->kind = xe.type == KeyPress ? DisplayEventKind::kKeyDown : DisplayEventKind::kKeyUp;
        char text[8] = {};
        KeySym sym = 0;
        int n = x_.XLookupString(&xe.xinput, text, sizeof(text), &sym, nullptr);
        event->vkey = VirtualKey(sym);
        event->ch = n == 1 ? static_cast<uint8_t>(text[0]) : 0;
        event->alt = (xe.xinput.state & Mod1Mask) != 0;
        event->shift = (xe.xinput.state & ShiftMask) != 0;
        return event->vkey != 0 || event->ch != 0;
      }
      case FocusIn:
        event->kind = DisplayEventKind::kFocus;
        return true;
      case ConfigureNotify:
        event->kind = DisplayEventKind::kMove;
        return NewPlace(id, xe.xany.window, &event->x, &event->y);
      case ClientMessage:
        if (xe.xclient.format != 32 || static_cast<Atom>(xe.xclient.data.l[0]) != wm_delete_) {
          return false;
        }
        event->kind = DisplayEventKind::kClose;
        return true;
      default:
        return false;
    }
  }

  static void FillPointer(const XInputEvent& in, DisplayEvent* event) {
    event->x = in.x;
    event->y = in.y;
    event->alt = (in.state & Mod1Mask) != 0;
    event->shift = (in.state & ShiftMask) != 0;
  }

  XlibApi x_;
  XDisplay* d_;
  int screen_ = 0;
  Window root_ = 0;
  Atom wm_delete_ = 0;
  Cursor arrow_ = 0;
  Cursor watch_ = 0;
  int dpi_ = 96;
  Monitor home_;
  int next_id_ = 1;
  bool disconnect_reported_ = false;
  std::map<int, Window> windows_;
  std::set<int> owned_;                        // message boxes
  std::map<int, std::pair<int, int>> places_;  // last reported place
  std::map<int, ShownPixels> shown_;           // by window id
  bool frames_pending_ = false;                // some window has pixels to send
  Clock::time_point frame_sent_{};
  Clock::time_point last_read_{};
};

// A heavily loaded server refuses a connection now and then: a few tries, a
// little further apart each time, before the program decides there is no
// display and runs unattended.
XDisplay* ConnectWithRetries(const XlibApi& x, const char* name) {
  constexpr int kTries = 4;
  for (int attempt = 0;; ++attempt) {
    if (XDisplay* d = x.XOpenDisplay(name)) return d;
    if (attempt + 1 == kTries) return nullptr;
    // The waits are 50, 100 and 200 ms, 350 ms in all before the fourth and last try; no wait
    // follows that one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 << attempt));
  }
}

}  // namespace

// Gives nullptr at each obstacle, which lets OpenHostDisplay go on to the terminal unless x11 was
// asked for by name.
std::unique_ptr<Display> OpenX11Display() {
  static XlibApi x{};
  // Bound once for the process, and a failure is remembered too, so later calls do not load the
  // library again.
  static bool bound = BindXlib(OpenHostLibrary("libX11.so.6"), &x);
  if (!bound) return nullptr;
  const char* name = std::getenv("DISPLAY");
  // Without a display name there is nothing to connect to, so the retries and their waits are
  // skipped.
  if (name == nullptr || *name == '\0') return nullptr;
  XDisplay* d = ConnectWithRetries(x, name);
  if (d == nullptr) return nullptr;
  int screen = x.XDefaultScreen(d);
  // The surfaces are 0x00RRGGBB words: only a 24-bit screen shows them as they are.
  if (x.XDefaultDepth(d, screen) != 24) {
    // No X11Display owns the connection yet, so it is closed here.
    x.XCloseDisplay(d);
    return nullptr;
  }
  // Clears a dead mark left by an earlier display; with it still set, Guard would refuse each call
  // of the new one.
  g_trap = IoTrap{};
  x.XSetErrorHandler(OnProtocolError);
  x.XSetIOErrorHandler(OnIoError);
  if (x.XSetIOErrorExitHandler) x.XSetIOErrorExitHandler(d, OnIoErrorExit, nullptr);
  return std::make_unique<X11Display>(x, d);
}

}  // namespace plat
