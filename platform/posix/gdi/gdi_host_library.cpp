// Run-time loading of host libraries through the host services (dlopen here).
#include "platform/own_windows/gdi/gdi_host_library.h"

#include <dlfcn.h>

#include "platform/host_services.h"
#include "platform/posix/host_defaults.h"

namespace plat {

namespace posix {

void* OpenSharedLibrary(const char* soname) {
  return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace posix

void* OpenHostLibrary(const char* soname) {
  return Host().open_library(soname);
}

void* HostSymbol(void* library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace plat
