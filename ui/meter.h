// The Meter control: a progress bar with the current file's name, and the small
// font it and the dialog's banner draw their text in.
#pragma once

#include "platform/types.h"
#include "platform/user.h"

inline constexpr plat::UINT MM_SETRANGE = plat::WM_USER + 0;
inline constexpr plat::UINT MM_GETRANGE = plat::WM_USER + 1;
inline constexpr plat::UINT MM_SETPOS = plat::WM_USER + 2;
inline constexpr plat::UINT MM_GETPOS = plat::WM_USER + 3;

// The window words of a Meter.
inline constexpr int METER_WORD_RANGE = 0;
inline constexpr int METER_WORD_POS = 2;
inline constexpr int METER_WINDOW_EXTRA = 4;

void RegisterMeterClass(plat::HINSTANCE instance);
plat::LRESULT MeterProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                        plat::LPARAM lParam);
// select nonzero: makes the 6-point "Helv" font, selects it into dc and returns
// the font it replaced (0 when no font could be made).  select 0: selects
// previous back and deletes the small font it takes out; returns 0.
plat::HFONT SmallFont(plat::HDC dc, plat::HFONT previous, int select);
