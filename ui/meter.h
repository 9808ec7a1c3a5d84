// The Meter control: a progress bar with the current file's name.
#pragma once

#include "platform/types.h"

inline constexpr plat::UINT MM_SETRANGE = 0x0400 + 0;
inline constexpr plat::UINT MM_GETRANGE = 0x0400 + 1;
inline constexpr plat::UINT MM_SETPOS = 0x0400 + 2;
inline constexpr plat::UINT MM_GETPOS = 0x0400 + 3;

void RegisterMeterClass(plat::HINSTANCE instance);
plat::LRESULT MeterProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                        plat::LPARAM lParam);
plat::HFONT SmallFont();
