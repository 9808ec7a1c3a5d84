// The POSIX host's clock for GetTickCount: CLOCK_MONOTONIC in milliseconds,
// wrapping at 2^32 as the platform's counter does.
#include <time.h>

#include <cstdint>

#include "platform/posix/host_defaults.h"

namespace plat::posix {

DWORD MonotonicTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

}  // namespace plat::posix
