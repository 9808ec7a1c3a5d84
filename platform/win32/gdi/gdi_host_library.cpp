// Run-time loading of optional libraries on Windows: only from the system
// folder, so a DLL planted beside the package is never the one loaded.  The
// font and image libraries of other hosts are not among Windows' own, so the
// bitmap font and the BMP icon reader serve here.
#include "platform/own_windows/gdi/gdi_host_library.h"

#include <cstring>
#include <string>

#include "platform/host_services.h"
#include "platform/win32/host_defaults.h"
#include "platform/win32/win32_api.h"

namespace plat {

namespace win32 {

void* OpenSharedLibrary(const char* soname) {
  if (soname == nullptr) return nullptr;
  std::wstring name(soname, soname + std::strlen(soname));
  return LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace win32

void* OpenHostLibrary(const char* soname) {
  return Host().open_library(soname);
}

void* HostSymbol(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<::HMODULE>(library), name));
}

}  // namespace plat
