// The dialog manager: dialogs built from an in-memory template, dialog units,
// WM_INITDIALOG, the modal loop, EndDialog, the default button and the dialog
// keyboard (Tab, Enter, Esc, mnemonics), and close as Cancel.
#include "platform/own_windows/user/user_dialog.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/own_windows/user/dialog_template.h"
#include "platform/own_windows/user/message_box.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/process.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS {
namespace user {
namespace {

// A template is read at most this far, a segment's length on the platform.
// What the platform's 8-point dialog font gives when no font can be measured.
constexpr int kFallbackBaseX = 6;
constexpr int kFallbackBaseY = 13;
// DM_GETDEFID's high word when a default button is known.
constexpr WORD kDcHasDefId = 0x534B;
// How long the modal loop waits on the display before looking again.
constexpr DWORD kModalWaitMs = 100;

constexpr WORD kBnClicked = 0;
// Cancel commands a dialog may ignore, unattended, before it is ended anyway.
constexpr int kMaxUnattendedCancels = 3;

bool IsPushButton(HWND h) {
  Window* w = Find(h);
  if (w == nullptr || strcasecmp(w->class_name.c_str(), "BUTTON") != 0) return false;
  DWORD kind = w->style & 0x0F;
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

bool CanTakeFocus(HWND h) {
  Window* w = Find(h);
  if (w == nullptr || !w->visible || !w->enabled) return false;
  UINT code = static_cast<UINT>(SendMessage(h, WM_GETDLGCODE, 0, 0));
  if (code & DLGC_STATIC) return false;
  return true;
}

// The next (or previous) control with WS_TABSTOP that can take the focus.
HWND NextTabStop(HWND dialog, HWND from, bool backward) {
  Window* d = Find(dialog);
  if (d == nullptr || d->children.empty()) return 0;
  const auto& kids = d->children;
  int n = static_cast<int>(kids.size());
  int start = static_cast<int>(std::find(kids.begin(), kids.end(), from) - kids.begin());
  if (start >= n) start = backward ? 0 : n - 1;
  for (int step = 1; step <= n; ++step) {
    int i = ((start + (backward ? -step : step)) % n + n) % n;
    HWND h = kids[static_cast<size_t>(i)];
    if ((GetWindowStyle(h) & WS_TABSTOP) && CanTakeFocus(h)) return h;
  }
  return 0;
}

// The letter after '&' in a control's text, lower-cased; 0 when none.
char Mnemonic(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

void Command(HWND dialog, WORD id, HWND control) {
  SendMessage(dialog, WM_COMMAND, id, MAKELPARAM(control, kBnClicked));
}

bool HandleMnemonic(HWND dialog, BYTE ch) {
  char wanted = static_cast<char>(std::tolower(ch));
  if (wanted == 0) return false;
  Window* d = Find(dialog);
  if (d == nullptr) return false;
  std::vector<HWND> kids = d->children;
  for (size_t i = 0; i < kids.size(); ++i) {
    Window* c = Find(kids[i]);
    if (c == nullptr || !c->visible || !c->enabled || Mnemonic(c->text) != wanted) continue;
    if (IsPushButton(kids[i])) {
      SetFocus(kids[i]);
      Command(dialog, c->id, kids[i]);
      return true;
    }
    // A label's letter moves the focus to the control after it.
    if (HWND next = NextTabStop(dialog, kids[i], false)) SetFocus(next);
    return true;
  }
  return false;
}

void PressDefault(HWND dialog) {
  HWND focus = GetFocus();
  if (focus != 0 && GetParent(focus) == dialog && IsPushButton(focus)) {
    Command(dialog, static_cast<WORD>(GetDlgCtrlID(focus)), focus);
    return;
  }
  LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
  WORD id = HIWORD(static_cast<DWORD>(def)) == kDcHasDefId ? LOWORD(static_cast<DWORD>(def))
                                                           : static_cast<WORD>(IDOK);
  HWND button = GetDlgItem(dialog, id);
  if (button != 0 && !IsWindowEnabled(button)) return;
  Command(dialog, id, button);
}

bool BelongsTo(HWND window, HWND dialog) {
  return window == dialog || TopLevelOf(window) == dialog;
}

bool IsInput(UINT message) {
  return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) ||
         (message >= WM_MOUSEMOVE && message <= WM_LBUTTONDBLCLK) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCLBUTTONDBLCLK) || message == WM_SYSCOMMAND;
}

// The measures dialog units are derived from: the width of the 52 letters
// and the character height of the font, 0 when it cannot be measured.
struct FontMeasure {
  int letters = 0;
  int height = 0;
};

FontMeasure Measure(HFONT font) {
  FontMeasure m;
  HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  if (dc == 0) return m;
  HGDIOBJ old = font != 0 ? SelectObject(dc, font) : 0;
  TEXTMETRIC tm{};
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  m.letters = LOWORD(GetTextExtent(dc, kLetters, 52));
  if (GetTextMetrics(dc, &tm) && tm.tmHeight > 0) m.height = tm.tmHeight;
  if (old != 0) SelectObject(dc, old);
  DeleteDC(dc);
  return m;
}

// Dialog units to pixels.  The base units are the font's average character
// width and height as the platform measures them at 96 DPI: the width of the
// 52 letters divided by 52, rounded, and the character height.  On a display
// of another DPI the font is larger, and the units grow as its measures grew
// from those of the same face at 96 DPI, fractions kept, so that a dialog
// twice (or 1.25 times) as large keeps its proportions; at 96 DPI they are
// the base units themselves.
struct DialogUnits {
  int base_x = kFallbackBaseX, base_y = kFallbackBaseY;
  FontMeasure now{1, 1}, at_96{1, 1};
};

DialogUnits UnitsOf(HFONT font, const DialogTemplate& t) {
  DialogUnits u;
  FontMeasure now = Measure(font), at_96 = now;
  if (Display* d = CurrentDisplay(); d != nullptr && d->LogPixelsY() != 96 && t.has_font) {
    LOGFONT lf{};
    lf.lfHeight = static_cast<int16_t>(-((t.point_size * 96 + 36) / 72));
    lf.lfWeight = 400;
    std::strncpy(lf.lfFaceName, t.face_name.c_str(), sizeof(lf.lfFaceName) - 1);
    HFONT font_96 = CreateFontIndirect(&lf);
    at_96 = Measure(font_96);
    if (font_96 != 0) DeleteObject(font_96);
  }
  if (at_96.letters > 0) u.base_x = (at_96.letters + 26) / 52;
  if (at_96.height > 0) u.base_y = at_96.height;
  if (now.letters > 0 && at_96.letters > 0) {
    u.now.letters = now.letters;
    u.at_96.letters = at_96.letters;
  }
  if (now.height > 0 && at_96.height > 0) {
    u.now.height = now.height;
    u.at_96.height = at_96.height;
  }
  return u;
}

int ToPixelsX(int units, const DialogUnits& u) {
  return units * u.base_x * u.now.letters / (4 * u.at_96.letters);
}
int ToPixelsY(int units, const DialogUnits& u) {
  return units * u.base_y * u.now.height / (8 * u.at_96.height);
}

}  // namespace

bool IsDialogMessage(HWND dialog, const MSG& msg) {
  if (Find(dialog) == nullptr || !BelongsTo(msg.hwnd, dialog)) return false;
  switch (msg.message) {
    case WM_KEYDOWN:
      switch (msg.wParam) {
        case VK_TAB: {
          bool backward = (msg.lParam & kKeyShiftBit) != 0;
          if (HWND next = NextTabStop(dialog, GetFocus(), backward)) SetFocus(next);
          return true;
        }
        case VK_RETURN:
          PressDefault(dialog);
          return true;
        case VK_ESCAPE:
          Command(dialog, static_cast<WORD>(IDCANCEL), GetDlgItem(dialog, IDCANCEL));
          return true;
        default:
          return false;
      }
    case WM_SYSCHAR:
      return HandleMnemonic(dialog, static_cast<BYTE>(msg.wParam));
    case WM_CHAR:
      // Push buttons take no characters, so a plain letter works as with Alt.
      if (msg.wParam == VK_TAB || msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) return true;
      if (GetFocus() == 0 || IsPushButton(GetFocus()))
        return HandleMnemonic(dialog, static_cast<BYTE>(msg.wParam));
      return false;
    default:
      return false;
  }
}

LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  if (w->dialog_proc != nullptr) {
    BOOL handled = w->dialog_proc(window, message, wParam, lParam);
    if (message == WM_INITDIALOG) return handled;
    if (handled) return handled;
    if ((w = Find(window)) == nullptr) return 0;
  }
  return DefDlgProc(window, message, wParam, lParam);
}

