// Brushes, fills, lines and icons over the real GDI, and what only our own
// window system draws on (its surfaces).
#include <algorithm>

#include "platform/win32/windows_handles.h"

namespace plat {

HBRUSH CreateSolidBrush(COLORREF color) {
  if (win::OwnWindows()) return own::CreateSolidBrush(color);
  ::HBRUSH made = ::CreateSolidBrush(color);
  HBRUSH ours = win::ObjectHandleOf(made, win::ObjectKind::kBrush);
  if (ours == 0 && made != nullptr) ::DeleteObject(made);
  return ours;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (win::OwnWindows()) return own::FillRect(dc, rect, brush);
  if (rect == nullptr) return 0;
  ::RECT r = win::RealRect(*rect);
  return ::FillRect(win::RealDC(dc), &r, static_cast<::HBRUSH>(win::RealObject(brush)));
}

void DrawLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
  if (win::OwnWindows()) return own::DrawLine(dc, x0, y0, x1, y1, color);
  ::RECT r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
  ::HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(win::RealDC(dc), &r, brush);
  ::DeleteObject(brush);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  if (win::OwnWindows()) return own::DrawIcon(dc, x, y, icon);
  ::HICON real = static_cast<::HICON>(win::RealObject(icon));
  return real != nullptr && ::DrawIconEx(win::RealDC(dc), x, y, real, 0, 0, 0, nullptr, DI_NORMAL)
             ? TRUE
             : FALSE;
}

bool IconSize(HICON icon, int* width, int* height) {
  if (win::OwnWindows()) return own::IconSize(icon, width, height);
  ::ICONINFO info{};
  if (win::KindOf(icon) != win::ObjectKind::kIcon ||
      !::GetIconInfo(static_cast<::HICON>(win::RealObject(icon)), &info))
    return false;
  ::BITMAP bitmap{};
  ::GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap);
  if (width) *width = bitmap.bmWidth;
  // A monochrome icon's mask holds the image and the mask one above the other.
  if (height) *height = info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2;
  if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  return true;
}

bool DestroyIconImage(HICON icon) {
  if (win::OwnWindows()) return own::DestroyIconImage(icon);
  return DestroyIcon(icon) != FALSE;
}

// Surfaces belong to our own window system, which alone draws on them.
HDC CreateSurfaceDC(Surface* surface, int origin_x, int origin_y, const RECT& clip) {
  return own::CreateSurfaceDC(surface, origin_x, origin_y, clip);
}

}  // namespace plat
