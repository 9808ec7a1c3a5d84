// The Xvfb server of the X11 tests and the real Xlib calls that check them.
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace gditest {
namespace {

bool CanConnect(const std::string& name) {
  ::Display* d = XOpenDisplay(name.c_str());
  if (d == nullptr) return false;
  XCloseDisplay(d);
  return true;
}

Window FindByTitle(::Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && found == 0; ++i) found = FindByTitle(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

// The process id a server wrote into its display's lock file; 0 when none.
pid_t LockOwner(const std::string& lock) {
  std::ifstream in(lock);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

}  // namespace

Xvfb::Xvfb() {
  for (int n = 71; n <= 79 && pid_ < 0; ++n) {
    // snprintf rather than string concatenation, which trips a false -Wrestrict
    // in GCC 12's optimiser.
    char lock_name[32], display_name[8];
    std::snprintf(lock_name, sizeof(lock_name), "/tmp/.X%d-lock", n);
    std::snprintf(display_name, sizeof(display_name), ":%d", n);
    const std::string lock = lock_name;
    struct stat st;
    if (stat(lock.c_str(), &st) == 0) continue;
    const std::string display = display_name;
    // -noreset: otherwise the server resets, refusing connections for a moment,
    // each time its last client leaves.
    const char* argv[] = {"Xvfb",      display.c_str(), "-screen",  "0",    "1024x768x24",
                          "-nolisten", "tcp",           "-noreset", nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      return;
    }
    for (int i = 0; i < 100; ++i) {
      // The server that answers must be ours: another test may have raced us
      // to this display number.
      if (LockOwner(lock) == pid && CanConnect(display)) {
        pid_ = pid;
        name_ = display;
        return;
      }
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) break;  // taken meanwhile: try the next
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

void Xvfb::Kill() {
  if (pid_ <= 0) return;
  // SIGTERM, so that the server removes its lock file and socket.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool RootPixel(const std::string& display, int x, int y, uint32_t* rgb) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  bool ok = image != nullptr;
  if (ok) {
    *rgb = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return ok;
}

bool PaintOver(const std::string& display, const std::string& title, uint32_t rgb, bool expose) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  Window w = FindByTitle(d, DefaultRootWindow(d), title);
  if (w != 0) {
    GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, rgb);
    XFillRectangle(d, w, gc, 0, 0, 4096, 4096);
    XFreeGC(d, gc);
    if (expose) XClearArea(d, w, 0, 0, 0, 0, True);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return w != 0;
}

bool SendDeleteWindow(const std::string& display, const std::string& title) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  Window w = FindByTitle(d, DefaultRootWindow(d), title);
  if (w != 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return w != 0;
}

}  // namespace gditest
