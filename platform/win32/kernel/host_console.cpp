// The parent's console on Windows.  The stub is a program with windows, so
// Windows gives it no console; started from a console it has standard
// handles only where they were redirected.  AttachConsole never makes a
// console, so a package double-clicked in Explorer shows none; started from
// cmd.exe or PowerShell it takes theirs, and each standard stream that leads
// nowhere is opened on it.  The console's output code page becomes UTF-8
// while the package runs (the program's texts are UTF-8) and is given back
// at its end, as the console is the user's.
#include "platform/kernel/host_console.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win32/win32_api.h"

namespace plat {
namespace {

::UINT console_code_page = 0;

bool LeadsSomewhere(::DWORD which) {
  ::HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != kInvalidHandle && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void GiveBackCodePage() {
  if (console_code_page != 0) SetConsoleOutputCP(console_code_page);
}

}  // namespace

void ConnectHostConsole() {
  const bool has_in = LeadsSomewhere(STD_INPUT_HANDLE);
  const bool has_out = LeadsSomewhere(STD_OUTPUT_HANDLE);
  const bool has_err = LeadsSomewhere(STD_ERROR_HANDLE);
  if (GetConsoleWindow() == nullptr && !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!has_out) std::freopen("CONOUT$", "w", stdout);
  if (!has_err) std::freopen("CONOUT$", "w", stderr);
  if (!has_in) std::freopen("CONIN$", "r", stdin);
  console_code_page = GetConsoleOutputCP();
  if (console_code_page != 0 && console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(GiveBackCodePage);
  } else {
    console_code_page = 0;
  }
}

}  // namespace plat
