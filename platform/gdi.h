// GDI: device contexts, fonts and text, solid fills and icons, drawing into the
// pixel Surface of a top-level window (display.h).  Implemented in
// platform/gdi_*.cpp; text through FreeType with faces found by fontconfig,
// both loaded at run time.
#pragma once

#include "platform/display.h"
#include "platform/types.h"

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

HDC CreateDC(const char* driver, const char* device, const char* output, const void* init);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
HFONT CreateFontIndirect(const LOGFONT* font);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
DWORD GetTextExtent(HDC dc, const char* text, int count);  // LOWORD width, HIWORD height
UINT GetTextAlign(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int16_t* dx);
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A one-pixel line from (x0, y0) to (x1, y1), both ends included, horizontal or vertical.
void DrawLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// For the window system: a DC that draws into `surface`, with logical (0, 0) at
// (origin_x, origin_y) of the surface and every pixel clipped to `clip` (surface
// coordinates).
HDC CreateSurfaceDC(Surface* surface, int origin_x, int origin_y, const RECT& clip);

// The default dialog font of the given point size and face, as the window system
// uses it for dialog units and control text.
HFONT CreateDialogFont(const char* face, int point_size);

// Icons: handles made by ExtractIcon (shell.h), width and height in pixels.
bool IconSize(HICON icon, int* width, int* height);
bool DestroyIconImage(HICON icon);

}  // namespace plat
