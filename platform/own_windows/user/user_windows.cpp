// Window classes and windows: the handle table, creation and destruction, the
// window's fields (text, style, rectangle, words) and message sending.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/display.h"
#include "platform/own_windows/user/user_dialog.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS {
namespace user {

// The negative GetWindowWord offsets the platform knows.
constexpr int kGwwHinstance = -6;
constexpr int kGwwHwndParent = -8;
constexpr int kGwwId = -12;

namespace {

struct Tables {
  std::vector<WindowClass> classes;
  std::map<HWND, std::unique_ptr<Window>> windows;
  HWND next_handle = 0x100;
  HWND focus = 0;
  HWND active = 0;
};

Tables& T() {
  static Tables tables;
  return tables;
}

WindowClass* FindClass(const char* name) {
  if (name == nullptr) return nullptr;
  for (auto& c : T().classes)
    if (strcasecmp(c.name.c_str(), name) == 0) return &c;
  return nullptr;
}

// Handles are 16-bit and never 0; a freed handle is not reused until the
// counter wraps, so stale handles rarely find a new window.
HWND NewHandle() {
  Tables& t = T();
  for (int tries = 0; tries < 0x10000; ++tries) {
    HWND h = t.next_handle++;
    if (t.next_handle == 0) t.next_handle = 0x100;
    if (h != 0 && t.windows.find(h) == t.windows.end()) return h;
  }
  return 0;
}

void AddChild(HWND parent, HWND child) {
  if (Window* p = Find(parent)) p->children.push_back(child);
}

void RemoveChild(HWND parent, HWND child) {
  if (Window* p = Find(parent)) std::erase(p->children, child);
}

}  // namespace

Window* Find(HWND window) {
  auto& windows = T().windows;
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : it->second.get();
}

HWND TopLevelOf(HWND window) {
  Window* w = Find(window);
  while (w != nullptr && (w->style & WS_CHILD) && Find(w->parent) != nullptr) w = Find(w->parent);
  return w == nullptr ? 0 : w->handle;
}

int BorderWidth(HWND window) {
  Window* w = Find(window);
  return w != nullptr && (w->style & WS_CHILD) && (w->style & WS_BORDER) ? 1 : 0;
}

RECT ClientSurfaceRect(HWND window) {
  RECT r = SurfaceRect(window);
  int b = BorderWidth(window);
  return RECT{static_cast<int16_t>(r.left + b), static_cast<int16_t>(r.top + b),
              static_cast<int16_t>(std::max(r.left + b, r.right - b)),
              static_cast<int16_t>(std::max(r.top + b, r.bottom - b))};
}

RECT SurfaceRect(HWND window) {
  Window* w = Find(window);
  if (w == nullptr) return RECT{};
  RECT r{0, 0, static_cast<int16_t>(w->rect.right - w->rect.left),
         static_cast<int16_t>(w->rect.bottom - w->rect.top)};
  while ((w->style & WS_CHILD) && Find(w->parent) != nullptr) {
    r.left = static_cast<int16_t>(r.left + w->rect.left);
    r.right = static_cast<int16_t>(r.right + w->rect.left);
    r.top = static_cast<int16_t>(r.top + w->rect.top);
    r.bottom = static_cast<int16_t>(r.bottom + w->rect.top);
    w = Find(w->parent);
  }
  return r;
}

bool AnyWindowToPaint() {
  for (auto& [h, w] : T().windows)
    if (w->has_invalid) return true;
  return false;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> result;
  for (auto& [h, w] : T().windows)
    if (!(w->style & WS_CHILD)) result.push_back(h);
  return result;
}

void ResetWindows() {
  for (HWND top : TopLevelWindows()) DestroyWindow(top);
  T().windows.clear();
  T().focus = 0;
  T().active = 0;
}

}  // namespace user

using user::Find;
using user::Window;

WORD RegisterClass(const WNDCLASS* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) return 0;
  if (user::FindClass(wc->lpszClassName) != nullptr) return 0;
  user::WindowClass c;
  c.name = wc->lpszClassName;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  c.wnd_extra = std::max<int>(0, wc->cbWndExtra);
  c.cursor = wc->hCursor;
  c.background = wc->hbrBackground;
  c.instance = wc->hInstance;
  user::T().classes.push_back(c);
  // An atom: any nonzero number distinct per class.
  return static_cast<WORD>(0xC000 + user::T().classes.size());
}

