// Internal to the DOS services over Win32: paths in the program's OEM code
// page turned into wide Win32 paths (and refused where Win32 would put the
// file somewhere other than the name says), Win32 errors as DOS codes, DOS
// dates and times as FILETIMEs.  The services themselves are declared in the
// service table header that dos_call.cpp dispatches from.
#pragma once

#include <string>

#include "platform/dos_model/dos_services.h"
#include "platform/win32/win32_api.h"

namespace plat::dos {

// What a path is used for: a search pattern may hold wildcards in its last
// part; every other use names one entry.  The current folder is named as
// it stands (SetCurrentDirectory takes no "\\?\" path on every system).
enum class PathUse { kEntry, kPattern, kCurrentFolder };

// The wide Win32 path of a DOS path in the OEM code page; '/' becomes '\'.
// Refused (false, with the DOS code) are names that Win32 would not take as
// they stand: a ':' after the drive (an alternate data stream), a reserved
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension), a part
// ending in a dot or a blank (Win32 drops them and so names another entry),
// characters Win32 forbids in names, and the device and long-path prefixes.
// A path longer than the plain calls take is given in its "\\?\" form.
bool WidePath(const void* dos_path, std::wstring& wide, WORD& error, PathUse use = PathUse::kEntry);
// A path the calls hand back without the "\\?\" that WidePath may have put
// before it, as the program names paths.
std::wstring PlainForm(const std::wstring& wide);
// Whether `wide` lies below --extract's held folder and one of its levels
// there (not its last part) is a reparse point (dos_held_folder.cpp).
bool ReachedThroughReparsePoint(const std::wstring& wide);
// A wide path in the OEM code page, for the services that hand paths back;
// false when a character has no OEM form.
bool OemPath(const std::wstring& wide, std::string& oem);
// The DOS code for a failed Win32 call (GetLastError).
WORD ErrorFromWin32(DWORD error, PathKind kind);

FILETIME FileTimeFromDos(WORD date, WORD time);
void DosFromFileTime(const FILETIME& when, WORD& date, WORD& time);

}  // namespace plat::dos
