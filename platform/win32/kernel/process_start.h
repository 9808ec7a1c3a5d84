// Internal to the Windows host: the two system calls that start a setup
// program, reached through a table so that a test can stand in for what
// Wine cannot show (an elevation prompt, accepted or refused).
#pragma once

#include <string>

#include "platform/win32/win32_api.h"
// After the platform's names: it renames ExtractIcon, which is one of them.
#include <shellapi.h>
#undef ExtractIcon

namespace plat::win32 {

// The program of a command line, as WinExec takes its first word: up to the
// first blank outside double quotes, the quotes dropped.
std::string FirstWord(const char* line);

struct ProcessStartCalls {
  decltype(&::CreateProcessW) create_process;
  // ShellExecuteExW, from SHELL32 in the system folder, loaded at first use.
  ::BOOL(WINAPI* shell_execute)(SHELLEXECUTEINFOW* info);
};

// The calls in use; a test replaces them through the platform's one
// test-control entry (kProcessStartCalls, with a ProcessStartCalls).
const ProcessStartCalls& StartCalls();

// Starts `program` with `parameters` through the system's elevation prompt
// (the "runas" verb) in the current folder: the process, or nullptr with
// the system's error in `error` (ERROR_CANCELLED when the user refused).
::HANDLE StartElevated(const std::wstring& program, const std::wstring& parameters, int show,
                       ::DWORD* error);

}  // namespace plat::win32
