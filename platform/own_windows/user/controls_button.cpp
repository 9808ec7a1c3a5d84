// The predefined BUTTON class: push and default push buttons, drawn flat or
// chiselled, with the disabled look, the focus rectangle and the pressed state;
// a click (mouse or space bar) sends WM_COMMAND to the parent.
#include "platform/gdi.h"
#include "platform/own_windows/user/controls_draw.h"
#include "platform/own_windows/user/user_dialog.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS::user {
namespace {

// Runs push buttons as a small state machine kept in the Window's pressed and captured fields.
// ButtonProc turns mouse, key and focus messages into changes of that state, SetPressed repaints
// at once when the look changes, and Paint draws from the state and the current focus. Click
// reports to the parent, after the button has been drawn released. A focus change repaints the
// sibling push buttons too, because LooksDefault depends on which of them has the focus.
constexpr WORD kBnClicked = 0;

bool IsPush(const Window* w) {
  // The low four bits of the style hold the button's kind; the other bits are flags and must be
  // masked off.
  DWORD kind = w->style & 0x0F;
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

// A push button has the default look when it has the focus, or when it is the
// default push button and no other push button has the focus.
bool LooksDefault(HWND button) {
  Window* w = Find(button);
  HWND focus = GetFocus();
  if (focus == button) return true;
  if ((w->style & 0x0F) != BS_DEFPUSHBUTTON) return false;
  Window* f = Find(focus);
  // Only a push button of the same parent takes the default look away; focus in another kind of
  // control leaves it here.
  bool other_push_focused =
      f != nullptr && f->parent == w->parent && f->class_name == w->class_name && IsPush(f);
  return !other_push_focused;
}

void Paint(HWND button) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(button, &ps);
  if (dc == 0) return;
  Window* w = Find(button);
  RECT r;
  GetClientRect(button, &r);
  HGDIOBJ old_font = 0;
  // Without a dialog font the DC keeps its own, and old_font stays 0 so that nothing is put back
  // at the end.
  if (HFONT font = DialogFont(button)) old_font = SelectObject(dc, font);
  bool def = LooksDefault(button);
  bool pressed = w->pressed;
  bool enabled = w->enabled;
  controls::Fill(dc, r, GetSysColor(COLOR_BTNFACE));
  COLORREF black = GetSysColor(COLOR_BTNTEXT);
  controls::Frame(dc, r, black);
  // The area left inside the outline. A 75x23 button gives 1,1,74,22, and the second frame of the
  // default look shrinks it to 2,2,73,21.
  RECT in{static_cast<int16_t>(r.left + 1), static_cast<int16_t>(r.top + 1),
          static_cast<int16_t>(r.right - 1), static_cast<int16_t>(r.bottom - 1)};
  if (def) {
    controls::Frame(dc, in, black);
    in = RECT{static_cast<int16_t>(in.left + 1), static_cast<int16_t>(in.top + 1),
              static_cast<int16_t>(in.right - 1), static_cast<int16_t>(in.bottom - 1)};
  }
  COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
  if (Controls3d()) {
    if (pressed) {
      controls::Frame(dc, in, shadow);
    } else {
      // Two nested bevels make the raised edge two pixels thick; the pressed look has a single
      // shadow frame instead.
      controls::Bevel(dc, in, light, shadow);
      RECT inner{static_cast<int16_t>(in.left + 1), static_cast<int16_t>(in.top + 1),
                 static_cast<int16_t>(in.right - 1), static_cast<int16_t>(in.bottom - 1)};
      controls::Bevel(dc, inner, light, shadow);
    }
  } else if (pressed) {
    // The flat look shows the press by inverting the face.
    controls::Fill(dc, in, shadow);
  }
  int tw, th;
  controls::PrefixedExtent(dc, w->text, &tw, &th);
  // A pressed button's text moves one pixel right and down: 30 pixels of text in a width of 75
  // start at 22, or at 23 when pressed.
  int shift = pressed ? 1 : 0;
  int x = (r.right - tw) / 2 + shift, y = (r.bottom - th) / 2 + shift;
  if (enabled) {
    controls::PrefixedText(dc, x, y, w->text, black);
  } else if (Controls3d()) {
    // Chiselled: the text cut into the face.
    controls::PrefixedText(dc, x + 1, y + 1, w->text, light);
    // Drawn after the light copy, so that the shadow text stays on top where the two overlap.
    controls::PrefixedText(dc, x, y, w->text, shadow);
  } else {
    controls::PrefixedText(dc, x, y, w->text, GetSysColor(COLOR_GRAYTEXT));
  }
  if (GetFocus() == button && enabled && tw > 0) {
    RECT f{static_cast<int16_t>(x - 2), static_cast<int16_t>(y - 1),
           static_cast<int16_t>(x + tw + 2), static_cast<int16_t>(y + th + 1)};
    controls::FocusRect(dc, f);
  }
  if (old_font != 0) SelectObject(dc, old_font);
  EndPaint(button, &ps);
}

void Click(HWND button) {
  Window* w = Find(button);
  if (w == nullptr || !w->enabled) return;
  // The parent's handler runs inside this call and may destroy the button, so w must not be used
  // after it.
  SendMessage(w->parent, WM_COMMAND, w->id, MAKELPARAM(button, kBnClicked));
}

void SetPressed(HWND button, bool pressed) {
  Window* w = Find(button);
  // An unchanged state returns early, so mouse moves within the button cause no repaint.
  if (w == nullptr || w->pressed == pressed) return;
  w->pressed = pressed;
  InvalidateRect(button, nullptr, FALSE);
  UpdateWindow(button);
}

// The default look of the parent's buttons depends on where the focus is.
void RepaintSiblings(HWND button) {
  Window* w = Find(button);
  if (w == nullptr) return;
  Window* p = Find(w->parent);
  if (p == nullptr) return;
  // The children include the button itself, so it is invalidated here as well.
  for (HWND h : p->children) {
    Window* c = Find(h);
    if (c != nullptr && c->class_name == w->class_name && IsPush(c))
      InvalidateRect(h, nullptr, FALSE);
  }
}

bool Inside(HWND button, LPARAM lParam) {
  RECT r;
  GetClientRect(button, &r);
  // The signed cast matters while the mouse is captured: five pixels left of the button arrives as
  // 0xFFFB and must read as -5, not 65531.
  int x = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lParam)));
  int y = static_cast<int16_t>(HIWORD(static_cast<DWORD>(lParam)));
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

