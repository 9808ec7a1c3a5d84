// MainDialog's dialog procedure.
#pragma once

#include "platform/types.h"
#include "platform/user.h"

// Fixes the numbers by which code outside the dialog procedure, such as ShowStatus with
// IDC_STATUS, reaches the dialog's controls.
inline constexpr int IDC_SETUP = 1;
inline constexpr int IDC_CANCEL = 2;
inline constexpr int IDC_DESCRIPTION = 101;
inline constexpr int IDC_STATUS = 109;
inline constexpr int IDC_ABOUT = 112;
inline constexpr int IDC_ICON = 120;
inline constexpr int IDC_METER = 201;
// Has the same value as MM_SETPOS, so it must go to the dialog only: a Meter would store its
// wParam as the position.
inline constexpr plat::UINT WM_DRAWBANNER = plat::WM_USER + 2;
inline constexpr plat::UINT SETUP_TIMER_ID = 69;

plat::BOOL MainDialogProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                          plat::LPARAM lParam);
