// The console the task was started from, as the host connects it before
// anything is printed.
#pragma once

namespace plat {

// Each host's own (its kernel/host_console.cpp).  POSIX: nothing to do, a
// program's standard streams are its terminal's.  Windows: a program with
// windows has no standard streams when started from cmd.exe or PowerShell,
// so it takes its parent's console for those that lead nowhere (its help,
// listing, check and batch messages then print there), and prints UTF-8 to
// it; double-clicked, it has no parent console and none is made.
void ConnectHostConsole();

}  // namespace plat
