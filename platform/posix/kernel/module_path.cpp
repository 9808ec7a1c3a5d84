// The program's own file on Linux: the link /proc/self/exe.  Apart from the
// rest of the module facts (platform/kernel/module.cpp), which are plain C++.
#include <unistd.h>

#include "platform/posix/host_defaults.h"

namespace plat::posix {

std::string OwnModulePath() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace plat::posix
