// The pixels of an icon our own window system decoded, for the adapter, which
// makes a real icon of them.  Compiled as a part of our own window system.
#include <cstdint>
#include <vector>

#include "platform/own_windows/gdi/gdi_objects.h"

namespace plat::own {

bool IconPixelsAt(HICON icon, int dpi, int* width, int* height, std::vector<uint32_t>* argb) {
  gdi::IconImage* image = gdi::FindIcon(icon);
  if (image == nullptr || image->width <= 0 || image->height <= 0) return false;
  *width = gdi::DrawnSide(image->width, dpi);
  *height = gdi::DrawnSide(image->height, dpi);
  *argb = gdi::ScaledPixels(*image, *width, *height);
  return true;
}

}  // namespace plat::own
