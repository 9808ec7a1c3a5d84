// Device contexts: the surface they draw into, their origin and clip, and the
// drawing attributes the text and fill calls read.
#include <cstring>

#include "platform/own_windows/gdi/gdi_objects.h"

namespace PLAT_WINDOWS_NS {
namespace {

// The display's vertical resolution, 96 when there is no display to ask.
int DisplayLogPixelsY() {
  Display* display = CurrentDisplay();
  int dpi = display ? display->LogPixelsY() : 0;
  return dpi > 0 ? dpi : 96;
}

HDC AddDC(gdi::DeviceContext dc) {
  dc.font = gdi::StockFont();
  gdi::Object object;
  object.kind = gdi::ObjectKind::kDC;
  object.dc = std::make_unique<gdi::DeviceContext>(dc);
  return gdi::AddObject(std::move(object));
}

}  // namespace

HDC CreateDC(const char* driver, const char*, const char*, const void*) {
  if (driver == nullptr || std::strcmp(driver, "DISPLAY") != 0) return 0;
  gdi::DeviceContext dc;
  dc.log_pixels_y = DisplayLogPixelsY();
  return AddDC(dc);
}

HDC CreateSurfaceDC(Surface* surface, int origin_x, int origin_y, const RECT& clip) {
  gdi::DeviceContext dc;
  dc.surface = surface;
  dc.origin_x = origin_x;
  dc.origin_y = origin_y;
  // The clip never reaches outside the surface, so drawing needs no second test.
  RECT c = clip;
  if (surface != nullptr) {
    if (c.left < 0) c.left = 0;
    if (c.top < 0) c.top = 0;
    if (c.right > surface->width) c.right = static_cast<int16_t>(surface->width);
    if (c.bottom > surface->height) c.bottom = static_cast<int16_t>(surface->height);
  }
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  dc.clip = c;
  dc.log_pixels_y = DisplayLogPixelsY();
  return AddDC(dc);
}

BOOL DeleteDC(HDC dc) {
  return gdi::RemoveObject(dc, gdi::ObjectKind::kDC);
}

int GetDeviceCaps(HDC dc, int index) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return 0;
  if (index == LOGPIXELSY) return d->log_pixels_y;
  return 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return 0;
  // Fonts are the only object a DC holds; brushes are passed to FillRect.
  if (gdi::FindFont(object) == nullptr) return 0;
  HFONT previous = d->font;
  d->font = object;
  return previous;
}

// Deleting a stock object succeeds and leaves it in place, as the platform does.
BOOL DeleteObject(HGDIOBJ object) {
  return gdi::RemoveObject(object, gdi::ObjectKind::kFont) ||
         gdi::RemoveObject(object, gdi::ObjectKind::kBrush);
}

UINT GetTextAlign(HDC dc) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  return d ? d->text_align : 0;
}

namespace {

// Sets one attribute of a DC and gives back the one it had; 0 for no DC.
template <typename T>
T ReplaceAttribute(HDC dc, T gdi::DeviceContext::*field, T value) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return 0;
  T previous = d->*field;
  d->*field = value;
  return previous;
}

}  // namespace

UINT SetTextAlign(HDC dc, UINT align) {
  return ReplaceAttribute(dc, &gdi::DeviceContext::text_align, align);
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  return ReplaceAttribute(dc, &gdi::DeviceContext::text_color, color);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  return ReplaceAttribute(dc, &gdi::DeviceContext::bk_color, color);
}

int SetBkMode(HDC dc, int mode) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return 0;
  int previous = d->bk_mode;
  if (mode == TRANSPARENT || mode == OPAQUE) d->bk_mode = mode;
  return previous;
}

}  // namespace PLAT_WINDOWS_NS
