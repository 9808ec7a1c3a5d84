// Pixel work shared by the GDI's drawing calls: every write goes through the
// DC's clip, which CreateSurfaceDC keeps inside the surface.
#pragma once

#include <cstdint>

#include "platform/own_windows/gdi/gdi_objects.h"

namespace PLAT_WINDOWS_NS::gdi {

// Fills [left, right) x [top, bottom) in logical coordinates.
void FillLogicalRect(const DeviceContext& dc, int left, int top, int right, int bottom,
                     uint32_t pixel);

// Blends `pixel` over the surface pixel at (sx, sy) (surface coordinates) with
// coverage 0..255, when the point lies within `clip`.
void BlendPixel(const DeviceContext& dc, const RECT& clip, int sx, int sy, uint32_t pixel,
                int coverage);

// The intersection of two rectangles; empty rectangles have right <= left.
RECT Intersect(const RECT& a, const RECT& b);

}  // namespace PLAT_WINDOWS_NS::gdi
