// The program's own file on Linux: the link /proc/self/exe, or, where /proc is
// not mounted (a container, a chroot), the path the program was started by,
// which the kernel keeps in the auxiliary vector.  Apart from the rest of the
// module facts (platform/kernel/module.cpp), which are plain C++.
#include <limits.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "platform/posix/host_defaults.h"

namespace plat::posix {

namespace {

// The path given to execve, made absolute: relative to the folder the program
// started in, which is still the current one while it starts.
std::string StartedAs() {
  const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (started == nullptr || *started == '\0') return std::string();
  char resolved[PATH_MAX];
  if (realpath(started, resolved) == nullptr) return std::string();
  return resolved;
}

}  // namespace

std::string OwnModulePath() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return StartedAs();
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace plat::posix
