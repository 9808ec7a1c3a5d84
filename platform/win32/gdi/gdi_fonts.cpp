// Fonts over the real GDI: the program's LOGFONT, the dialog font and the
// metrics of the font selected.
#include <cstring>

#include "platform/win32/windows_handles.h"

namespace plat {

// Stands between the program's 16-bit font structures and the wide Win32 ones. Each call first
// asks win::OwnWindows() and, if that holds, hands the whole job to its namesake in plat::own.
// Otherwise CreateDialogFont fills a LOGFONT and passes it to CreateFontIndirect, the one place
// here that makes a real font and trades it for a program handle, while GetTextMetrics copies the
// real answer back in 16-bit fields.
HFONT CreateFontIndirect(const LOGFONT* font) {
  if (win::OwnWindows()) return own::CreateFontIndirect(font);
  if (font == nullptr) return 0;
  ::LOGFONTW real{};
  real.lfHeight = font->lfHeight;
  real.lfWidth = font->lfWidth;
  real.lfEscapement = font->lfEscapement;
  real.lfOrientation = font->lfOrientation;
  real.lfWeight = font->lfWeight;
  real.lfItalic = font->lfItalic;
  real.lfUnderline = font->lfUnderline;
  real.lfStrikeOut = font->lfStrikeOut;
  real.lfCharSet = font->lfCharSet;
  real.lfOutPrecision = font->lfOutPrecision;
  real.lfClipPrecision = font->lfClipPrecision;
  real.lfQuality = font->lfQuality;
  real.lfPitchAndFamily = font->lfPitchAndFamily;
  // Reads at most 31 characters, so a name that fills its field without a terminator is not
  // overrun.
  std::wstring face = win::Wide(font->lfFaceName, static_cast<int>(strnlen(font->lfFaceName, 31)));
  // copy() writes no terminator; the zeroed structure supplies it.
  face.copy(real.lfFaceName, LF_FACESIZE - 1);
  ::HFONT made = ::CreateFontIndirectW(&real);
  HFONT ours = win::ObjectHandleOf(made, win::ObjectKind::kFont);
  // Without a handle the program could not delete the font, so it is released here.
  if (ours == 0 && made != nullptr) ::DeleteObject(made);
  return ours;
}

HFONT CreateDialogFont(const char* face, int point_size) {
  if (win::OwnWindows()) return own::CreateDialogFont(face, point_size);
  LOGFONT font{};
  ::HDC screen = ::GetDC(nullptr);
  // A negative height asks for character height without internal leading: 12 points at 96 dpi give
  // -(12 * 96 / 72) = -16.
  font.lfHeight =
      static_cast<int16_t>(-::MulDiv(point_size, ::GetDeviceCaps(screen, LOGPIXELSY), 72));
  ::ReleaseDC(nullptr, screen);
  std::strncpy(font.lfFaceName, face != nullptr ? face : "", sizeof(font.lfFaceName) - 1);
  return CreateFontIndirect(&font);
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
  if (win::OwnWindows()) return own::GetTextMetrics(dc, metrics);
  ::TEXTMETRICW real{};
  if (metrics == nullptr || !::GetTextMetricsW(win::RealDC(dc), &real)) return FALSE;
  metrics->tmHeight = static_cast<int16_t>(real.tmHeight);
  metrics->tmAscent = static_cast<int16_t>(real.tmAscent);
  metrics->tmDescent = static_cast<int16_t>(real.tmDescent);
  metrics->tmInternalLeading = static_cast<int16_t>(real.tmInternalLeading);
  metrics->tmExternalLeading = static_cast<int16_t>(real.tmExternalLeading);
  metrics->tmAveCharWidth = static_cast<int16_t>(real.tmAveCharWidth);
  metrics->tmMaxCharWidth = static_cast<int16_t>(real.tmMaxCharWidth);
  metrics->tmWeight = static_cast<int16_t>(real.tmWeight);
  return TRUE;
}

}  // namespace plat
