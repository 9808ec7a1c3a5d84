// The calls of GDI (gdi.h), without a namespace of their own: gdi.h
// declares them in the namespace of the window system in use, and the
// Windows host declares them a second time for its own window system
// (platform/win32/own_windows.h).  Types and constants are in gdi.h.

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
