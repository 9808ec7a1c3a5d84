// A pixel surface with a DC over it, and helpers to look at what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/gdi.h"

namespace gditest {

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive bounds
  int count = 0;
};

class TestSurface {
 public:
  TestSurface(int width, int height, uint32_t fill = 0xFFFFFF);
  plat::Surface& surface() { return surface_; }
  uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * surface_.width + x]; }
  void Fill(uint32_t pixel);
  // Bounds of the pixels for which `is_ink` holds.
  Ink Find(const std::function<bool(uint32_t)>& is_ink) const;
  Ink FindNot(uint32_t background) const {
    return Find([background](uint32_t p) { return p != background; });
  }

 private:
  std::vector<uint32_t> pixels_;
  plat::Surface surface_;
};

// A DC over the whole of `s`, deleted with the helper.
class ScopedDC {
 public:
  explicit ScopedDC(TestSurface& s, int origin_x = 0, int origin_y = 0);
  ScopedDC(TestSurface& s, int origin_x, int origin_y, const plat::RECT& clip);
  ~ScopedDC() { plat::DeleteDC(dc_); }
  ScopedDC(const ScopedDC&) = delete;
  ScopedDC& operator=(const ScopedDC&) = delete;
  plat::HDC get() const { return dc_; }

 private:
  plat::HDC dc_;
};

// The folder of icon files that make_icons.py writes, made once per run.
const std::string& IconFolder();
std::vector<uint8_t> ReadFile(const std::string& path);
// Runs a shell command, returning its standard output; fails the test on a
// non-zero exit.
std::string RunCommand(const std::string& command);

}  // namespace gditest
