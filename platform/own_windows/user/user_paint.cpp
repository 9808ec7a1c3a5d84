// Painting: each top-level window's pixel surface, invalid areas, BeginPaint and
// EndPaint, window DCs, and presenting what was drawn on the display.
#include <algorithm>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/own_windows/gdi/gdi_objects.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS {
namespace user {
namespace {

// A template or a caller may ask for any 16-bit size; the pixels kept for a
// window stop here.
constexpr int kMaxSurfaceSide = 4096;

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool Empty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

RECT Offset(const RECT& r, int dx, int dy) {
  return RECT{static_cast<int16_t>(r.left + dx), static_cast<int16_t>(r.top + dy),
              static_cast<int16_t>(r.right + dx), static_cast<int16_t>(r.bottom + dy)};
}

// What of the window can be seen in its surface: its rectangle cut by each
// ancestor's, in surface coordinates.
RECT VisibleSurfaceRect(HWND window) {
  RECT r = SurfaceRect(window);
  for (Window* w = Find(window); w != nullptr && (w->style & WS_CHILD); w = Find(w->parent))
    r = Intersect(r, SurfaceRect(w->parent));
  Window* top = Find(TopLevelOf(window));
  if (top != nullptr)
    r = Intersect(r, RECT{0, 0, static_cast<int16_t>(top->surface.width),
                          static_cast<int16_t>(top->surface.height)});
  return r;
}

struct WindowDc {
  HDC dc = 0;
  HWND window = 0;
  RECT area{};  // surface coordinates, for Present
};

std::vector<WindowDc>& Dcs() {
  static std::vector<WindowDc> dcs;
  return dcs;
}

HDC OpenDc(HWND window, const RECT& client_clip) {
  Window* top = Find(TopLevelOf(window));
  if (top == nullptr || top->surface.pixels == nullptr) return 0;
  RECT sr = ClientSurfaceRect(window);
  RECT clip =
      Intersect(Intersect(VisibleSurfaceRect(window), sr), Offset(client_clip, sr.left, sr.top));
  HDC dc = CreateSurfaceDC(&top->surface, sr.left, sr.top, clip);
  if (dc != 0) Dcs().push_back(WindowDc{dc, window, clip});
  return dc;
}

void CloseDc(HDC dc, bool present) {
  auto& dcs = Dcs();
  auto it = std::find_if(dcs.begin(), dcs.end(), [dc](const WindowDc& d) { return d.dc == dc; });
  if (it == dcs.end()) return;
  WindowDc d = *it;
  dcs.erase(it);
  DeleteDC(dc);
  if (present && !Empty(d.area)) {
    Window* top = Find(TopLevelOf(d.window));
    Display* display = CurrentDisplay();
    if (top != nullptr && display != nullptr && top->display_id != 0 && top->visible)
      display->Present(top->display_id, top->surface, d.area.left, d.area.top,
                       d.area.right - d.area.left, d.area.bottom - d.area.top);
  }
}

// The frame of a window with a border, in COLOR_WINDOWFRAME, drawn with each
// paint of the window, as the platform draws a control's non-client area.
void DrawBorder(HWND window) {
  if (BorderWidth(window) == 0) return;
  Window* top = Find(TopLevelOf(window));
  if (top == nullptr || top->surface.pixels == nullptr) return;
  RECT sr = SurfaceRect(window);
  RECT clip = VisibleSurfaceRect(window);
  HDC dc = CreateSurfaceDC(&top->surface, sr.left, sr.top, clip);
  if (dc == 0) return;
  Dcs().push_back(WindowDc{dc, window, clip});
  int16_t w = static_cast<int16_t>(sr.right - sr.left),
          h = static_cast<int16_t>(sr.bottom - sr.top);
  const RECT edges[] = {{0, 0, w, 1},
                        {0, static_cast<int16_t>(h - 1), w, h},
                        {0, 0, 1, h},
                        {static_cast<int16_t>(w - 1), 0, w, h}};
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
  for (const RECT& edge : edges) FillRect(dc, &edge, brush);
  DeleteObject(brush);
  CloseDc(dc, true);
}

void EraseBackground(HWND window, HDC dc) {
  if (SendMessage(window, WM_ERASEBKGND, dc, 0) != 0) return;
}

}  // namespace

void EnsureSurface(Window* w) {
  int width = std::clamp(w->rect.right - w->rect.left, 0, kMaxSurfaceSide);
  int height = std::clamp(w->rect.bottom - w->rect.top, 0, kMaxSurfaceSide);
  if (w->surface.pixels == nullptr || w->surface.width != width || w->surface.height != height) {
    w->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height),
                     0x00C0C0C0);  // button face until painted
    w->surface.pixels = w->pixels.empty() ? nullptr : w->pixels.data();
    w->surface.width = width;
    w->surface.height = height;
  }
  Display* d = CurrentDisplay();
  if (d == nullptr) return;
  // The display's window is as large as the surface, never larger.
  int shown_w = std::max(1, width), shown_h = std::max(1, height);
  if (w->display_id == 0) {
    Window* owner = Find(w->owner);
    w->display_id = d->CreateWindow(w->rect.left, w->rect.top, shown_w, shown_h, w->text,
                                    owner ? owner->display_id : 0);
    // A window made during a long piece of work shows the cursor of that work.
    if (w->display_id != 0 && GetCursor() == LoadCursor(0, IDC_WAIT))
      d->SetCursor(w->display_id, true);
    PresentIcon(w);
  } else {
    d->MoveWindow(w->display_id, w->rect.left, w->rect.top, shown_w, shown_h);
  }
}

