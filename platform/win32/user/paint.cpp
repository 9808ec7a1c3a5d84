// Painting over the real system: invalidation, and the device contexts of
// BeginPaint and GetDC as handles of the program's.
#include <map>

#include "platform/win32/windows_handles.h"

namespace plat {
namespace {

// The real PAINTSTRUCT of each paint under way, by the program's DC handle.
std::map<HDC, ::PAINTSTRUCT>& Paints() {
  // An entry lives from BeginPaint to EndPaint, since the real EndPaint needs the structure the
  // real BeginPaint filled in.
  static std::map<HDC, ::PAINTSTRUCT> paints;
  return paints;
}

}  // namespace

void InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (win::OwnWindows()) return own::InvalidateRect(window, rect, erase);
  ::HWND real = win::RealWindow(window);
  if (real == nullptr) return;
  ::RECT r{};
  if (rect != nullptr) r = win::RealRect(*rect);
  // Invalidation can make a paint message due, so PeekMessage must not go on taking the queue as
  // empty.
  win::QueueChanged();
  ::InvalidateRect(real, rect != nullptr ? &r : nullptr, erase);
}

void UpdateWindow(HWND window) {
  if (win::OwnWindows()) return own::UpdateWindow(window);
  if (::HWND real = win::RealWindow(window)) ::UpdateWindow(real);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (win::OwnWindows()) return own::BeginPaint(window, paint);
  ::HWND real = win::RealWindow(window);
  if (real == nullptr) return 0;
  ::PAINTSTRUCT ps{};
  ::HDC dc = ::BeginPaint(real, &ps);
  HDC ours = win::ObjectHandleOf(dc, win::ObjectKind::kDC);
  // Without a handle the program could never end this paint, so it is ended here.
  if (ours == 0) {
    ::EndPaint(real, &ps);
    return 0;
  }
  Paints()[ours] = ps;
  if (paint != nullptr) {
    paint->hdc = ours;
    paint->fErase = ps.fErase ? TRUE : FALSE;
    paint->rcPaint = win::OurRect(ps.rcPaint);
  }
  return ours;
}

void EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (win::OwnWindows()) return own::EndPaint(window, paint);
  if (paint == nullptr) return;
  // The paint is found by the DC handle alone; one that is not under way, or was already ended, is
  // ignored.
  auto it = Paints().find(paint->hdc);
  if (it == Paints().end()) return;
  ::EndPaint(win::RealWindow(window), &it->second);
  // The real system may hand out the same DC value again, and a handle left behind would then be
  // found for it.
  win::ForgetObject(paint->hdc);
  Paints().erase(it);
}

HDC GetDC(HWND window) {
  if (win::OwnWindows()) return own::GetDC(window);
  ::HWND real = win::RealWindow(window);
  if (real == nullptr) return 0;
  ::HDC dc = ::GetDC(real);
  HDC ours = win::ObjectHandleOf(dc, win::ObjectKind::kDC);
  // Handle 0 comes from a null DC or a full table; only in the second case is there a DC to give
  // back.
  if (ours == 0 && dc != nullptr) ::ReleaseDC(real, dc);
  return ours;
}

int ReleaseDC(HWND window, HDC dc) {
  if (win::OwnWindows()) return own::ReleaseDC(window, dc);
  ::HDC real = win::RealDC(dc);
  if (real == nullptr) return 0;
  // The real DC was looked up above, because the handle no longer leads to it after this.
  win::ForgetObject(dc);
  return ::ReleaseDC(win::RealWindow(window), real);
}

}  // namespace plat
