// Input from the display: its events become the queue's mouse, keyboard,
// paint and close messages, addressed to the window under the pointer or the
// window with the focus.
#include <algorithm>

#include "platform/display.h"
#include "platform/own_windows/user/user_dialog.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS {
namespace user {
namespace {

// The window that took the left button down gets the button up too, wherever
// the pointer has gone (the platform's implicit capture).
HWND g_capture = 0;
bool g_display_lost = false;

HWND TopOfDisplayId(int id) {
  for (HWND top : TopLevelWindows()) {
    Window* w = Find(top);
    if (w != nullptr && w->display_id == id) return top;
  }
  return 0;
}

bool Inside(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A window that a modal loop has disabled (an owner) takes no input, nor do
// the children of a disabled window.
bool TakesInput(HWND window) {
  for (Window* w = Find(window); w != nullptr; w = Find(w->parent)) {
    if (!w->enabled) return false;
    if (!(w->style & WS_CHILD)) return true;
  }
  return false;
}

void PostMouse(HWND target, UINT message, int sx, int sy) {
  RECT r = ClientSurfaceRect(target);
  PostMessage(target, message, 0,
              MAKELPARAM(static_cast<WORD>(sx - r.left), static_cast<WORD>(sy - r.top)));
}

// A disabled control takes no mouse input: it goes to the window it lies on,
// as it would through a hole in it.
HWND EnabledUnder(HWND window) {
  Window* w = Find(window);
  while (w != nullptr && (w->style & WS_CHILD) && !w->enabled && Find(w->parent) != nullptr) {
    window = w->parent;
    w = Find(window);
  }
  return window;
}

void DeliverMouse(HWND top, const DisplayEvent& e) {
  HWND target = g_capture != 0 && Find(g_capture) != nullptr
                    ? g_capture
                    : EnabledUnder(ChildAtPoint(top, e.x, e.y));
  if (target == 0) return;
  switch (e.kind) {
    case DisplayEventKind::kMouseMove:
      if (TakesInput(target)) PostMouse(target, WM_MOUSEMOVE, e.x, e.y);
      break;
    case DisplayEventKind::kButtonDown:
      if (e.button != 1 || !TakesInput(target)) break;
      g_capture = target;
      PostMouse(target, WM_LBUTTONDOWN, e.x, e.y);
      break;
    case DisplayEventKind::kButtonUp:
      if (e.button != 1) break;
      g_capture = 0;
      if (TakesInput(target)) PostMouse(target, WM_LBUTTONUP, e.x, e.y);
      break;
    default:
      break;
  }
}

// Keys belong to the active window: a display may hand them to an owner that
// a modal popup has disabled (X without a window manager gives them to the
// window under the pointer); they go on to the popup that is up.
HWND KeyWindow(HWND top) {
  for (int depth = 0; depth < 16 && !TakesInput(top); ++depth) {
    HWND popup = GetLastActivePopup(top);
    if (popup == 0 || popup == top) break;
    top = popup;
  }
  return top;
}

void DeliverKey(HWND top, const DisplayEvent& e) {
  top = KeyWindow(top);
  if (!TakesInput(top)) return;
  HWND focus = GetFocus();
  HWND target = (focus != 0 && TopLevelOf(focus) == top) ? focus : top;
  bool down = e.kind == DisplayEventKind::kKeyDown;
  // The Alt key's own press comes before the display counts Alt as held.
  bool alt = e.alt || e.vkey == VK_MENU;
  UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  LPARAM lParam = 1 | (static_cast<LPARAM>(e.ch) << kKeyCharShift);
  if (alt) lParam |= kKeyAltBit;
  if (e.shift) lParam |= kKeyShiftBit;
  if (!down) lParam |= static_cast<LPARAM>(0xC0000000u);
  PostMessage(target, message, e.vkey, lParam);
}

// The window keeps its size; only its place on the screen is the display's
// news, so nothing is sent back to the display.
void MovedByDisplay(HWND top, int x, int y) {
  Window* w = Find(top);
  if (w == nullptr || (w->rect.left == x && w->rect.top == y)) return;
  int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  w->rect = RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + width),
                 static_cast<int16_t>(y + height)};
  SendMessage(top, WM_MOVE, 0, MAKELPARAM(x, y));
}

}  // namespace

HWND ChildAtPoint(HWND top, int x, int y) {
  Window* w = Find(top);
  if (w == nullptr) return 0;
  HWND hit = top;
  for (bool descended = true; descended;) {
    descended = false;
    Window* parent = Find(hit);
    // Later children lie on top of earlier ones.
    for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it) {
      Window* c = Find(*it);
      if (c != nullptr && c->visible && Inside(SurfaceRect(*it), x, y)) {
        hit = *it;
        descended = true;
        break;
      }
    }
  }
  return hit;
}

void DeliverDisplayEvent(const DisplayEvent& e) {
  HWND top = TopOfDisplayId(e.window);
  // Keys of no particular window (injected ones) go where keys go: the topmost.
  bool key = e.kind == DisplayEventKind::kKeyDown || e.kind == DisplayEventKind::kKeyUp;
  if (key && e.window == 0) top = GetTopWindow(0);
  if (e.kind == DisplayEventKind::kDisconnect) {
    // Nobody can answer any more: every window is asked to close.
    g_display_lost = true;
    for (HWND t : TopLevelWindows()) PostMessage(t, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  if (top == 0) return;
  switch (e.kind) {
    case DisplayEventKind::kMouseMove:
    case DisplayEventKind::kButtonDown:
    case DisplayEventKind::kButtonUp:
      DeliverMouse(top, e);
      break;
    case DisplayEventKind::kKeyDown:
    case DisplayEventKind::kKeyUp:
      DeliverKey(top, e);
      break;
    case DisplayEventKind::kExpose: {
      // The surface still holds the pixels; showing them again is enough.
      Window* w = Find(top);
      if (Display* d = CurrentDisplay(); d != nullptr && w != nullptr && w->visible)
        d->Present(w->display_id, w->surface, e.x, e.y, e.w, e.h);
      break;
    }
    case DisplayEventKind::kClose:
      if (TakesInput(top)) PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case DisplayEventKind::kMove:
      MovedByDisplay(top, e.x, e.y);
      break;
    case DisplayEventKind::kFocus:
      // The window has the keyboard again: the focus goes back where it was,
      // or, when that control can no longer take it, to the next that can.
      if (Window* w = Find(top); w != nullptr && w->enabled && TopLevelOf(GetFocus()) != top)
        SetFocusToOwner(top);
      break;
    default:
      break;
  }
}

bool DisplayLost() {
  return g_display_lost;
}
void SetDisplayLost(bool lost) {
  g_display_lost = lost;
}

void ResetInput() {
  g_capture = 0;
  g_display_lost = false;
}

void PollDisplay() {
  Display* d = CurrentDisplay();
  if (d == nullptr) return;
  DisplayEvent e;
  // Bounded, so that a display flooding events cannot starve the program.
  for (int i = 0; i < 256 && d->NextEvent(&e, 0); ++i) DeliverDisplayEvent(e);
}

}  // namespace user
}  // namespace PLAT_WINDOWS_NS