BOOL UnregisterClass(const char* class_name, HINSTANCE) {
  auto& classes = user::T().classes;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (strcasecmp(it->name.c_str(), class_name) == 0) {
      for (auto& [h, w] : user::T().windows)
        if (strcasecmp(w->class_name.c_str(), class_name) == 0) return FALSE;
      classes.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

HWND CreateWindow(const char* class_name, const char* text, DWORD style, int x, int y, int width,
                  int height, HWND parent, WORD id, HINSTANCE instance, const void*) {
  user::RegisterPredefinedClasses();
  user::WindowClass* c = user::FindClass(class_name);
  if (c == nullptr) return 0;
  if ((style & WS_CHILD) && Find(parent) == nullptr) return 0;
  HWND h = user::NewHandle();
  if (h == 0) return 0;
  auto w = std::make_unique<Window>();
  w->handle = h;
  w->class_name = c->name;
  w->proc = c->proc;
  w->text = text ? text : "";
  w->style = style & ~WS_VISIBLE;  // set again when it is shown
  w->rect = RECT{static_cast<int16_t>(x), static_cast<int16_t>(y),
                 static_cast<int16_t>(x + std::max(0, width)),
                 static_cast<int16_t>(y + std::max(0, height))};
  w->enabled = !(style & WS_DISABLED);
  w->extra.assign(static_cast<size_t>(c->wnd_extra), 0);
  w->cursor = c->cursor;
  w->background = c->background;
  (void)instance;
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = id;
  } else {
    w->owner = user::TopLevelOf(parent);
  }
  Window* raw = w.get();
  user::T().windows.emplace(h, std::move(w));
  if (raw->style & WS_CHILD) {
    user::AddChild(parent, h);
  } else {
    user::EnsureSurface(raw);
    if (Window* owner = Find(raw->owner)) owner->last_active_popup = h;
  }
  if (SendMessage(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (Find(h) == nullptr) return 0;
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

BOOL DestroyWindow(HWND window) {
  Window* w = Find(window);
  if (w == nullptr || w->destroying) return FALSE;
  w->destroying = true;
  if (!(w->style & WS_CHILD)) {
    // Owned popups go first, as on the platform.
    for (HWND popup : user::TopLevelWindows()) {
      Window* p = Find(popup);
      if (p != nullptr && p->owner == window) DestroyWindow(popup);
    }
  }
  if (w->visible && !(w->style & WS_CHILD)) ShowWindow(window, SW_HIDE);
  SendMessage(window, WM_DESTROY, 0, 0);
  std::vector<HWND> children = w->children;
  for (HWND child : children) DestroyWindow(child);
  w = Find(window);
  if (w == nullptr) return TRUE;
  user::RemoveMessagesFor(window);
  user::RemoveTimersFor(window);
  user::CloseDcsOf(window);
  if (user::T().focus == window) user::T().focus = 0;
  if (user::T().active == window) user::T().active = 0;
  if (w->style & WS_CHILD) {
    user::RemoveChild(w->parent, window);
    if (Find(w->parent) != nullptr) {
      RECT r = w->rect;
      InvalidateRect(w->parent, &r, TRUE);
    }
  } else {
    user::ReleaseSurface(w);
    // The owner's last active popup becomes its newest remaining one.
    for (auto& [h, other] : user::T().windows) {
      if (other->last_active_popup != window) continue;
      other->last_active_popup = 0;
      for (auto& [ph, popup] : user::T().windows)
        if (ph != window && popup->owner == h && !(popup->style & WS_CHILD))
          other->last_active_popup = ph;
    }
  }
  user::T().windows.erase(window);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  return Find(window) != nullptr ? TRUE : FALSE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* d = Find(dialog);
  if (d == nullptr) return 0;
  for (HWND child : d->children) {
    Window* c = Find(child);
    if (c != nullptr && c->id == static_cast<WORD>(id)) return child;
  }
  return 0;
}

int GetDlgCtrlID(HWND window) {
  Window* w = Find(window);
  return w == nullptr ? 0 : w->id;
}

HWND GetParent(HWND window) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND GetLastActivePopup(HWND window) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  if (Find(w->last_active_popup) != nullptr) return w->last_active_popup;
  return window;
}

HWND GetTopWindow(HWND window) {
  if (window == 0) {
    // The topmost top-level window: the most recently shown one.
    if (Find(user::T().active) != nullptr) return user::T().active;
    auto tops = user::TopLevelWindows();
    return tops.empty() ? 0 : tops.back();
  }
  Window* w = Find(window);
  if (w == nullptr || w->children.empty()) return 0;
  return w->children.front();
}

HWND GetFocus() {
  return user::T().focus;
}

HWND SetFocus(HWND window) {
  HWND old = user::T().focus;
  if (window != 0 && Find(window) == nullptr) return 0;
  if (window == old) return old;
  user::T().focus = window;
  if (Find(old) != nullptr) SendMessage(old, WM_KILLFOCUS, window, 0);
  if (window != 0) {
    if (Window* top = Find(user::TopLevelOf(window)); top != nullptr && top->handle != window)
      top->focus = window;
    SendMessage(window, WM_SETFOCUS, old, 0);
  }
  return old;
}

void GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return;
  Window* w = Find(window);
  if (w == nullptr) {
    *rect = RECT{};
    return;
  }
  RECT r = user::SurfaceRect(window);
  Window* top = Find(user::TopLevelOf(window));
  int16_t dx = top ? top->rect.left : 0, dy = top ? top->rect.top : 0;
  *rect = RECT{static_cast<int16_t>(r.left + dx), static_cast<int16_t>(r.top + dy),
               static_cast<int16_t>(r.right + dx), static_cast<int16_t>(r.bottom + dy)};
}

void GetClientRect(HWND window, RECT* rect) {
  if (rect == nullptr) return;
  Window* w = Find(window);
  if (w == nullptr) {
    *rect = RECT{};
    return;
  }
  int b = user::BorderWidth(window);
  *rect = RECT{0, 0, static_cast<int16_t>(std::max(0, w->rect.right - w->rect.left - 2 * b)),
               static_cast<int16_t>(std::max(0, w->rect.bottom - w->rect.top - 2 * b))};
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  RECT old = w->rect;
  int left = (flags & SWP_NOMOVE) ? old.left : x;
  int top = (flags & SWP_NOMOVE) ? old.top : y;
  int width = (flags & SWP_NOSIZE) ? old.right - old.left : std::max(0, cx);
  int height = (flags & SWP_NOSIZE) ? old.bottom - old.top : std::max(0, cy);
  w->rect = RECT{static_cast<int16_t>(left), static_cast<int16_t>(top),
                 static_cast<int16_t>(left + width), static_cast<int16_t>(top + height)};
  bool resized = width != old.right - old.left || height != old.bottom - old.top;
  if (w->style & WS_CHILD) {
    if (w->visible && Find(w->parent) != nullptr) {
      InvalidateRect(w->parent, &old, TRUE);
      InvalidateRect(window, nullptr, TRUE);
    }
  } else {
    user::EnsureSurface(w);  // resizes the pixels and moves the display's window
    if (resized) InvalidateRect(window, nullptr, TRUE);
  }
  if (left != old.left || top != old.top) SendMessage(window, WM_MOVE, 0, MAKELPARAM(left, top));
  if (resized) SendMessage(window, WM_SIZE, 0, MAKELPARAM(width, height));
  return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  BOOL was_visible = w->visible ? TRUE : FALSE;
  bool show = command != SW_HIDE;
  if (show == w->visible) return was_visible;
  SendMessage(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
  if ((w = Find(window)) == nullptr) return was_visible;
  w->visible = show;
  if (show) {
    w->style |= WS_VISIBLE;
    InvalidateRect(window, nullptr, TRUE);
  } else {
    w->style &= ~WS_VISIBLE;
  }
  if (w->style & WS_CHILD) {
    if (!show && Find(w->parent) != nullptr) {
      RECT r = w->rect;
      InvalidateRect(w->parent, &r, TRUE);
    }
  } else {
    if (Display* d = CurrentDisplay(); d != nullptr && w->display_id != 0)
      d->ShowWindow(w->display_id, show);
    if (show) {
      user::T().active = window;
    } else if (user::T().active == window) {
      user::T().active = w->owner;
    }
  }
  return was_visible;
}

BOOL IsWindowVisible(HWND window) {
  for (Window* w = Find(window); w != nullptr; w = Find(w->parent)) {
    if (!w->visible) return FALSE;
    if (!(w->style & WS_CHILD)) return TRUE;
  }
  return FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  BOOL was_disabled = w->enabled ? FALSE : TRUE;
  bool on = enable != FALSE;
  if (on == w->enabled) return was_disabled;
  w->enabled = on;
  if (on) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    if (user::T().focus == window) user::FocusFromDisabled(window);
  }
  SendMessage(window, WM_ENABLE, on ? 1 : 0, 0);
  InvalidateRect(window, nullptr, TRUE);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND window) {
  Window* w = Find(window);
  return (w != nullptr && w->enabled) ? TRUE : FALSE;
}

// WM_SETTEXT/WM_GETTEXT carry a pointer, which does not fit the 32-bit LPARAM
// of a 64-bit host; the window system passes it through this slot instead.
namespace user {
const char*& TextArgument() {
  static const char* slot = nullptr;
  return slot;
}
char*& TextBuffer() {
  static char* slot = nullptr;
  return slot;
}
}  // namespace user

void SetWindowText(HWND window, const char* text) {
  if (Find(window) == nullptr) return;
  user::TextArgument() = text ? text : "";
  SendMessage(window, WM_SETTEXT, 0, 0);
  user::TextArgument() = nullptr;
}

int GetWindowText(HWND window, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  Window* w = Find(window);
  if (w == nullptr) return 0;
  user::TextBuffer() = buffer;
  LRESULT n = SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(std::min(size, 0xFFFF)), 0);
  user::TextBuffer() = nullptr;
  return static_cast<int>(n);
}

void SetDlgItemText(HWND dialog, int id, const char* text) {
  SetWindowText(GetDlgItem(dialog, id), text);
}

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (item == 0) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
  }
  return GetWindowText(item, buffer, size);
}

