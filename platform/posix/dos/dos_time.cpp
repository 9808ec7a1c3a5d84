// DOS packed dates and times, read as local time as DOS keeps them.
// Date: bits 9-15 year - 1980, 5-8 month, 0-4 day.  Time: bits 11-15 hour,
// 5-10 minute, 0-4 seconds / 2.
#include <algorithm>
#include <ctime>

#include "platform/dos_model/dos_services.h"

namespace plat::dos {

namespace {

constexpr int kDosEpochYear = 1980;
constexpr int kDosLastYear = kDosEpochYear + 127;

}  // namespace

// mktime for local fields, without it: mktime reloads the zone file on every
// call while TZ is unset, which costs several system calls per extracted file;
// localtime_r loads it once.  The local offset is either the one in force a day
// before or a day after (zones change it at most once a day); a candidate that
// reads back as the same local time is the answer, the earlier of two when the
// clock was set back, as mktime gives.  A time the clock skips goes to mktime.
static bool OffsetAt(time_t when, long& offset) {
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

static time_t LocalToTime(struct tm fields) {
  constexpr time_t kDay = 24 * 60 * 60;
  const time_t as_utc = timegm(&fields);
  time_t best = 0;
  bool found = false;
  for (time_t probe : {as_utc - kDay, as_utc + kDay}) {
    long offset, back;
    if (!OffsetAt(probe, offset)) continue;
    time_t candidate = as_utc - offset;
    if (!OffsetAt(candidate, back) || candidate + back != as_utc) continue;
    if (!found || candidate < best) best = candidate;
    found = true;
  }
  return found ? best : mktime(&fields);
}

time_t TimeFromDos(WORD date, WORD time) {
  // Fields outside their ranges (a zero month or day, 31 hours) are brought
  // to the nearest valid value rather than rolled into the next unit.
  struct tm fields = {};
  fields.tm_year = kDosEpochYear + (date >> 9) - 1900;
  fields.tm_mon = std::clamp((date >> 5) & 0x0F, 1, 12) - 1;
  fields.tm_mday = std::clamp(date & 0x1F, 1, 31);
  fields.tm_hour = std::min(time >> 11, 23);
  fields.tm_min = std::min((time >> 5) & 0x3F, 59);
  fields.tm_sec = std::min((time & 0x1F) * 2, 59);
  fields.tm_isdst = -1;
  return LocalToTime(fields);
}

void DosFromTime(time_t when, WORD& date, WORD& time) {
  struct tm fields;
  if (localtime_r(&when, &fields) == nullptr || fields.tm_year + 1900 < kDosEpochYear) {
    date = (1 << 5) | 1;  // 1980-01-01, the earliest DOS date
    time = 0;
    return;
  }
  if (fields.tm_year + 1900 > kDosLastYear) {
    date = static_cast<WORD>((127 << 9) | (12 << 5) | 31);
    time = static_cast<WORD>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<WORD>(((fields.tm_year + 1900 - kDosEpochYear) << 9) |
                           ((fields.tm_mon + 1) << 5) | fields.tm_mday);
  time = static_cast<WORD>((fields.tm_hour << 11) | (fields.tm_min << 5) | (fields.tm_sec / 2));
}

}  // namespace plat::dos