LRESULT DefDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  switch (message) {
    case DM_GETDEFID:
      return w->default_id == 0 ? 0 : MAKELPARAM(w->default_id, kDcHasDefId);
    case DM_SETDEFID: {
      WORD old = w->default_id;
      w->default_id = wParam;
      if (old != wParam) {
        if (HWND b = GetDlgItem(window, old); IsPushButton(b))
          SendMessage(b, BM_SETSTYLE, BS_PUSHBUTTON, 1);
        if (HWND b = GetDlgItem(window, wParam); IsPushButton(b))
          SendMessage(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
      }
      return TRUE;
    }
    case WM_CLOSE: {
      // Close is Cancel, unless the Cancel button is there and disabled.
      HWND cancel = GetDlgItem(window, IDCANCEL);
      if (cancel == 0 || IsWindowEnabled(cancel))
        PostMessage(window, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), MAKELPARAM(cancel, 0));
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(window, &r);
      HBRUSH brush = CreateSolidBrush(GetSysColor(Controls3d() ? COLOR_BTNFACE : COLOR_WINDOW));
      FillRect(wParam, &r, brush);
      DeleteObject(brush);
      return TRUE;
    }
    case WM_SETFOCUS:
      // The dialog hands the focus on to the control that had it.
      if (Find(w->focus) != nullptr && CanTakeFocus(w->focus))
        SetFocus(w->focus);
      else if (HWND first = NextTabStop(window, 0, false))
        SetFocus(first);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

HFONT DialogFont(HWND window) {
  for (Window* w = Find(window); w != nullptr; w = Find(w->parent)) {
    if (w->font != 0) return w->font;
    if (!(w->style & WS_CHILD)) break;
  }
  return 0;
}

HWND CreateDialogFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, HFONT* font) {
  RegisterPredefinedClasses();
  // Without a display nothing is drawn, and no font library is loaded for it.
  bool shown = CurrentDisplay() != nullptr;
  *font = t.has_font && shown ? CreateDialogFont(t.face_name.c_str(), t.point_size) : 0;
  DialogUnits u;
  if (shown) u = UnitsOf(*font, t);
  int x = ToPixelsX(t.x, u), y = ToPixelsY(t.y, u);
  if (Window* o = Find(TopLevelOf(owner))) {
    x += o->rect.left;
    y += o->rect.top;
  }
  const char* cls = t.class_name.empty() ? kDialogClass : t.class_name.c_str();
  DWORD style = (t.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  HWND dialog = CreateWindow(cls, t.caption.c_str(), style, x, y, ToPixelsX(t.width, u),
                             ToPixelsY(t.height, u), owner, 0, 0, nullptr);
  Window* d = Find(dialog);
  if (d == nullptr) {
    if (*font != 0) DeleteObject(*font);
    *font = 0;
    return 0;
  }
  // A dialog of a registered class of its own still gets the dialog manager.
  d->proc = DialogWindowProc;
  d->dialog_proc = proc;
  d->font = *font;
  d->default_id = static_cast<WORD>(IDOK);
  for (const DialogItemTemplate& item : t.items) {
    std::string text = item.text.is_ordinal ? std::string() : item.text.text;
    HWND h = CreateWindow(item.class_name.c_str(), text.c_str(), item.style | WS_CHILD,
                          ToPixelsX(item.x, u), ToPixelsY(item.y, u), ToPixelsX(item.width, u),
                          ToPixelsY(item.height, u), dialog, item.id, 0, nullptr);
    if (h != 0 && (item.style & 0x0F) == BS_DEFPUSHBUTTON && IsPushButton(h))
      d->default_id = item.id;
    // An unknown class leaves the control out, as the platform would fail
    // the whole dialog; the program's dialog copes with missing controls.
  }
  return dialog;
}

int RunModal(HWND dialog, HWND owner) {
  HWND first = NextTabStop(dialog, 0, false);
  if (SendMessage(dialog, WM_INITDIALOG, first, 0) != 0 && Find(dialog) != nullptr) {
    HWND focus = NextTabStop(dialog, 0, false);
    SetFocus(focus != 0 ? focus : dialog);
  }
  Window* d = Find(dialog);
  if (d != nullptr && !d->dialog_ended && (d->template_visible)) {
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
  }
  bool owner_was_enabled = owner != 0 && IsWindowEnabled(owner);
  if (owner_was_enabled) EnableWindow(owner, FALSE);
  bool quit = false;
  int quit_code = 0;
  while ((d = Find(dialog)) != nullptr && !d->dialog_ended) {
    // A request to end (a signal, the display gone) does not wait for an
    // answer: a message box ends as its Cancel or No would, and the request
    // is acted on where the program can clean up.
    if (plat::StopRequest() != 0 && IsMessageBoxWindow(dialog)) {
      EndDialog(dialog, MessageBoxStopAnswer(dialog));
      break;
    }
    MSG msg;
    if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The loop ends and leaves the quit for the loop outside it.
        quit = true;
        quit_code = msg.wParam;
        EndDialog(dialog, IDCANCEL);
        break;
      }
      // Input that was queued for another window before this one came up (a
      // second click on the owner's Cancel) belongs to nobody now.
      if (IsInput(msg.message) && !BelongsTo(msg.hwnd, dialog)) continue;
      if (!IsDialogMessage(dialog, msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      continue;
    }
    if (NoOneToAnswer()) {
      int due = NextTimerDue();
      if (due < 0 && d->unattended_result != 0) {
        EndDialog(dialog, d->unattended_result);
        break;
      }
      if (due < 0) {
        // Nobody will ever press a button: the dialog ends as Cancel would.
        d->unattended_cancels++;
        if (d->unattended_cancels > kMaxUnattendedCancels) {
          EndDialog(dialog, IDCANCEL);
          break;
        }
        SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(IDCANCEL),
                    MAKELPARAM(GetDlgItem(dialog, IDCANCEL), 0));
        continue;
      }
      WaitMessageTimeout(static_cast<DWORD>(due));
      continue;
    }
    WaitMessageTimeout(kModalWaitMs);
  }
  if (owner_was_enabled && Find(owner) != nullptr) EnableWindow(owner, TRUE);
  int result = (d = Find(dialog)) != nullptr ? d->dialog_result : IDCANCEL;
  HFONT font = d != nullptr ? d->font : 0;
  DestroyWindow(dialog);
  if (font != 0) DeleteObject(font);
  if (owner != 0 && Find(owner) != nullptr) SetFocusToOwner(owner);
  if (quit) PostQuitMessage(quit_code);
  return result;
}

