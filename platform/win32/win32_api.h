// The Win32 API for the Windows host's own files.  The platform's headers come
// first: several of their names are macros in <windows.h> (MessageBox,
// CreateWindow, GetTempFileName, the DOS error codes, ...), so they are
// declared before the macros exist, and the macros that would rename the
// platform's own functions are taken back afterwards.  Win32's types are
// spelt with a leading :: (::HANDLE, ::HWND), since the platform's 16-bit
// handles of the same names are what an unqualified name finds in plat.
#pragma once

#include "platform/display.h"
#include "platform/dos.h"
#include "platform/file_in_use.h"
#include "platform/file_mode.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/strings.h"
#include "platform/types.h"
#include "platform/user.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// <windows.h> must come before the headers that use it.
// clang-format off
#include <windows.h>
#include <ntsecapi.h>
#include <psapi.h>
#include <sddl.h>
#include <tlhelp32.h>
// clang-format on

#undef CreateWindow
#undef DialogBoxIndirect
#undef DispatchMessage
#undef IsDialogMessage
#undef GetMessage
#undef GetModuleFileName
#undef GetModuleHandle
#undef GetTempFileName
#undef GetWindowsDirectory
#undef LoadCursor
#undef LoadLibrary
#undef MessageBox
#undef PeekMessage
#undef PostMessage
#undef RegisterClass
#undef SendMessage
#undef SendDlgItemMessage
#undef SetDlgItemText
#undef GetDlgItemText
#undef SetWindowText
#undef GetWindowText
#undef UnregisterClass
#undef DefWindowProc
#undef CreateFontIndirect
#undef GetTextMetrics
#undef TextOut
#undef ExtTextOut
#undef CreateDC
#undef ExtractIcon
#undef AnsiToOem
#undef OemToAnsi
#undef OemToAnsiBuff
#undef AnsiToOemBuff
#undef lstrcpy
#undef lstrcat
#undef lstrlen
#undef lstrcmpi
#undef wsprintf
#undef wvsprintf
#undef TRANSPARENT
#undef OPAQUE
#undef LOGFONT
#undef TEXTMETRIC
#undef WNDCLASS

// Macros of <windows.h> that name Win32's types without the leading ::, given
// here as values, since inside plat those names are the platform's own.
inline const ::HANDLE kInvalidHandle = INVALID_HANDLE_VALUE;

// The program's texts and names, its "ANSI" and "OEM" strings alike, are
// UTF-8 on this host: every one reaches Windows through the wide calls, so a
// name or text in any script is made and shown as it is, whatever the
// system's code pages.  (UTF-8 takes no best-fit or default-character flags:
// a conversion is exact or fails.)
inline constexpr ::UINT kProgramCodePage = CP_UTF8;
