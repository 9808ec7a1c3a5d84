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
// else the terminal (display/display_host.cpp).
std::unique_ptr<Display> OpenHostDisplay(const char* wanted);
bool HostDisplayNamed(const char* wanted);
// The program's file, from /proc (kernel/module_path.cpp).
std::string OwnModulePath();

}  // namespace plat::posix
