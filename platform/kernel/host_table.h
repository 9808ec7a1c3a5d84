// Internal to the platform: the services that both hosts' tables of
// platform/host_services.h name alike.  Each host fills its own table (its
// host_services.cpp) with these and with its own services.
#pragma once

#include "platform/types.h"

namespace plat {

// A real task is refused nothing it asks of these services, and its calls
// into the 3-D controls library are not watched (host_table.cpp).
bool AlwaysAllowed();
bool AlwaysFound(const char* name);
void Unobserved(const char* entry, HINSTANCE instance);
bool TaskStartsAlways(bool init_task);

// The module facts of a real task (module.cpp): version 3.10 on DOS 5.0, the
// built-in "CTL3DV2.DLL" (and no "CTL3D.DLL"), and the stack size the program
// was built with.
DWORD TaskVersion();
bool BuiltinLibraryFound(const char* name);
WORD TaskStackSize();

}  // namespace plat
