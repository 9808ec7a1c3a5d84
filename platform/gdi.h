// GDI: device contexts, fonts and text, solid fills and icons, drawing into the
// pixel Surface of a top-level window (display.h).  Implemented by our own
// window system (platform/own_windows/gdi; text through FreeType with faces found by
// fontconfig, both loaded at run time), and on Windows by the adapter over the
// real GDI (platform/win32/gdi).
#pragma once

#include "platform/display.h"
#include "platform/types.h"
#include "platform/windows_namespace.h"

namespace plat {

inline constexpr int LOGPIXELSY = 90;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;

struct LOGFONT {
  int16_t lfHeight;
  int16_t lfWidth;
  int16_t lfEscapement;
  int16_t lfOrientation;
  int16_t lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[32];
};

struct TEXTMETRIC {
  int16_t tmHeight;
  int16_t tmAscent;
  int16_t tmDescent;
  int16_t tmInternalLeading;
  int16_t tmExternalLeading;
  int16_t tmAveCharWidth;
  int16_t tmMaxCharWidth;
  int16_t tmWeight;
};

}  // namespace plat

// The calls, in the namespace of the window system that answers them
// (platform/windows_namespace.h).
namespace PLAT_WINDOWS_NS {
#include "platform/gdi_calls.h"
}  // namespace PLAT_WINDOWS_NS
