// The POSIX host's table of replaceable services, and the table in use.
#include "platform/host_services.h"

#include "platform/posix/host_defaults.h"

namespace plat {
namespace {

bool Always() {
  return true;
}

bool AlwaysFound(const char*) {
  return true;
}

void Unobserved(const char*, HINSTANCE) {}

bool TaskStartsAlways(bool) {
  return true;
}

constexpr HostServices kPosixServices = {
    .dos_call = HostDosCall,
    .tick_count = posix::MonotonicTickCount,
    .allocation_allowed = Always,
    .timer_allowed = Always,
    .open_library = posix::OpenSharedLibrary,
    .open_display = posix::OpenHostDisplay,
    .display_known = posix::HostDisplayNamed,
    .version = posix::TaskVersion,
    .module_file_name = posix::OwnModulePath,
    .library_found = posix::BuiltinLibraryFound,
    .export_found = AlwaysFound,
    .library_called = Unobserved,
    .task_start_allowed = TaskStartsAlways,
    .stack_size = posix::TaskStackSize,
};

HostServices current = kPosixServices;

}  // namespace

const HostServices& Host() {
  return current;
}

const HostServices& DefaultHostServices() {
  return kPosixServices;
}

void SetHostServices(const HostServices* services) {
  // Copies the whole table, so the caller's need not outlive the call; null restores the defaults.
  current = services != nullptr ? *services : kPosixServices;
}

}  // namespace plat