WORD GetWindowWord(HWND window, int offset) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  if (offset == user::kGwwId) return w->id;
  if (offset == user::kGwwHwndParent) return GetParent(window);
  if (offset == user::kGwwHinstance) return 0;
  if (offset < 0 || static_cast<size_t>(offset) + 2 > w->extra.size()) return 0;
  return GetLe16(&w->extra[static_cast<size_t>(offset)]);
}

WORD SetWindowWord(HWND window, int offset, WORD value) {
  Window* w = Find(window);
  if (w == nullptr || offset < 0 || static_cast<size_t>(offset) + 2 > w->extra.size()) return 0;
  WORD old = GetLe16(&w->extra[static_cast<size_t>(offset)]);
  PutLe16(&w->extra[static_cast<size_t>(offset)], value);
  return old;
}

DWORD GetWindowStyle(HWND window) {
  Window* w = Find(window);
  return w == nullptr ? 0 : w->style;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (w == nullptr || w->proc == nullptr) return 0;
  return w->proc(window, message, wParam, lParam);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item == 0 ? 0 : SendMessage(item, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_SETTEXT: {
      const char* text = user::TextArgument();
      w->text = text ? text : "";
      if (!(w->style & WS_CHILD)) {
        if (Display* d = CurrentDisplay(); d != nullptr && w->display_id != 0)
          d->SetTitle(w->display_id, w->text);
      }
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buffer = user::TextBuffer();
      if (buffer == nullptr || wParam == 0) return 0;
      size_t n = std::min<size_t>(w->text.size(), wParam - 1u);
      std::memcpy(buffer, w->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window, whichever of its windows has the focus.
      if (wParam == VK_F4) PostMessage(user::TopLevelOf(window), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_ERASEBKGND:
      return user::EraseWithClassBrush(window, wParam);
    case WM_SETCURSOR:
      if (w->cursor != 0) {
        SetCursor(w->cursor);
        return TRUE;
      }
      return FALSE;
    default:
      (void)lParam;
      return 0;
  }
}

}  // namespace PLAT_WINDOWS_NS
