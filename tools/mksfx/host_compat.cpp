// The folder of the tool's own file, where its default stub is looked for.
#include "host_compat.h"

#ifndef _WIN32
#include <unistd.h>

#include <climits>
#endif

namespace mksfx {

std::string OwnFolder() {
#ifdef _WIN32
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return ".";
  std::string path(self, n);
  size_t slash = path.find_last_of("\\/");
#else
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string path(self, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace mksfx
