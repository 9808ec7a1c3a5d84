// Run-time loading of host libraries, with the test-only switch that hides them.
#include "platform/posix/gdi/gdi_host_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {
namespace {

bool LibrariesHiddenForTest() {
  const char* v = std::getenv("SFX_TEST_NO_DISPLAY_LIBS");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

void* OpenHostLibrary(const char* soname) {
  // The hidden form still goes through dlopen, so the failure path is the one a
  // machine without the library takes.
  std::string name = LibrariesHiddenForTest() ? std::string("sfx-missing-") + soname : soname;
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* HostSymbol(void* library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace plat
