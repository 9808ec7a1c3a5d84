// Solid brushes, rectangle fills and one-pixel lines.
#include <algorithm>

#include "platform/own_windows/gdi/gdi_objects.h"
#include "platform/own_windows/gdi/gdi_paint.h"

namespace PLAT_WINDOWS_NS {

// Returns 0 when the object table is full; otherwise the brush keeps its slot until DeleteObject
// frees it.
HBRUSH CreateSolidBrush(COLORREF color) {
  gdi::Object object;
  object.kind = gdi::ObjectKind::kBrush;
  object.brush.color = color;
  return gdi::AddObject(std::move(object));
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  gdi::Object* b = gdi::FindObject(brush, gdi::ObjectKind::kBrush);
  if (d == nullptr || b == nullptr || rect == nullptr) return 0;
  // The right and bottom edges stay unpainted, and the result is 1 even when the clip leaves
  // nothing to fill.
  gdi::FillLogicalRect(*d, rect->left, rect->top, rect->right, rect->bottom,
                       gdi::PixelOf(b->brush.color));
  return 1;
}

void DrawLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return;
  // Only horizontal and vertical lines are asked for; both ends are drawn.
  if (x0 != x1 && y0 != y1) return;
  // The fill excludes its far edges, so 1 is added to include both ends: (6,5) to (2,5) fills x 2
  // to 6 on row 5.
  gdi::FillLogicalRect(*d, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1,
                       std::max(y0, y1) + 1, gdi::PixelOf(color));
}

}  // namespace PLAT_WINDOWS_NS
