// The system's cursors, colours and icons over the real ones, and the 3-D look
// (the real controls have their own; the switch is only recorded).
#include "platform/win32/windows_handles.h"

namespace plat {

HCURSOR LoadCursor(HINSTANCE instance, int id) {
  if (win::OwnWindows()) return own::LoadCursor(instance, id);
  // Only the system's cursors: the program has none of its own.
  if (instance != 0) return 0;
  ::HCURSOR real = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id));
  return win::ObjectHandleOf(real, win::ObjectKind::kCursor);
}

HCURSOR SetCursor(HCURSOR cursor) {
  if (win::OwnWindows()) return own::SetCursor(cursor);
  ::HCURSOR old = ::SetCursor(static_cast<::HCURSOR>(win::RealObject(cursor)));
  return win::ObjectHandleOf(old, win::ObjectKind::kCursor);
}

HCURSOR GetCursor() {
  if (win::OwnWindows()) return own::GetCursor();
  return win::ObjectHandleOf(::GetCursor(), win::ObjectKind::kCursor);
}

COLORREF GetSysColor(int index) {
  if (win::OwnWindows()) return own::GetSysColor(index);
  return ::GetSysColor(index);
}

BOOL DestroyIcon(HICON icon) {
  if (win::OwnWindows()) return own::DestroyIcon(icon);
  if (win::KindOf(icon) != win::ObjectKind::kIcon) return FALSE;
  BOOL done = ::DestroyIcon(static_cast<::HICON>(win::RealObject(icon))) ? TRUE : FALSE;
  win::ForgetObject(icon);
  return done;
}

void SetControls3d(HINSTANCE instance, bool on) {
  own::SetControls3d(instance, on);
}

bool Controls3d() {
  return own::Controls3d();
}

}  // namespace plat
