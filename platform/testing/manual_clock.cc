// ManualClock: local time is UTC plus a fixed offset, with no daylight saving
// time, computed by civil-calendar arithmetic without the host.
#include <cstdint>
#include <limits>

#include "platform/testing/manual_clock.h"

namespace tarvelle::platform {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar
// (month 1 to 12).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  int64_t era = FloorDiv(year, 400);
  int64_t year_of_era = year - era * 400;                                          // 0 to 399
  int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // 0 to 365
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The date of a count of days since 1970-01-01.
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  int64_t era = FloorDiv(days, 146097);
  int64_t day_of_era = days - era * 146097;  // 0 to 146096
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t mp = (5 * day_of_year + 2) / 153;  // 0 to 11, from March
  *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = year_of_era + era * 400 + (*month <= 2);
}

}  // namespace

bool ManualClock::ToLocal(int32_t t, LocalTime* out) {
  int64_t local = static_cast<int64_t>(t) + offset_;
  int64_t days = FloorDiv(local, kSecondsPerDay);
  int64_t second_of_day = local - days * kSecondsPerDay;
  int64_t year;
  int month, day;
  CivilFromDays(days, &year, &month, &day);
  out->year = static_cast<int>(year - 1900);
  out->month = month - 1;
  out->day = day;
  out->hour = static_cast<int>(second_of_day / 3600);
  out->minute = static_cast<int>(second_of_day / 60 % 60);
  out->second = static_cast<int>(second_of_day % 60);
  int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  out->weekday = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
  out->yearday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
  out->is_dst = 0;
  return true;
}

int32_t ManualClock::FromLocal(LocalTime* lt) {
  // Out-of-range months carry into the year and every other field into the
  // seconds, as mktime() normalises them.
  int64_t months = static_cast<int64_t>(lt->year) * 12 + lt->month;
  int64_t year = FloorDiv(months, 12) + 1900;
  int month = static_cast<int>(months - FloorDiv(months, 12) * 12);
  int64_t days = DaysFromCivil(year, month + 1, 1) + static_cast<int64_t>(lt->day) - 1;
  int64_t local = days * kSecondsPerDay + static_cast<int64_t>(lt->hour) * 3600 +
                  static_cast<int64_t>(lt->minute) * 60 + lt->second;
  int64_t t = local - offset_;
  if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  ToLocal(static_cast<int32_t>(t), lt);
  return static_cast<int32_t>(t);
}

}  // namespace tarvelle::platform
