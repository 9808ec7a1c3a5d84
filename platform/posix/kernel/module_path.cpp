// The program's own file on Linux: the link /proc/self/exe.
#include "platform/posix/kernel/module_path.h"

#include <unistd.h>

namespace plat {

std::string HostModulePath() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace plat
