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
// A running process of this user, started no earlier than the latest program
// WinExec started, whose program file name is `name` (without regard to case;
// a name without extension matches any extension); 0 when none.
HMODULE GetModuleHandle(const char* name);
// Milliseconds from a monotonic clock, wrapping at 2^32.
DWORD GetTickCount();

// From here on SIGINT, SIGTERM, SIGHUP and SIGQUIT no longer end the program:
// the first one is kept for StopRequest, so that the program can end at a point
// where it can clean up.
void CatchStopRequests();
// The signal number of the first request to end taken, 0 when none.
int StopRequest();
// A request to end that comes from elsewhere than a signal, taken as that
// signal would be (the X display gone is a hang-up, SIGHUP's 1).
void RequestStop(int signal);
// Writes to a closed pipe or past the file size limit fail as writes (EPIPE,
// EFBIG) instead of ending the program.  Set at task start.
void IgnoreWriteSignals();
// Sends `signal` to the process group of an instance WinExec started, also
// after the instance itself has ended.
void SignalTask(HINSTANCE instance, int signal);
// Kills the process group of an instance WinExec started, at once.
void KillTask(HINSTANCE instance);
// How a started instance ended, once GetModuleUsage has seen it end: its exit
// status, or 128 + n when signal n ended it; -1 before that, or for a module
// found by name.
int TaskExitStatus(HINSTANCE instance);

}  // namespace plat