void FocusFromDisabled(HWND control) {
  HWND top = TopLevelOf(control);
  HWND next = top != control ? NextTabStop(top, control, false) : 0;
  SetFocus(next != control ? next : 0);
}

void SetFocusToOwner(HWND owner) {
  Window* o = Find(TopLevelOf(owner));
  if (o == nullptr) return;
  if (Find(o->focus) != nullptr && CanTakeFocus(o->focus))
    SetFocus(o->focus);
  else
    SetFocus(o->handle);
}

bool NoOneToAnswer() {
  return CurrentDisplay() == nullptr || DisplayLost();
}

}  // namespace user

int DialogBoxIndirect(HINSTANCE, HGLOBAL template_block, HWND owner, DLGPROC proc) {
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(template_block));
  if (bytes == nullptr) return -1;
  DialogTemplate t;
  bool ok = ParseDialogTemplate(bytes, TemplateBlockExtent(template_block, bytes), &t);
  GlobalUnlock(template_block);
  if (!ok) return -1;
  return user::DialogBoxFromTemplate(t, owner, proc);
}

namespace user {

int DialogBoxFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc) {
  HFONT font = 0;
  HWND top_owner = TopLevelOf(owner);
  HWND dialog = CreateDialogFromTemplate(t, top_owner, proc, &font);
  if (dialog == 0) return -1;
  Find(dialog)->template_visible = (t.style & WS_VISIBLE) != 0;
  return RunModal(dialog, top_owner);
}

}  // namespace user

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  return msg != nullptr && user::IsDialogMessage(dialog, *msg) ? TRUE : FALSE;
}

void EndDialog(HWND dialog, int result) {
  user::Window* d = user::Find(dialog);
  if (d == nullptr) return;
  d->dialog_ended = true;
  d->dialog_result = result;
  ShowWindow(dialog, SW_HIDE);
}

}  // namespace PLAT_WINDOWS_NS
