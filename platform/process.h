// KERNEL process and clock services: starting programs, watching modules, the
// millisecond clock (the host services' clock, which tests can replace).
#pragma once

#include <string>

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
// Whether GetModuleHandle can see the running programs at all: false where
// the host keeps no list of them the program can read (Linux without /proc),
// where its 0 would not mean that no such program runs.
bool ModulesCanBeFound();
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
// WinExec's result when the program needs administrator rights and the user
// refused them at the system's prompt (a failure code, below 32).
inline constexpr UINT EXEC_ELEVATION_REFUSED = 31;
// `word` as one argument on the command line `command_line` that WinExec
// will start: `quoted` receives it as it goes on the line, quotes and all,
// so that the started program reads it back as it is.  False, with `why`
// (a text saying so) set, when the host cannot hand that word whole to the
// line's program.
bool QuoteCommandWord(const char* command_line, const char* word, std::string* quoted,
                      const char** why);
// How a started instance ended, once GetModuleUsage has seen it end: true,
// with its exit status in `status` (on Windows all 32 bits of the exit code,
// so a crash's 0xC0000005 or a status of -1 or 65536 is passed on whole), or
// 128 + n when signal n ended it; false before that, or for a module found
// by name.
bool TaskExitStatus(HINSTANCE instance, int* status);

}  // namespace plat
