// The clock and local time, with the C run time's semantics.
//
//   LocalTime lt;
//   clock->ToLocal(clock->Now(), &lt);
//   lt.hour = lt.minute = lt.second = 0; lt.day += 1; lt.is_dst = -1;
//   int32_t next_midnight = clock->FromLocal(&lt);
#ifndef TARVELLE_PLATFORM_CLOCK_H_
#define TARVELLE_PLATFORM_CLOCK_H_

#include <cstdint>

namespace tarvelle::platform {

// Broken-down local time, with the fields and ranges of the C library's tm.
struct LocalTime {
  int year = 70;    // years since 1900
  int month = 0;    // 0 to 11
  int day = 1;      // day of the month, 1 to 31
  int hour = 0;     // 0 to 23
  int minute = 0;   // 0 to 59
  int second = 0;   // 0 to 60
  int weekday = 0;  // days since Sunday, 0 to 6
  int yearday = 0;  // days since 1 January, 0 to 365
  int is_dst = -1;  // > 0 daylight saving time, 0 not, < 0 unknown
};

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  // The host's clock under its TZ; never destroyed.
  static Clock* Host();

  // Seconds since 1970 (time()), as a signed 32-bit count.
  virtual int32_t Now() = 0;
  // Converts t to local time (localtime()). Returns false when t cannot be
  // represented; *out is then unspecified.
  virtual bool ToLocal(int32_t t, LocalTime* out) = 0;
  // Converts local time to seconds (mktime()): fields out of range are
  // normalised in *lt, weekday and yearday are filled in, is_dst < 0 asks the
  // time zone. Returns -1 when the result does not fit in 32 bits.
  virtual int32_t FromLocal(LocalTime* lt) = 0;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_CLOCK_H_
