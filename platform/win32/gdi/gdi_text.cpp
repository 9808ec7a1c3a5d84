// Text output and its attributes over the real GDI; the program's text is in
// its code page, UTF-8 on this host.
#include <vector>

#include "platform/win32/windows_handles.h"

namespace plat {

// Measures and draws text and sets how it looks, either in our own window system or, through the
// real DC behind the handle, in GDI. On the GDI path text is first widened, and the length passed
// on is that of the wide string, since the caller's count is in bytes. Alignment, colors and
// background mode stay in the DC, so they must be set before the text they are meant for.
DWORD GetTextExtent(HDC dc, const char* text, int count) {
  if (win::OwnWindows()) return own::GetTextExtent(dc, text, count);
  std::wstring wide = win::Wide(text, count);
  ::SIZE size{};
  ::GetTextExtentPoint32W(win::RealDC(dc), wide.c_str(), static_cast<int>(wide.size()), &size);
  // Width goes in the low word and height in the high one: 100 by 16 gives 0x00100064. A failed
  // measurement leaves the size zeroed and so returns 0.
  return static_cast<DWORD>(MAKELPARAM(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
}

UINT GetTextAlign(HDC dc) {
  if (win::OwnWindows()) return own::GetTextAlign(dc);
  return static_cast<UINT>(::GetTextAlign(win::RealDC(dc)));
}

// Returns the alignment that was in force before, so a caller can put it back.
UINT SetTextAlign(HDC dc, UINT align) {
  if (win::OwnWindows()) return own::SetTextAlign(dc, align);
  return static_cast<UINT>(::SetTextAlign(win::RealDC(dc), align));
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (win::OwnWindows()) return own::SetTextColor(dc, color);
  return ::SetTextColor(win::RealDC(dc), color);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  if (win::OwnWindows()) return own::SetBkColor(dc, color);
  return ::SetBkColor(win::RealDC(dc), color);
}

int SetBkMode(HDC dc, int mode) {
  if (win::OwnWindows()) return own::SetBkMode(dc, mode);
  return ::SetBkMode(win::RealDC(dc), mode);
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int count) {
  if (win::OwnWindows()) return own::TextOut(dc, x, y, text, count);
  std::wstring wide = win::Wide(text, count);
  return ::TextOutW(win::RealDC(dc), x, y, wide.c_str(), static_cast<int>(wide.size())) ? TRUE
                                                                                        : FALSE;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int16_t* dx) {
  if (win::OwnWindows()) return own::ExtTextOut(dc, x, y, options, rect, text, count, dx);
  std::wstring wide = win::Wide(text, static_cast<int>(count));
  ::RECT r{};
  if (rect != nullptr) r = win::RealRect(*rect);
  // The spacing is per character of the program's text; a wide text of
  // another length takes the font's own spacing.
  std::vector<INT> spacing;
  // "Café" is 5 bytes but 4 wide characters, so its spacing is dropped; plain ASCII keeps it, each
  // 16-bit step widened to the INT that GDI reads.
  if (dx != nullptr && wide.size() == count) spacing.assign(dx, dx + count);
  return ::ExtTextOutW(win::RealDC(dc), x, y, options, rect != nullptr ? &r : nullptr, wide.c_str(),
                       static_cast<UINT32>(wide.size()), spacing.empty() ? nullptr : spacing.data())
             ? TRUE
             : FALSE;
}

}  // namespace plat
