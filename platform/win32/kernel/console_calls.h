// Internal to the Windows host: the system calls through which start-up
// takes the parent's console and a setup program's start decides whether it
// gets a console of its own, reached through a table so that a test can
// stand in for a console that Wine never hands a program with windows.
#pragma once

#include <cstdio>

#include "platform/win32/win32_api.h"

namespace plat::win32 {

struct ConsoleCalls {
  decltype(&::GetConsoleWindow) console_window;
  decltype(&::AttachConsole) attach_console;
  decltype(&::GetStdHandle) std_handle;
  decltype(&::GetFileType) file_type;
  // Opens `stream` anew on a console device ("CONOUT$", "CONIN$"), as
  // freopen does; false when it cannot.
  bool (*reopen)(const char* device, const char* mode, std::FILE* stream);
  decltype(&::GetConsoleOutputCP) output_code_page;
  decltype(&::SetConsoleOutputCP) set_output_code_page;
};

// The calls in use; a test replaces them through the platform's one
// test-control entry (kConsoleCalls, with a ConsoleCalls).
const ConsoleCalls& Console();

// Gives the console back the output code page it had before
// ConnectHostConsole; run at the program's exit.
void GiveBackConsoleCodePage();

}  // namespace plat::win32
