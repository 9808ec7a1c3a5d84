// DOS packed dates and times over Win32's own conversions, read as local time
// as DOS keeps them.
#include <algorithm>

#include "platform/win32/dos/dos_win32.h"

namespace plat::dos {

namespace {

// A FILETIME counts units of 100 nanoseconds.
constexpr uint64_t kTicksPerSecond = 10000000ULL;
// 369 years with 89 leap days are 134,774 days of 86,400 seconds.
constexpr uint64_t kEpochTicks = 11644473600ULL * kTicksPerSecond;  // 1601 to 1970

uint64_t Ticks(const FILETIME& when) {
  return (static_cast<uint64_t>(when.dwHighDateTime) << 32) | when.dwLowDateTime;
}

FILETIME FromTicks(uint64_t ticks) {
  return {static_cast<::DWORD>(ticks), static_cast<::DWORD>(ticks >> 32)};
}

}  // namespace

FILETIME FileTimeFromDos(WORD date, WORD time) {
  // Fields outside their ranges are brought to the nearest valid value.
  SYSTEMTIME fields = {};
  // The date holds years since 1980 in its top 7 bits, then 4 bits of month and 5 of day: 0x5821
  // is 44, 1, 1, or 2024-01-01.
  fields.wYear = static_cast<WORD>(1980 + (date >> 9));
  fields.wMonth = static_cast<WORD>(std::clamp((date >> 5) & 0x0F, 1, 12));
  fields.wDay = static_cast<WORD>(std::clamp(date & 0x1F, 1, 31));
  fields.wHour = static_cast<WORD>(std::min(time >> 11, 23));
  fields.wMinute = static_cast<WORD>(std::min((time >> 5) & 0x3F, 59));
  // Seconds are stored in steps of two, so the field's largest value, 31, would give 62.
  fields.wSecond = static_cast<WORD>(std::min((time & 0x1F) * 2, 59));
  // The loop below lowers a day the month lacks: 31 February 2023 fails until the day is 28, which
  // exists in every month.
  FILETIME local{}, utc{};
  while (!SystemTimeToFileTime(&fields, &local) && fields.wDay > 28) --fields.wDay;
  // Local to universal with the rules in force at that date.
  SYSTEMTIME universal;
  if (TzSpecificLocalTimeToSystemTime(nullptr, &fields, &universal) &&
      SystemTimeToFileTime(&universal, &utc)) {
    return utc;
  }
  // Fallback that uses the offset in force now, not the one at that date.
  LocalFileTimeToFileTime(&local, &utc);
  return utc;
}

void DosFromFileTime(const FILETIME& when, WORD& date, WORD& time) {
  SYSTEMTIME universal, local;
  if (!FileTimeToSystemTime(&when, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) || local.wYear < 1980) {
    date = (1 << 5) | 1;  // 1980-01-01, the earliest DOS date
    time = 0;
    return;
  }
  // Seven bits of year end at 2107; later times become that year's last moment, 23:59:58.
  if (local.wYear > 1980 + 127) {
    date = static_cast<WORD>((127 << 9) | (12 << 5) | 31);
    time = static_cast<WORD>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<WORD>(((local.wYear - 1980) << 9) | (local.wMonth << 5) | local.wDay);
  // Halving drops an odd second: 59 is stored as 29 and reads back as 58.
  time = static_cast<WORD>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
}

time_t TimeFromDos(WORD date, WORD time) {
  uint64_t ticks = Ticks(FileTimeFromDos(date, time));
  return static_cast<time_t>((static_cast<int64_t>(ticks) - static_cast<int64_t>(kEpochTicks)) /
                             static_cast<int64_t>(kTicksPerSecond));
}

void DosFromTime(time_t when, WORD& date, WORD& time) {
  int64_t ticks = static_cast<int64_t>(when) * static_cast<int64_t>(kTicksPerSecond) +
                  static_cast<int64_t>(kEpochTicks);
  // Times before 1601 would be negative ticks; they are raised to 0, which DosFromFileTime then
  // turns into 1980-01-01.
  DosFromFileTime(FromTicks(ticks < 0 ? 0 : static_cast<uint64_t>(ticks)), date, time);
}

}  // namespace plat::dos
