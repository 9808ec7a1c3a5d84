// The table behind the 16-bit instance and module handles that WinExec and
// GetModuleHandle hand out: each handle stands for one host process, known by
// its pid and its start time, so that a recycled pid is never taken for the
// program it once was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/kernel/process_handles.h"
#include "platform/types.h"

namespace plat {

struct ProcessEntry {
  pid_t pid = 0;
  uint64_t start_time = 0;  // field 22 of /proc/<pid>/stat, in clock ticks
  bool child = false;       // started by WinExec: ours to reap
  bool ended = false;       // reaped, or seen gone
  int exit_status = -1;     // a reaped child: its status, or 128 + the signal that ended it
};

// A handle for the process, reusing the one it already has; 0 when the table is full.
HINSTANCE AddProcess(pid_t pid, bool child);
bool ProcessTableFull();
// nullptr for a handle that was never given out.
ProcessEntry* FindProcess(HINSTANCE handle);
// The module-name rule: equal without regard to case, and a name without an
// extension also matches the file name with any extension.
bool ModuleNameMatches(const std::string& name, const std::string& file_name);
// The start time of a running process, 0 when it is gone or a zombie; with
// `ended_too`, a zombie's as well (a child of ours that has ended but is not
// reaped yet still has the start it had).
uint64_t ProcessStartTime(pid_t pid, bool ended_too = false);
// WaitForChildEnd's wait (platform/kernel/process_handles.h), ended early too
// when the terminal `terminal` hangs up (its other end closed), which sets
// *hung_up.
bool WaitForChildEndOrHangUp(int timeout_ms, int terminal, bool* hung_up);
// The start time of the latest program WinExec started, 0 before the first:
// a helper is a process started after it, not one that happened to run before.
uint64_t LatestStartTime();
void SetLatestStartTime(uint64_t start_time);
// True while a program started by WinExec still runs.
bool ChildRunning();

}  // namespace plat