void PresentIcon(Window* top) {
  Display* d = CurrentDisplay();
  gdi::IconImage* image = top->window_icon != 0 ? gdi::FindIcon(top->window_icon) : nullptr;
  if (d == nullptr || top->display_id == 0 || image == nullptr) return;
  // The larger image too, for a taskbar or switcher that shows icons large.
  std::vector<IconPixels> sizes{{image->width, image->height, image->argb}};
  if (image->larger != nullptr) {
    sizes.push_back({image->larger->width, image->larger->height, image->larger->argb});
  }
  d->SetIcon(top->display_id, sizes);
}

void CloseDcsOf(HWND window) {
  // A DC left open must not outlive the surface it draws on.
  for (auto it = Dcs().begin(); it != Dcs().end();) {
    if (it->window == window) {
      DeleteDC(it->dc);
      it = Dcs().erase(it);
    } else {
      ++it;
    }
  }
}

void ReleaseSurface(Window* w) {
  if (Display* d = CurrentDisplay(); d != nullptr && w->display_id != 0)
    d->DestroyWindow(w->display_id);
  w->display_id = 0;
  w->pixels.clear();
  w->pixels.shrink_to_fit();
  w->surface = Surface{};
}

LRESULT EraseWithClassBrush(HWND window, HDC dc) {
  Window* w = Find(window);
  if (w == nullptr || w->background == 0 || dc == 0) return 0;
  RECT r{0, 0, static_cast<int16_t>(w->rect.right - w->rect.left),
         static_cast<int16_t>(w->rect.bottom - w->rect.top)};
  // Small values name a system colour, one more than its index.
  constexpr HBRUSH kLastColorBrush = 31;
  if (w->background <= kLastColorBrush) {
    HBRUSH brush = CreateSolidBrush(GetSysColor(w->background - 1));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  } else {
    FillRect(dc, &r, w->background);
  }
  return 1;
}

}  // namespace user

using user::Find;
using user::Window;

void InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  Window* w = Find(window);
  if (w == nullptr) return;
  RECT client{0, 0, static_cast<int16_t>(w->rect.right - w->rect.left),
              static_cast<int16_t>(w->rect.bottom - w->rect.top)};
  RECT r = rect ? user::Intersect(*rect, client) : client;
  if (!user::Empty(r)) {
    w->invalid = w->has_invalid ? user::Union(w->invalid, r) : r;
    w->has_invalid = true;
    if (erase) w->erase = true;
  }
  // The children under the area are repainted with it, as they draw on top.
  for (HWND child : w->children) {
    Window* c = Find(child);
    if (c == nullptr || !c->visible) continue;
    RECT in_child = user::Offset(user::Intersect(r, c->rect), -c->rect.left, -c->rect.top);
    if (!user::Empty(in_child)) InvalidateRect(child, &in_child, erase);
  }
}

void UpdateWindow(HWND window) {
  Window* w = Find(window);
  if (w == nullptr || CurrentDisplay() == nullptr) return;
  if (w->has_invalid && IsWindowVisible(window)) SendMessage(window, WM_PAINT, 0, 0);
  if ((w = Find(window)) == nullptr) return;
  w->has_invalid = false;
  std::vector<HWND> children = w->children;
  for (HWND child : children) UpdateWindow(child);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (paint == nullptr) return 0;
  *paint = PAINTSTRUCT{};
  Window* w = Find(window);
  if (w == nullptr) return 0;
  RECT area = w->has_invalid ? w->invalid : RECT{};
  bool erase = w->erase;
  w->has_invalid = false;
  w->erase = false;
  paint->rcPaint = area;
  user::DrawBorder(window);
  paint->hdc = user::OpenDc(window, area);
  if (paint->hdc != 0 && erase) user::EraseBackground(window, paint->hdc);
  paint->fErase = (erase && paint->hdc == 0) ? TRUE : FALSE;
  return paint->hdc;
}

void EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint != nullptr && paint->hdc != 0) user::CloseDc(paint->hdc, true);
}

HDC GetDC(HWND window) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  RECT client{0, 0, static_cast<int16_t>(w->rect.right - w->rect.left),
              static_cast<int16_t>(w->rect.bottom - w->rect.top)};
  return user::OpenDc(window, client);
}

int ReleaseDC(HWND, HDC dc) {
  user::CloseDc(dc, true);
  return 1;
}

}  // namespace PLAT_WINDOWS_NS
