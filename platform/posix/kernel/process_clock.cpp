// GetTickCount: milliseconds from the host services' clock, by default
// CLOCK_MONOTONIC, wrapping at 2^32 as the platform's counter does.
#include <time.h>

#include "platform/host_services.h"
#include "platform/posix/host_defaults.h"
#include "platform/process.h"

namespace plat {

namespace posix {

DWORD MonotonicTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

}  // namespace posix

DWORD GetTickCount() {
  return Host().tick_count();
}

}  // namespace plat
