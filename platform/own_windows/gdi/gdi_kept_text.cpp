// The areas the last opaque text draws left, with a copy of their pixels: a
// copy that still matches the surface proves the area shows the look, whoever
// drew on the surface since and whatever became of it.
#include "platform/own_windows/gdi/gdi_kept_text.h"

#include <algorithm>
#include <cstring>

namespace PLAT_WINDOWS_NS::gdi {
namespace {

struct KeptText {
  TextLook look;
  RECT area{};
  std::vector<uint32_t> pixels;  // the area's, row after row
};

// A few controls' texts at once; the one used longest ago goes first.
constexpr size_t kKept = 8;
// A larger area is painted every time rather than copied.
constexpr long kLargestKept = 1L << 18;

std::vector<KeptText>& Kept() {
  static std::vector<KeptText> kept;
  return kept;
}

bool SameLook(const TextLook& a, const TextLook& b) {
  return a.surface == b.surface && a.left == b.left && a.baseline == b.baseline &&
         a.font == b.font && a.ink == b.ink && a.background == b.background &&
         a.characters == b.characters;
}

KeptText* Find(const TextLook& look) {
  for (KeptText& k : Kept())
    if (SameLook(k.look, look)) return &k;
  return nullptr;
}

bool Empty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

RECT Overlap(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (Empty(r)) return RECT{};
  return r;
}

bool InsideSurface(const Surface& s, const RECT& r) {
  return s.pixels != nullptr && r.left >= 0 && r.top >= 0 && r.right <= s.width &&
         r.bottom <= s.height;
}

// Whether the surface holds, over `part` of the kept area, the pixels kept.
bool StillShown(const KeptText& k, const RECT& part) {
  const Surface& s = *k.look.surface;
  if (!InsideSurface(s, k.area)) return false;
  size_t kept_width = static_cast<size_t>(k.area.right - k.area.left);
  size_t bytes = static_cast<size_t>(part.right - part.left) * sizeof(uint32_t);
  for (int y = part.top; y < part.bottom; ++y) {
    const uint32_t* now = s.pixels + static_cast<size_t>(y) * s.width + part.left;
    const uint32_t* was = k.pixels.data() + static_cast<size_t>(y - k.area.top) * kept_width +
                          (part.left - k.area.left);
    if (std::memcmp(now, was, bytes) != 0) return false;
  }
  return true;
}

// `area` less `shown` as one rectangle: the sides of `area` that `shown`
// spans from edge to edge are cut off.
RECT Remainder(const RECT& area, const RECT& shown) {
  RECT r = area;
  if (shown.top <= r.top && shown.bottom >= r.bottom) {
    if (shown.left <= r.left) r.left = std::max(r.left, shown.right);
    if (shown.right >= r.right) r.right = std::min(r.right, shown.left);
  }
  if (shown.left <= r.left && shown.right >= r.right) {
    if (shown.top <= r.top) r.top = std::max(r.top, shown.bottom);
    if (shown.bottom >= r.bottom) r.bottom = std::min(r.bottom, shown.top);
  }
  return Empty(r) ? RECT{} : r;
}

}  // namespace

RECT TextAreaToPaint(const TextLook& look, const RECT& area) {
  KeptText* k = Find(look);
  if (k == nullptr) return area;
  RECT common = Overlap(area, k->area);
  if (Empty(common) || !StillShown(*k, common)) return area;
  return Remainder(area, common);
}

void KeepTextArea(const TextLook& look, const RECT& area) {
  auto& kept = Kept();
  std::erase_if(kept, [&](const KeptText& k) { return SameLook(k.look, look); });
  long size = static_cast<long>(area.right - area.left) * (area.bottom - area.top);
  if (look.surface == nullptr || Empty(area) || size > kLargestKept ||
      !InsideSurface(*look.surface, area))
    return;
  if (kept.size() >= kKept) kept.erase(kept.begin());
  KeptText k{look, area, {}};
  const Surface& s = *look.surface;
  k.pixels.reserve(static_cast<size_t>(size));
  for (int y = area.top; y < area.bottom; ++y) {
    const uint32_t* row = s.pixels + static_cast<size_t>(y) * s.width;
    k.pixels.insert(k.pixels.end(), row + area.left, row + area.right);
  }
  kept.push_back(std::move(k));
}

}  // namespace PLAT_WINDOWS_NS::gdi
