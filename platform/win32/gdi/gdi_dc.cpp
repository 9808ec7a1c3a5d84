// Device contexts and the selection and deletion of objects over the real GDI.
#include "platform/win32/windows_handles.h"

namespace plat {

HDC CreateDC(const char* driver, const char* device, const char* output, const void* init) {
  if (win::OwnWindows()) return own::CreateDC(driver, device, output, init);
  // Only the display is a device here.
  ::HDC dc = ::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  HDC ours = win::ObjectHandleOf(dc, win::ObjectKind::kDC);
  if (ours == 0 && dc != nullptr) ::DeleteDC(dc);
  return ours;
}

BOOL DeleteDC(HDC dc) {
  if (win::OwnWindows()) return own::DeleteDC(dc);
  if (win::KindOf(dc) != win::ObjectKind::kDC) return FALSE;
  BOOL done = ::DeleteDC(win::RealDC(dc)) ? TRUE : FALSE;
  win::ForgetObject(dc);
  return done;
}

int GetDeviceCaps(HDC dc, int index) {
  if (win::OwnWindows()) return own::GetDeviceCaps(dc, index);
  return ::GetDeviceCaps(win::RealDC(dc), index);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (win::OwnWindows()) return own::SelectObject(dc, object);
  void* real = win::RealObject(object);
  if (real == nullptr) return 0;
  ::HGDIOBJ old = ::SelectObject(win::RealDC(dc), static_cast<::HGDIOBJ>(real));
  // What was taken out may be one of the DC's own (its stock font): it gets a
  // handle too, so that it can be put back.
  return win::ObjectHandleOf(
      old, ::GetObjectType(old) == OBJ_FONT ? win::ObjectKind::kFont : win::ObjectKind::kOther);
}

BOOL DeleteObject(HGDIOBJ object) {
  if (win::OwnWindows()) return own::DeleteObject(object);
  void* real = win::RealObject(object);
  if (real == nullptr) return FALSE;
  BOOL done = ::DeleteObject(static_cast<::HGDIOBJ>(real)) ? TRUE : FALSE;
  win::ForgetObject(object);
  return done;
}

}  // namespace plat
