// The Windows host's table of replaceable services.
#include "platform/host_services.h"

#include "platform/kernel/host_table.h"
#include "platform/win32/host_defaults.h"

namespace plat {
namespace {

// Binds each replaceable service to the function that serves it on Windows, some from this host
// and others shared defaults. Callers reach them through the table, as OpenHostLibrary does with
// open_library. The initializers must keep the order in which HostServices declares its fields.
constexpr HostServices kWin32Services = {
    .dos_call = HostDosCall,
    .tick_count = win32::MonotonicTickCount,
    .allocation_allowed = AlwaysAllowed,
    .timer_allowed = AlwaysAllowed,
    .later_file_call_allowed = AlwaysAllowed,
    .open_library = win32::OpenSharedLibrary,
    .open_display = win32::OpenHostDisplay,
    .display_known = win32::HostDisplayNamed,
    .version = TaskVersion,
    .module_file_name = win32::OwnModulePath,
    .library_found = BuiltinLibraryFound,
    .export_found = AlwaysFound,
    .library_called = Unobserved,
    .task_start_allowed = TaskStartsAlways,
    .stack_size = TaskStackSize,
};

}  // namespace

// The table is constant and lives as long as the program, so the reference stays valid.
const HostServices& DefaultHostServices() {
  return kWin32Services;
}

}  // namespace plat
