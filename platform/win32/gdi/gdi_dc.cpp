// Device contexts and the selection and deletion of objects over the real GDI.
#include "platform/win32/windows_handles.h"

namespace plat {
namespace {

// The display's context, made once and kept.  Under Wine a real
// CreateDC("DISPLAY") reads the display devices from the registry through its
// server (nine round trips with its DeleteDC), and the program makes one in
// each paint of the progress bar to read LOGPIXELSY.  It is lent to one user
// at a time: its state is saved when it is lent and put back when the program
// deletes it, so each user finds it as made.
struct KeptDisplay {
  ::HDC dc = nullptr;
  bool lent = false;
  int saved = 0;
};

KeptDisplay& Kept() {
  static KeptDisplay kept;
  return kept;
}

::HDC LendDisplay() {
  KeptDisplay& k = Kept();
  if (k.dc == nullptr) k.dc = ::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  if (k.dc == nullptr || k.lent) return nullptr;
  k.saved = ::SaveDC(k.dc);
  if (k.saved == 0) return nullptr;
  k.lent = true;
  return k.dc;
}

bool GiveBackDisplay(::HDC dc) {
  KeptDisplay& k = Kept();
  if (dc == nullptr || dc != k.dc || !k.lent) return false;
  ::RestoreDC(k.dc, k.saved);
  k.lent = false;
  return true;
}

}  // namespace

HDC CreateDC(const char* driver, const char* device, const char* output, const void* init) {
  if (win::OwnWindows()) return own::CreateDC(driver, device, output, init);
  // Only the display is a device here; a second user at once gets one of its own.
  if (::HDC kept = LendDisplay()) {
    HDC ours = win::ObjectHandleOf(kept, win::ObjectKind::kDC);
    if (ours == 0) GiveBackDisplay(kept);
    return ours;
  }
  ::HDC dc = ::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  HDC ours = win::ObjectHandleOf(dc, win::ObjectKind::kDC);
  if (ours == 0 && dc != nullptr) ::DeleteDC(dc);
  return ours;
}

BOOL DeleteDC(HDC dc) {
  if (win::OwnWindows()) return own::DeleteDC(dc);
  if (win::KindOf(dc) != win::ObjectKind::kDC) return FALSE;
  if (GiveBackDisplay(win::RealDC(dc))) {
    win::ForgetObject(dc);
    return TRUE;
  }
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
