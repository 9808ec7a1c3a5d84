// USER's small services: cursors, the system colours and metrics, icons and the
// switch of the 3-D control look.
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS {
namespace {

// The screen of the headless display when nothing else says otherwise.
constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;

struct MiscState {
  HCURSOR cursor = 0;
  bool controls_3d = false;
};

MiscState& M() {
  static MiscState state;
  return state;
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE, int id) {
  // The system cursors are their own handles; there are no others.
  if (id == IDC_ARROW || id == IDC_WAIT) return static_cast<HCURSOR>(id);
  return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = M().cursor;
  M().cursor = cursor;
  if (Display* d = CurrentDisplay()) {
    for (HWND top : user::TopLevelWindows()) {
      user::Window* w = user::Find(top);
      if (w != nullptr && w->display_id != 0) d->SetCursor(w->display_id, cursor == IDC_WAIT);
    }
  }
  return old;
}

HCURSOR GetCursor() {
  return M().cursor;
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_BTNHIGHLIGHT:
      return RGB(0xFF, 0xFF, 0xFF);
    case COLOR_HIGHLIGHT:
      return RGB(0x00, 0x00, 0x80);
    case COLOR_BTNFACE:
      return RGB(0xC0, 0xC0, 0xC0);
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
      return RGB(0x80, 0x80, 0x80);
    case COLOR_WINDOWTEXT:
    case COLOR_WINDOWFRAME:
    case COLOR_BTNTEXT:
    default:
      return RGB(0x00, 0x00, 0x00);
  }
}

int GetSystemMetrics(int index) {
  Display* d = CurrentDisplay();
  switch (index) {
    case SM_CXSCREEN:
      return d != nullptr ? d->ScreenWidth() : kDefaultScreenWidth;
    case SM_CYSCREEN:
      return d != nullptr ? d->ScreenHeight() : kDefaultScreenHeight;
    default:
      return 0;
  }
}

BOOL DestroyIcon(HICON icon) {
  return DestroyIconImage(icon) ? TRUE : FALSE;
}

void SetControls3d(HINSTANCE, bool on) {
  M().controls_3d = on;
  for (HWND top : user::TopLevelWindows()) InvalidateRect(top, nullptr, TRUE);
}

bool Controls3d() {
  return M().controls_3d;
}

}  // namespace PLAT_WINDOWS_NS
