// Drawing icon images made by ExtractIcon, and their release.
#include "platform/own_windows/gdi/gdi_objects.h"
#include "platform/own_windows/gdi/gdi_paint.h"

namespace PLAT_WINDOWS_NS {

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  gdi::IconImage* image = gdi::FindIcon(icon);
  if (d == nullptr || image == nullptr) return 0;
  int sx0 = x + d->origin_x;
  int sy0 = y + d->origin_y;
  for (int row = 0; row < image->height; ++row) {
    const uint32_t* src = image->argb.data() + static_cast<size_t>(row) * image->width;
    for (int col = 0; col < image->width; ++col) {
      uint32_t argb = src[col];
      gdi::BlendPixel(*d, d->clip, sx0 + col, sy0 + row, argb & 0xFFFFFF,
                      static_cast<int>(argb >> 24));
    }
  }
  return 1;
}

bool IconSize(HICON icon, int* width, int* height) {
  gdi::IconImage* image = gdi::FindIcon(icon);
  if (image == nullptr) return false;
  if (width) *width = image->width;
  if (height) *height = image->height;
  return true;
}

bool DestroyIconImage(HICON icon) {
  return gdi::RemoveObject(icon, gdi::ObjectKind::kIcon);
}

}  // namespace PLAT_WINDOWS_NS
