// The predefined STATIC class: left-aligned text with word wrap and line
// breaks, right-aligned text, and the icon static (STM_SETICON).
#include "platform/gdi.h"
#include "platform/own_windows/user/controls_draw.h"
#include "platform/own_windows/user/user_dialog.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS::user {
namespace {

void PaintText(HWND window, HDC dc, const RECT& r, bool right) {
  Window* w = Find(window);
  HGDIOBJ old_font = 0;
  if (HFONT font = DialogFont(window)) old_font = SelectObject(dc, font);
  int line_height = controls::LineHeight(dc);
  COLORREF color = GetSysColor(w->enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  int y = 0;
  bool prefix = !(w->style & SS_NOPREFIX);
  for (const std::string& line : controls::WrapLines(dc, w->text, r.right, prefix)) {
    if (y >= r.bottom) break;
    int x = 0;
    if (right) {
      int tw, th;
      controls::PrefixedExtent(dc, line, &tw, &th, prefix);
      x = r.right - tw;
    }
    controls::PrefixedText(dc, x, y, line, color, prefix);
    y += line_height;
  }
  if (old_font != 0) SelectObject(dc, old_font);
}

void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc == 0) return;
  Window* w = Find(window);
  RECT r;
  GetClientRect(window, &r);
  controls::Fill(dc, r, controls::DialogFace());
  DWORD kind = w->style & SS_TYPEMASK;
  if (kind == SS_ICON) {
    if (w->icon != 0) DrawIcon(dc, 0, 0, w->icon);
  } else {
    PaintText(window, dc, r, kind == SS_RIGHT);
  }
  EndPaint(window, &ps);
}

}  // namespace

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, TRUE);
      return r;
    }
    case STM_SETICON: {
      HICON old = w->icon;
      w->icon = wParam;
      int width, height;
      // The icon static takes the size the icon is drawn at, as on the platform.
      if (w->icon != 0 && IconSize(w->icon, &width, &height)) {
        int dpi = controls::DisplayDpi();  // DrawIcon grows icons with it
        SetWindowPos(window, 0, 0, 0, (width * dpi + 48) / 96, (height * dpi + 48) / 96,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      InvalidateRect(window, nullptr, TRUE);
      // The dialog is known by the icon it shows, to the window manager too.
      if (Window* top = Find(TopLevelOf(window)); top != nullptr && top != w) {
        top->window_icon = w->icon;
        PresentIcon(top);
      }
      return old;
    }
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace PLAT_WINDOWS_NS::user
