// GetTickCount: milliseconds from CLOCK_MONOTONIC, wrapping at 2^32 as the
// platform's counter does.  Two test-only settings change the clock of a whole
// stub process, so that the waits of the Setup run can be tested from outside
// without waiting for them:
//   SFX_TEST_CLOCK_SPEED=N   the clock runs N times as fast (N from 1 to 1000)
//   SFX_TEST_CLOCK_START=T   the clock reads T (decimal) when first asked, so a
//                            test can start it just before the 2^32 wrap
// Unit tests replace the clock altogether with SetTickCountForTest.
#include <time.h>

#include <cstdlib>

#include "platform/process.h"

namespace plat {
namespace {

DWORD (*test_clock)() = nullptr;

uint64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

struct ClockSettings {
  bool scaled = false;
  uint64_t speed = 1;
  uint64_t start = 0;
  uint64_t origin = 0;  // the real milliseconds at the first reading
};

ClockSettings ReadSettings() {
  ClockSettings settings;
  const char* speed = std::getenv("SFX_TEST_CLOCK_SPEED");
  const char* start = std::getenv("SFX_TEST_CLOCK_START");
  if (speed && *speed) {
    long value = std::strtol(speed, nullptr, 10);
    if (value >= 1 && value <= 1000) settings.speed = static_cast<uint64_t>(value);
    settings.scaled = true;
  }
  if (start && *start) {
    settings.start = std::strtoull(start, nullptr, 10);
    settings.scaled = true;
  }
  settings.origin = MonotonicMilliseconds();
  return settings;
}

}  // namespace

DWORD GetTickCount() {
  if (test_clock) return test_clock();
  static const ClockSettings settings = ReadSettings();
  uint64_t now = MonotonicMilliseconds();
  if (!settings.scaled) return static_cast<DWORD>(now);
  return static_cast<DWORD>(settings.start + (now - settings.origin) * settings.speed);
}

void SetTickCountForTest(DWORD (*clock)()) {
  test_clock = clock;
}

}  // namespace plat
