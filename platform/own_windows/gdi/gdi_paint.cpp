// Clipped pixel writes and blends into a DC's surface.
#include "platform/own_windows/gdi/gdi_paint.h"

#include <algorithm>

namespace PLAT_WINDOWS_NS::gdi {

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r;
  r.left = std::max(a.left, b.left);
  r.top = std::max(a.top, b.top);
  r.right = std::min(a.right, b.right);
  r.bottom = std::min(a.bottom, b.bottom);
  // Rectangles that don't meet collapse to zero size: spans 0 to 10 and 20 to 30 give left 20,
  // right 10, and right becomes 20.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void FillLogicalRect(const DeviceContext& dc, int left, int top, int right, int bottom,
                     uint32_t pixel) {
  if (dc.surface == nullptr || dc.surface->pixels == nullptr) return;
  // Logical edges move by the origin before they meet the clip, which is in surface coordinates;
  // the clip is the only bound on the writes below.
  int x0 = std::max<int>(left + dc.origin_x, dc.clip.left);
  int y0 = std::max<int>(top + dc.origin_y, dc.clip.top);
  int x1 = std::min<int>(right + dc.origin_x, dc.clip.right);
  int y1 = std::min<int>(bottom + dc.origin_y, dc.clip.bottom);
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = dc.surface->pixels + static_cast<size_t>(y) * dc.surface->width;
    // With nothing left between the side edges x1 can be below x0, and the max turns that into an
    // empty range.
    std::fill(row + x0, row + std::max(x0, x1), pixel);
  }
}

void BlendPixel(const DeviceContext& dc, const RECT& clip, int sx, int sy, uint32_t pixel,
                int coverage) {
  if (coverage <= 0 || dc.surface == nullptr || dc.surface->pixels == nullptr) return;
  // Only the `clip` argument is tested, not dc.clip, so a caller must pass one that lies within
  // the surface.
  if (sx < clip.left || sx >= clip.right || sy < clip.top || sy >= clip.bottom) return;
  uint32_t& dst = dc.surface->pixels[static_cast<size_t>(sy) * dc.surface->width + sx];
  if (coverage >= 255) {
    dst = pixel;
    return;
  }
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int s = (pixel >> shift) & 0xFF;
    int d = (dst >> shift) & 0xFF;
    // Adding 127 rounds to nearest: source 10 over 0 at coverage 64 gives 767 / 255 = 3, where
    // plain division would give 2.
    int v = (s * coverage + d * (255 - coverage) + 127) / 255;
    out |= static_cast<uint32_t>(v) << shift;
  }
  dst = out;
}

}  // namespace PLAT_WINDOWS_NS::gdi
