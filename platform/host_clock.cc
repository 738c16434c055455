// The host's clock: time(), localtime_r() and mktime() under the process's TZ,
// narrowed to the signed 32-bit times of the system.
#include <cstdint>
#include <ctime>
#include <limits>

#include "platform/clock.h"

namespace tarvelle::platform {
namespace {

bool Fits32(long long v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

void FromTm(const std::tm& tm, LocalTime* out) {
  out->year = tm.tm_year;
  out->month = tm.tm_mon;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  out->weekday = tm.tm_wday;
  out->yearday = tm.tm_yday;
  out->is_dst = tm.tm_isdst;
}

class HostClock : public Clock {
 public:
  int32_t Now() override {
    std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1) || !Fits32(now)) return -1;
    return static_cast<int32_t>(now);
  }

  bool ToLocal(int32_t t, LocalTime* out) override {
    std::time_t tt = t;
    std::tm tm{};
    if (localtime_r(&tt, &tm) == nullptr) return false;
    FromTm(tm, out);
    return true;
  }

  int32_t FromLocal(LocalTime* lt) override {
    std::tm tm{};
    tm.tm_year = lt->year;
    tm.tm_mon = lt->month;
    tm.tm_mday = lt->day;
    tm.tm_hour = lt->hour;
    tm.tm_min = lt->minute;
    tm.tm_sec = lt->second;
    tm.tm_isdst = lt->is_dst;
    // mktime() gives -1 both for an error and for the second before 1970;
    // tm_wday is left alone only on an error.
    tm.tm_wday = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return -1;
    if (!Fits32(t)) return -1;
    FromTm(tm, lt);
    return static_cast<int32_t>(t);
  }
};

}  // namespace

Clock* Clock::Host() {
  static HostClock* host = new HostClock;
  return host;
}

}  // namespace tarvelle::platform
