// KERNEL process and clock services: starting programs, watching modules, the
// millisecond clock.  Tests can replace the clock.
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
// Milliseconds from a monotonic clock, wrapping at 2^32.  Inside a stub
// process, tests may set SFX_TEST_CLOCK_SPEED=N (the clock runs N times as
// fast) and SFX_TEST_CLOCK_START=T (it reads T at first).
DWORD GetTickCount();

// Test hook: a replacement clock (nullptr restores the real one).
void SetTickCountForTest(DWORD (*clock)());

}  // namespace plat