LRESULT ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(button);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_PAINT:
      Paint(button);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;  // the paint covers every pixel
    case WM_GETDLGCODE:
      return DLGC_BUTTON;
    case BM_SETSTYLE:
      // Only the kind is replaced; the style's other bits are kept.
      w->style = (w->style & ~static_cast<DWORD>(0x0F)) | (wParam & 0x0F);
      if (LOWORD(static_cast<DWORD>(lParam)) != 0) {
        InvalidateRect(button, nullptr, FALSE);
        UpdateWindow(button);
      }
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(button, message, wParam, lParam);
      InvalidateRect(button, nullptr, FALSE);
      return r;
    }
    case WM_LBUTTONDOWN:
      w->captured = true;
      // The focus moves before the press is shown, so the paint that SetPressed forces already
      // sees the new focus.
      if (GetFocus() != button) SetFocus(button);
      SetPressed(button, true);
      return 0;
    case WM_MOUSEMOVE:
      // While captured, the pressed look follows the pointer: off when it leaves the button, on
      // again when it returns.
      if (w->captured) SetPressed(button, Inside(button, lParam));
      return 0;
    case WM_LBUTTONUP: {
      // Decided before captured is cleared; a release outside the button, or without a press that
      // began on it, is no click.
      bool click = w->captured && Inside(button, lParam);
      w->captured = false;
      SetPressed(button, false);
      if (click) Click(button);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) SetPressed(button, true);
      return 0;
    case WM_KEYUP:
      // Losing the focus clears pressed, so a space bar released after that sends no click.
      if (wParam == VK_SPACE && w->pressed) {
        SetPressed(button, false);
        Click(button);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (message == WM_KILLFOCUS) {
        // Set directly, without SetPressed, since the invalidation below repaints the button
        // anyway.
        w->pressed = false;
        w->captured = false;
      }
      RepaintSiblings(button);
      InvalidateRect(button, nullptr, FALSE);
      return 0;
    default:
      return DefWindowProc(button, message, wParam, lParam);
  }
}

}  // namespace PLAT_WINDOWS_NS::user
