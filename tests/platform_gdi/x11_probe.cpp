// The Xvfb server of the X11 tests and the real Xlib calls that check them.
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

// The display number the server writes to `fd` once it is ready (-displayfd);
// -1 when it writes none within ten seconds or ends first.
int ReadDisplayNumber(int fd) {
  std::string text;
  char c;
  while (text.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0 || read(fd, &c, 1) != 1) return -1;
    text += c;
  }
  return std::atoi(text.c_str());
}

}  // namespace

Xvfb::Xvfb() {
  // The server picks a free display number itself and says which, so that
  // tests running at once never race for one.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end open in the server, under a number of its own.
  constexpr int kServerFd = 3;
  posix_spawn_file_actions_adddup2(&actions, ready[1], kServerFd);
  const std::string fd = std::to_string(kServerFd);
  // -noreset: otherwise the server resets, refusing connections for a moment,
  // each time its last client leaves.
  const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen",  "0",
                        "1024x768x24", "-nolisten",  "tcp",      "-noreset", nullptr};
  pid_t pid;
  bool started =
      posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  int number = started ? ReadDisplayNumber(ready[0]) : -1;
  close(ready[0]);
  if (!started) return;
  const std::string display = ":" + std::to_string(number);
  if (number < 0 || !CanConnect(display)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  pid_ = pid;
  name_ = display;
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
