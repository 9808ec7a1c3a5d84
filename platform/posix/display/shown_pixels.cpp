// The copy of what the server shows, and the bounding box of what changed.
#include "platform/posix/display/shown_pixels.h"

#include <algorithm>
#include <cstring>

namespace plat {
namespace {

// Surfaces hold 0x00RRGGBB: a shown pixel of this value differs from any.
constexpr uint32_t kNeverShown = 0xFF000000u;

PixelBox Clip(int x, int y, int w, int h, int width, int height) {
  return PixelBox{std::max(0, x), std::max(0, y), std::min(width, x + w), std::min(height, y + h)};
}

PixelBox Join(const PixelBox& a, const PixelBox& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return PixelBox{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                  std::max(a.y1, b.y1)};
}

void Resize(ShownPixels& shown, int width, int height) {
  shown.width = width;
  shown.height = height;
  shown.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kNeverShown);
  shown.pending = PixelBox{};
}

}  // namespace

bool TakeChangedPixels(ShownPixels& shown, const Surface& surface, int x, int y, int w, int h) {
  if (surface.pixels == nullptr) return false;
  if (surface.width != shown.width || surface.height != shown.height)
    Resize(shown, surface.width, surface.height);
  PixelBox area = Clip(x, y, w, h, shown.width, shown.height);
  if (area.Empty()) return false;
  PixelBox changed;
  for (int row = area.y0; row < area.y1; ++row) {
    size_t at = static_cast<size_t>(row) * static_cast<size_t>(shown.width);
    const uint32_t* now = surface.pixels + at;
    uint32_t* was = shown.pixels.data() + at;
    size_t bytes = static_cast<size_t>(area.x1 - area.x0) * sizeof(uint32_t);
    if (std::memcmp(now + area.x0, was + area.x0, bytes) == 0) continue;
    int first = area.x0, last = area.x1 - 1;
    while (now[first] == was[first]) ++first;
    while (now[last] == was[last]) --last;
    std::memcpy(was + first, now + first, static_cast<size_t>(last + 1 - first) * sizeof(uint32_t));
    changed = Join(changed, PixelBox{first, row, last + 1, row + 1});
  }
  shown.pending = Join(shown.pending, changed);
  return !changed.Empty();
}

void MarkPixelsLost(ShownPixels& shown, int x, int y, int w, int h) {
  shown.pending = Join(shown.pending, Clip(x, y, w, h, shown.width, shown.height));
}

PixelBox TakePendingPixels(ShownPixels& shown) {
  PixelBox box = shown.pending;
  shown.pending = PixelBox{};
  return box;
}

}  // namespace plat
