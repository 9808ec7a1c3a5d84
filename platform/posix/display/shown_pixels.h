// What a display server shows of one window, kept beside the window's
// surface, so that a paint sends the server only the pixels that changed and
// several paints in a row go out as one request.  A Meter step repaints the
// whole bar, yet moves it by a pixel at most; most paints change nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace plat {

// A rectangle of pixels, x0 <= x < x1, y0 <= y < y1; empty when either side is.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

struct ShownPixels {
  std::vector<uint32_t> pixels;  // what the server has, or is about to be sent
  int width = 0;
  int height = 0;
  PixelBox pending;  // changed here and not yet sent
};

// Compares the part (x, y, w, h) of the surface with what is shown, takes the
// pixels that differ and adds their bounding box to `pending`.  A surface of a
// new size makes every pixel new.  True when anything changed.
bool TakeChangedPixels(ShownPixels& shown, const Surface& surface, int x, int y, int w, int h);
// The server lost a part (an exposure): it is sent again from what is shown.
void MarkPixelsLost(ShownPixels& shown, int x, int y, int w, int h);
// The pending box, cleared.
PixelBox TakePendingPixels(ShownPixels& shown);

}  // namespace plat
