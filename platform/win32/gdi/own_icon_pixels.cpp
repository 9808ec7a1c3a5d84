// The pixels of an icon our own window system decoded, for the adapter, which
// makes a real icon of them.  Compiled as a part of our own window system.
#include <cstdint>

#include "platform/own_windows/gdi/gdi_objects.h"

namespace plat::own {

bool IconPixels(HICON icon, int* width, int* height, const uint32_t** argb) {
  gdi::IconImage* image = gdi::FindIcon(icon);
  if (image == nullptr) return false;
  *width = image->width;
  *height = image->height;
  *argb = image->argb.data();
  return true;
}

}  // namespace plat::own
