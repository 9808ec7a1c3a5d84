// A private Xvfb server for one test, and looks at it through the real Xlib.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace gditest {

class Xvfb {
 public:
  Xvfb();  // starts a server on a display number it chooses itself
  ~Xvfb() { Kill(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool ok() const { return pid_ > 0; }
  const std::string& name() const { return name_; }
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The root window's pixel at (x, y) as 0xRRGGBB; false when it cannot be read.
bool RootPixel(const std::string& display, int x, int y, uint32_t* rgb);
// Fills the top-level window titled `title` with `rgb` from a connection of
// its own, as if the server had lost what it showed; with `expose`, then
// clears it, which asks its owner to draw it again.
bool PaintOver(const std::string& display, const std::string& title, uint32_t rgb, bool expose);
// Sends the window manager's close request to the top-level window titled `title`.
bool SendDeleteWindow(const std::string& display, const std::string& title);

}  // namespace gditest
