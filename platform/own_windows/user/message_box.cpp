// MessageBox: in batch mode the caption and text go to standard error and the
// default button answers; with a display, a modal box owned by the given window,
// with the text's line breaks, the stop or question icon and its button set.
#include "platform/own_windows/user/message_box.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/own_windows/user/controls_draw.h"
#include "platform/own_windows/user/user_dialog.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/printable_text.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS {
namespace {

constexpr UINT kTypeMask = 0x000F;
constexpr UINT kIconMask = 0x00F0;
constexpr UINT kDefMask = 0x0F00;
// Sizes at 96 DPI; a box on a display of another DPI grows with it.
constexpr int kMargin = 12;
constexpr int kIconSide = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kMinTextWidth = 120;

// The sizes of a box on this display.
struct Metrics {
  int margin, icon, button_w, button_h, gap, min_text;
};

Metrics BoxMetrics() {
  int dpi = controls::DisplayDpi();
  auto px = [dpi](int v) { return (v * dpi + 48) / 96; };
  return Metrics{px(kMargin),       px(kIconSide),  px(kButtonWidth),
                 px(kButtonHeight), px(kButtonGap), px(kMinTextWidth)};
}

struct Button {
  int id;
  const char* text;
};

std::vector<Button> ButtonsOf(UINT flags) {
  switch (flags & kTypeMask) {
    case MB_OKCANCEL:
      return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_YESNOCANCEL:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    default:
      return {{IDOK, "OK"}};
  }
}

size_t DefaultIndex(UINT flags, size_t count) {
  size_t index = (flags & kDefMask) == MB_DEFBUTTON2   ? 1
                 : (flags & kDefMask) == MB_DEFBUTTON3 ? 2
                                                       : 0;
  return index < count ? index : 0;
}

struct BoxInfo {
  UINT flags = 0;
  RECT icon{};
  HWND default_button = 0;
};

std::map<HWND, BoxInfo>& Boxes() {
  static std::map<HWND, BoxInfo> boxes;
  return boxes;
}

bool HasButton(UINT flags, int id) {
  for (const Button& b : ButtonsOf(flags))
    if (b.id == id) return true;
  return false;
}

// An icon of the box: drawn on a grid of 32 by 32 cells, each cell `side`
// / 32 pixels, the grid's centre at cell (16, 16).
struct IconGrid {
  HDC dc;
  int x0, y0, side;
};

// The cells from (x0, y0) to (x1, y1), both included, relative to the centre.
void Cells(const IconGrid& g, int x0, int y0, int x1, int y1, COLORREF color) {
  auto at = [&g](int cell) { return (cell + kIconSide / 2) * g.side / kIconSide; };
  controls::Fill(
      g.dc,
      RECT{static_cast<int16_t>(g.x0 + at(x0)), static_cast<int16_t>(g.y0 + at(y0)),
           static_cast<int16_t>(g.x0 + at(x1 + 1)), static_cast<int16_t>(g.y0 + at(y1 + 1))},
      color);
}

// A disc filling the icon, in pixels; with an outline when `inside` differs.
void Disc(const IconGrid& g, COLORREF outline, COLORREF inside) {
  const int r = g.side / 2 - 1, cx = g.x0 + g.side / 2, cy = g.y0 + g.side / 2;
  for (int dy = -r; dy <= r; ++dy) {
    int half = 0;
    while ((half + 1) * (half + 1) + dy * dy <= r * r) ++half;
    DrawLine(g.dc, cx - half, cy + dy, cx + half, cy + dy, outline);
    if (inside != outline && half > 1 && dy > -r && dy < r)
      DrawLine(g.dc, cx - half + 1, cy + dy, cx + half - 1, cy + dy, inside);
  }
}

// The stop sign: a red disc with a white cross.
void DrawStopIcon(const IconGrid& g) {
  Disc(g, RGB(0xFF, 0, 0), RGB(0xFF, 0, 0));
  for (int d = -7; d <= 7; ++d)
    for (int t = -1; t <= 1; ++t) {
      Cells(g, d + t, d, d + t, d, RGB(0xFF, 0xFF, 0xFF));
      Cells(g, d + t, -d, d + t, -d, RGB(0xFF, 0xFF, 0xFF));
    }
}

// The question mark: a white balloon with a black outline and a blue "?".
void DrawQuestionIcon(const IconGrid& g) {
  Disc(g, RGB(0, 0, 0), RGB(0xFF, 0xFF, 0xFF));
  const COLORREF blue = RGB(0, 0, 0xFF);
  // The hook of the mark, then its stem and dot, as thick strokes.
  for (int t = 0; t < 3; ++t) {
    Cells(g, -5, -9 + t, 4, -9 + t, blue);
    Cells(g, 3 + t, -8, 3 + t, -2, blue);
    Cells(g, -1, -3 + t, 4, -3 + t, blue);
    Cells(g, -1 + t, -2, -1 + t, 3, blue);
    Cells(g, -1, 6 + t, 1, 6 + t, blue);
  }
  Cells(g, -5, -7, -5, -5, blue);
  Cells(g, -4, -7, -4, -5, blue);
}

// Esc and the close button are Cancel.  A box without Cancel takes them as
// OK when OK is its only button, and a question as No: every question asks
// whether to go ahead, and one the user waves away must not go ahead.
int DismissAnswer(UINT flags) {
  return (flags & kTypeMask) == MB_YESNO ? IDNO : IDOK;
}

BOOL BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
  auto it = Boxes().find(box);
  if (it == Boxes().end()) return FALSE;
  BoxInfo& info = it->second;
  switch (message) {
    case WM_INITDIALOG:
      SetFocus(info.default_button);
      return FALSE;  // the focus is set
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(box, &ps);
      if (dc != 0) {
        IconGrid grid{dc, info.icon.left, info.icon.top, info.icon.right - info.icon.left};
        if ((info.flags & kIconMask) == MB_ICONSTOP) DrawStopIcon(grid);
        if ((info.flags & kIconMask) == MB_ICONQUESTION) DrawQuestionIcon(grid);
      }
      EndPaint(box, &ps);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = wParam;
      if (id == IDCANCEL && !HasButton(info.flags, IDCANCEL)) id = DismissAnswer(info.flags);
      if (HasButton(info.flags, id)) EndDialog(box, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The program names files in the DOS form, which the file services map to
// the host's; the user reads them as the host writes them.  No message text
// holds a backslash of its own, so every one is a path's separator.
// The escapes of quoted names (plat::QuotedInMessage) are not separators.
std::string HostPaths(const char* text) {
  std::string shown(text);
  std::replace(shown.begin(), shown.end(), '\\', '/');
  ShowQuotedEscapes(shown.data());
  return shown;
}

// "caption: text" on standard error, one message a line; a text that begins
// with the caption names the program already and is printed as it stands.
// Messages quote names and texts of the package, which must not reach the
// terminal as its controls.
int BatchMessageBox(const char* text, const char* caption, UINT flags) {
  if (!BatchQuiet() || (flags & kIconMask) == MB_ICONSTOP) {
    const std::string shown = PrintableText(text, PRINTABLE_LINES);
    if (std::strncmp(text, caption, std::strlen(caption)) == 0)
      std::fprintf(stderr, "%s\n", shown.c_str());
    else
      std::fprintf(stderr, "%s: %s\n", PrintableText(caption).c_str(), shown.c_str());
    std::fflush(stderr);
  }
  return MessageBoxDefaultAnswer(flags);
}

struct Layout {
  int width = 0, height = 0;
  RECT icon{}, text{};
  std::vector<RECT> buttons;
};

// How wide the box must be for the window manager to show its whole caption:
// the caption in a title font (taken as the box's own, a seventh wider for
// a bold face) beside the frame's buttons (each about a button's height).
int CaptionWidth(HDC dc, const char* caption, const Metrics& m) {
  if (caption == nullptr || *caption == '\0') return 0;
  int w, h;
  controls::PrefixedExtent(dc, caption, &w, &h, false);
  return w * 8 / 7 + 6 * m.button_h;
}

Layout Arrange(HFONT font, const std::string& text, const char* caption, UINT flags,
               size_t button_count) {
  Layout l;
  bool icon = (flags & kIconMask) == MB_ICONSTOP || (flags & kIconMask) == MB_ICONQUESTION;
  Metrics m = BoxMetrics();
  int max_text = std::max(m.min_text, GetSystemMetrics(SM_CXSCREEN) * 5 / 8);
  int text_w = 0, text_h = 0, caption_w = 0;
  HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  if (dc != 0) {
    HGDIOBJ old = font != 0 ? SelectObject(dc, font) : 0;
    int line_h = controls::LineHeight(dc);
    std::vector<std::string> lines = controls::WrapLines(dc, text, max_text, false);
    for (const std::string& line : lines) {
      int w, h;
      controls::PrefixedExtent(dc, line, &w, &h, false);
      text_w = std::max(text_w, w);
    }
    text_h = static_cast<int>(lines.size()) * line_h;
    caption_w = CaptionWidth(dc, caption, m);
    if (old != 0) SelectObject(dc, old);
    DeleteDC(dc);
  }
  int left = m.margin + (icon ? m.icon + m.margin : 0);
  int body_h = std::max(text_h, icon ? m.icon : 0);
  int text_top = m.margin + (body_h - text_h) / 2;
  // A margin of two pixels lets word wrap in the static keep the same lines.
  l.text = RECT{static_cast<int16_t>(left), static_cast<int16_t>(text_top),
                static_cast<int16_t>(left + text_w + 2), static_cast<int16_t>(text_top + text_h)};
  l.icon =
      RECT{static_cast<int16_t>(m.margin), static_cast<int16_t>(m.margin + (body_h - m.icon) / 2),
           static_cast<int16_t>(m.margin + m.icon),
           static_cast<int16_t>(m.margin + (body_h + m.icon) / 2)};
  int n = static_cast<int>(button_count);
  int row_w = n * m.button_w + (n - 1) * m.gap;
  l.width = std::max({l.text.right + m.margin, row_w + 2 * m.margin, caption_w});
  int row_y = m.margin + body_h + m.margin;
  int x = (l.width - row_w) / 2;
  for (int i = 0; i < n; ++i, x += m.button_w + m.gap)
    l.buttons.push_back(RECT{static_cast<int16_t>(x), static_cast<int16_t>(row_y),
                             static_cast<int16_t>(x + m.button_w),
                             static_cast<int16_t>(row_y + m.button_h)});
  l.height = row_y + m.button_h + m.margin;
  return l;
}

// Centred on the owner where it is now (the user may have moved it), else on
// the screen; kept on the screen either way.
POINT BoxPlace(HWND owner, int width, int height) {
  int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  RECT area{0, 0, static_cast<int16_t>(screen_w), static_cast<int16_t>(screen_h)};
  if (owner != 0 && IsWindowVisible(owner)) GetWindowRect(owner, &area);
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  x = std::max(0, std::min(x, screen_w - width));
  y = std::max(0, std::min(y, screen_h - height));
  return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

HWND CreateBox(HWND owner, const std::string& text, const char* caption, UINT flags, HFONT font) {
  std::vector<Button> buttons = ButtonsOf(flags);
  Layout l = Arrange(font, text, caption, flags, buttons.size());
  POINT at = BoxPlace(owner, l.width, l.height);
  int x = at.x, y = at.y;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  user::RegisterPredefinedClasses();
  HWND box = CreateWindow(user::kDialogClass, caption, style, x, y, l.width, l.height, owner, 0, 0,
                          nullptr);
  user::Window* w = user::Find(box);
  if (w == nullptr) return 0;
  w->dialog_proc = BoxProc;
  w->font = font;
  w->unattended_result = MessageBoxDefaultAnswer(flags);
  BoxInfo info;
  info.flags = flags;
  info.icon = l.icon;
  // The text is the program's message, names of files included: no mnemonics.
  CreateWindow("STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, l.text.left,
               l.text.top, l.text.right - l.text.left, l.text.bottom - l.text.top, box, 0xFFFF, 0,
               nullptr);
  size_t def = DefaultIndex(flags, buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) {
    const RECT& r = l.buttons[i];
    DWORD bs = (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    HWND b = CreateWindow("BUTTON", buttons[i].text, bs, r.left, r.top, r.right - r.left,
                          r.bottom - r.top, box, static_cast<WORD>(buttons[i].id), 0, nullptr);
    if (i == def) info.default_button = b;
  }
  w = user::Find(box);
  w->default_id = static_cast<WORD>(buttons[def].id);
  w->template_visible = true;
  Boxes()[box] = info;
  return box;
}

}  // namespace

int MessageBoxStopAnswer(HWND box) {
  auto it = Boxes().find(box);
  if (it == Boxes().end()) return IDCANCEL;
  const UINT flags = it->second.flags;
  if (HasButton(flags, IDCANCEL)) return IDCANCEL;
  if (HasButton(flags, IDNO)) return IDNO;
  return MessageBoxDefaultAnswer(flags);
}

int MessageBoxDefaultAnswer(UINT flags) {
  std::vector<Button> buttons = ButtonsOf(flags);
  return buttons[DefaultIndex(flags, buttons.size())].id;
}

bool IsMessageBoxWindow(HWND window) {
  return Boxes().count(window) != 0;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
  std::string shown = HostPaths(text == nullptr ? "" : text);
  // The platform's caption when the program gives none.
  if (caption == nullptr) caption = "Error";
  if (user::NoOneToAnswer()) return BatchMessageBox(shown.c_str(), caption, flags);
  HWND top_owner = user::TopLevelOf(owner);
  HFONT font = CreateDialogFont("MS Sans Serif", 8);
  HWND box = CreateBox(top_owner, shown, caption, flags, font);
  if (box == 0) {
    if (font != 0) DeleteObject(font);
    return 0;
  }
  int result = user::RunModal(box, top_owner);
  Boxes().erase(box);
  return result;
}

}  // namespace PLAT_WINDOWS_NS
