// Internal to the POSIX host: its own services, which host_services.cpp puts
// in the table of platform/host_services.h.  Each lives beside the service
// group that uses it.
#pragma once

#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/types.h"

namespace plat::posix {

// CLOCK_MONOTONIC in milliseconds (kernel/process_clock.cpp).
DWORD MonotonicTickCount();
// dlopen (gdi/gdi_host_library.cpp).
void* OpenSharedLibrary(const char* soname);
// The display SFX_UI names, "x11" or "terminal" (an unknown name is refused
// before a display is opened): unnamed, an X11 display when one can be had,
// else the terminal (display/display_host.cpp; on Windows the desktop,
// win32/display/display_desktop.cpp).  HostDisplayNotHad: what the user is
// told when the display named cannot be had.
std::unique_ptr<Display> OpenHostDisplay(const char* wanted);
bool HostDisplayNamed(const char* wanted);
const char* HostDisplayNotHad(const char* wanted);
// The module facts of a real task (kernel/module.cpp): version 3.10 on DOS
// 5.0, the program's file from /proc, the built-in "CTL3DV2.DLL" (and no
// "CTL3D.DLL"), and the stack size the program was built with.
DWORD TaskVersion();
std::string OwnModulePath();
bool BuiltinLibraryFound(const char* name);
WORD TaskStackSize();

}  // namespace plat::posix
