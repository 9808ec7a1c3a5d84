// The POSIX host's table of replaceable services.
#include "platform/host_services.h"

#include "platform/kernel/host_table.h"
#include "platform/posix/host_defaults.h"

namespace plat {
namespace {

constexpr HostServices kPosixServices = {
    .dos_call = HostDosCall,
    .tick_count = posix::MonotonicTickCount,
    .allocation_allowed = AlwaysAllowed,
    .timer_allowed = AlwaysAllowed,
    .later_file_call_allowed = AlwaysAllowed,
    .open_library = posix::OpenSharedLibrary,
    .open_display = posix::OpenHostDisplay,
    .display_known = posix::HostDisplayNamed,
    .version = TaskVersion,
    .module_file_name = posix::OwnModulePath,
    .library_found = BuiltinLibraryFound,
    .export_found = AlwaysFound,
    .library_called = Unobserved,
    .task_start_allowed = TaskStartsAlways,
    .stack_size = TaskStackSize,
};

}  // namespace

const HostServices& DefaultHostServices() {
  return kPosixServices;
}

}  // namespace plat
