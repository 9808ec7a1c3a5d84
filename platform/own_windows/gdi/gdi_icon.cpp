// Drawing icon images made by ExtractIcon, and their release.
#include <algorithm>
#include <cstdint>

#include "platform/own_windows/gdi/gdi_objects.h"
#include "platform/own_windows/gdi/gdi_paint.h"

namespace PLAT_WINDOWS_NS {

namespace {

// One pixel of the image drawn `width` x `height`: the average of the source
// pixels its area covers, weighted by their alpha, so that an edge between
// clear and opaque pixels keeps its colour.  At the image's own size this is
// the source pixel itself.
uint32_t SamplePixel(const gdi::IconImage& image, int x, int y, int width, int height) {
  int sx0 = x * image.width / width, sx1 = std::max(sx0 + 1, (x + 1) * image.width / width);
  int sy0 = y * image.height / height, sy1 = std::max(sy0 + 1, (y + 1) * image.height / height);
  uint64_t r = 0, g = 0, b = 0, a = 0;
  int count = 0;
  for (int sy = sy0; sy < sy1; ++sy)
    for (int sx = sx0; sx < sx1; ++sx) {
      uint32_t p = image.argb[static_cast<size_t>(sy) * image.width + sx];
      uint32_t alpha = p >> 24;
      a += alpha;
      r += ((p >> 16) & 0xFF) * alpha;
      g += ((p >> 8) & 0xFF) * alpha;
      b += (p & 0xFF) * alpha;
      ++count;
    }
  if (a == 0) return 0;
  auto channel = [a](uint64_t sum) { return static_cast<uint32_t>((sum + a / 2) / a); };
  return static_cast<uint32_t>((a + count / 2) / count) << 24 | channel(r) << 16 | channel(g) << 8 |
         channel(b);
}

}  // namespace

namespace gdi {

int DrawnSide(int side, int dpi) {
  return (side * dpi + 48) / 96;
}

const IconImage& SourceFor(const IconImage& image, int width) {
  return image.larger != nullptr && width > image.width ? *image.larger : image;
}

std::vector<uint32_t> ScaledPixels(const IconImage& image, int width, int height) {
  const IconImage& source = SourceFor(image, width);
  std::vector<uint32_t> out(static_cast<size_t>(std::max(0, width)) * std::max(0, height));
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      out[static_cast<size_t>(row) * width + col] = SamplePixel(source, col, row, width, height);
  return out;
}

}  // namespace gdi

// The image at its own size on a 96-DPI display, grown with the display's
// DPI elsewhere (from the icon's larger image, when it has one), as the
// platform draws icons at the system's icon size.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  gdi::IconImage* image = gdi::FindIcon(icon);
  if (d == nullptr || image == nullptr || image->width <= 0 || image->height <= 0) return 0;
  int width = gdi::DrawnSide(image->width, d->log_pixels_y);
  int height = gdi::DrawnSide(image->height, d->log_pixels_y);
  int sx0 = x + d->origin_x;
  int sy0 = y + d->origin_y;
  const gdi::IconImage& source = gdi::SourceFor(*image, width);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      uint32_t argb = SamplePixel(source, col, row, width, height);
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
