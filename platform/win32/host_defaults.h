// Internal to the Windows host: its own services, which host_services.cpp puts
// in the table of platform/host_services.h.  Each lives beside the service
// group that uses it.
#pragma once

#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/types.h"

namespace plat::win32 {

// The performance counter in milliseconds (kernel/process_clock.cpp).
DWORD MonotonicTickCount();
// LoadLibraryEx from the system folder only (gdi/gdi_host_library.cpp).
void* OpenSharedLibrary(const char* soname);
// Unnamed, the desktop when the window station has one; no display is named
// on this host (display/display_desktop.cpp).
std::unique_ptr<Display> OpenHostDisplay(const char* wanted);
bool HostDisplayNamed(const char* wanted);
// The program's file in the ANSI code page (kernel/module_path.cpp).
std::string OwnModulePath();

}  // namespace plat::win32
