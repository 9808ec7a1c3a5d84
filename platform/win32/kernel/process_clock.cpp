// The Windows host's clock for GetTickCount: the performance counter in
// milliseconds, wrapping at 2^32 as the platform's counter does.
#include <cstdint>

#include "platform/win32/host_defaults.h"
#include "platform/win32/win32_api.h"

namespace plat::win32 {

DWORD MonotonicTickCount() {
  static const int64_t frequency = [] {
    ::LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  ::LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  int64_t ticks = now.QuadPart;
  uint64_t ms = static_cast<uint64_t>(ticks / frequency) * 1000u +
                static_cast<uint64_t>(ticks % frequency) * 1000u / static_cast<uint64_t>(frequency);
  return static_cast<DWORD>(ms);
}

}  // namespace plat::win32
