// KERNEL process and clock services: starting programs, watching modules, the
// millisecond clock (the host services' clock, which tests can replace).
#pragma once

#include "platform/types.h"

namespace plat {

// Starts the program of a command line split as the platform splits it (blanks
// separate, double quotes group); no shell runs it.  A result of 32 or more is
// the started instance; below 32 a failure code (2 not found, 5 not executable).
UINT WinExec(const char* command_line, UINT show);
// Above 0 while the started instance runs; the ended program is reaped.
int GetModuleUsage(HINSTANCE instance);
// A running process of this user whose program file name is `name` (without
// regard to case; a name without extension matches any extension); 0 when none.
HMODULE GetModuleHandle(const char* name);
// Milliseconds from a monotonic clock, wrapping at 2^32.
DWORD GetTickCount();

}  // namespace plat
