// DOS dates and times read as local time: the platform's own conversion must
// agree with mktime for every existing local time, in zones with and without
// daylight saving time, across the changes of the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/dos_model/dos_services.h"

namespace {

plat::WORD DosDate(int year, int month, int day) {
  return static_cast<plat::WORD>(((year - 1980) << 9) | (month << 5) | day);
}
plat::WORD DosTime(int hour, int minute, int second) {
  return static_cast<plat::WORD>((hour << 11) | (minute << 5) | (second / 2));
}

time_t ByMktime(int year, int month, int day, int hour, int minute, int second) {
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return mktime(&fields);
}

class DosTimeZones : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_P(DosTimeZones, AgreesWithMktimeAcrossTheYear) {
  // Every day of two years at hours around the usual change times, and the
  // extremes of the DOS range.
  for (int year : {1980, 2021, 2107}) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 28; ++day) {
        for (int hour : {0, 1, 4, 12, 23}) {
          time_t expected = ByMktime(year, month, day, hour, 30, 58);
          EXPECT_EQ(plat::dos::TimeFromDos(DosDate(year, month, day), DosTime(hour, 30, 58)),
                    expected)
              << GetParam() << " " << year << "-" << month << "-" << day << " " << hour;
        }
      }
    }
  }
}

TEST_P(DosTimeZones, AgreesWithMktimeOnTheDaysTheClockChanges) {
  struct Day {
    int year, month, day;
  };
  for (Day d : {Day{2024, 3, 31}, Day{2024, 10, 27}, Day{2024, 3, 10}, Day{2024, 11, 3}}) {
    for (int hour = 0; hour < 24; ++hour) {
      for (int minute : {0, 59}) {
        struct tm probe = {};
        probe.tm_year = d.year - 1900;
        probe.tm_mon = d.month - 1;
        probe.tm_mday = d.day;
        probe.tm_hour = hour;
        probe.tm_min = minute;
        probe.tm_isdst = -1;
        time_t expected = mktime(&probe);
        // A time the clock skips has no answer both must give; every other must agree.
        if (probe.tm_hour != hour || probe.tm_min != minute) continue;
        EXPECT_EQ(plat::dos::TimeFromDos(DosDate(d.year, d.month, d.day), DosTime(hour, minute, 0)),
                  expected)
            << GetParam() << " " << d.month << "-" << d.day << " " << hour << ":" << minute;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, DosTimeZones,
                         ::testing::Values("UTC0", "Europe/Berlin", "America/New_York",
                                           "Australia/Lord_Howe", "Asia/Kolkata"));

}  // namespace
