// The parent's console on Windows.  The stub is a program with windows, so
// Windows gives it no console; started from a console it has standard
// handles only where they were redirected.  AttachConsole never makes a
// console, so a package double-clicked in Explorer shows none; started from
// cmd.exe or PowerShell it takes theirs, and each standard stream that leads
// nowhere is opened on it.  The console's output code page becomes UTF-8
// while the package runs (the program's texts are UTF-8) and is given back
// at its end, as the console is the user's.
#include "platform/kernel/host_console.h"

#include <cstdlib>

#include "platform/kernel/process_start_calls.h"
#include "platform/win32/kernel/console_calls.h"

namespace plat::win32 {
namespace {

bool SystemReopen(const char* device, const char* mode, std::FILE* stream) {
  return std::freopen(device, mode, stream) != nullptr;
}

constexpr ConsoleCalls kSystemCalls = {
    ::GetConsoleWindow, ::AttachConsole,      ::GetStdHandle,       ::GetFileType,
    SystemReopen,       ::GetConsoleOutputCP, ::SetConsoleOutputCP,
};
ConsoleCalls calls = kSystemCalls;

::UINT console_code_page = 0;  // the code page to give back, 0 for none

bool LeadsSomewhere(::DWORD which) {
  ::HANDLE handle = calls.std_handle(which);
  return handle != nullptr && handle != kInvalidHandle &&
         calls.file_type(handle) != FILE_TYPE_UNKNOWN;
}

void GiveBackAtExit() {
  GiveBackConsoleCodePage();
}

}  // namespace

const ConsoleCalls& Console() {
  return calls;
}

void GiveBackConsoleCodePage() {
  if (console_code_page != 0) calls.set_output_code_page(console_code_page);
  console_code_page = 0;
}

}  // namespace plat::win32

namespace plat {

void SetConsoleCalls(const void* replacement) {
  win32::calls = replacement != nullptr ? *static_cast<const win32::ConsoleCalls*>(replacement)
                                        : win32::kSystemCalls;
}

void ConnectHostConsole() {
  using win32::calls;
  const bool has_in = win32::LeadsSomewhere(STD_INPUT_HANDLE);
  const bool has_out = win32::LeadsSomewhere(STD_OUTPUT_HANDLE);
  const bool has_err = win32::LeadsSomewhere(STD_ERROR_HANDLE);
  if (calls.console_window() == nullptr && !calls.attach_console(ATTACH_PARENT_PROCESS)) return;
  if (!has_out) calls.reopen("CONOUT$", "w", stdout);
  if (!has_err) calls.reopen("CONOUT$", "w", stderr);
  if (!has_in) calls.reopen("CONIN$", "r", stdin);
  const ::UINT code_page = calls.output_code_page();
  if (code_page == 0 || code_page == CP_UTF8 || !calls.set_output_code_page(CP_UTF8)) return;
  // Registered once, however often the console is connected.
  static const bool registered = std::atexit(win32::GiveBackAtExit) == 0;
  (void)registered;
  win32::console_code_page = code_page;
}

}  // namespace plat
