// GetTickCount: milliseconds from the host services' clock (each host's
// monotonic clock), wrapping at 2^32 as the platform's counter does.
#include "platform/host_services.h"
#include "platform/process.h"

namespace plat {

DWORD GetTickCount() {
  return Host().tick_count();
}

}  // namespace plat
