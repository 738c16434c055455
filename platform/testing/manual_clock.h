// A clock that a test sets by hand.
#ifndef TARVELLE_PLATFORM_TESTING_MANUAL_CLOCK_H_
#define TARVELLE_PLATFORM_TESTING_MANUAL_CLOCK_H_

#include <cstdint>

#include "platform/clock.h"

namespace tarvelle::platform {

// A clock for tests: the time is set by the test and local time is UTC plus a
// fixed offset, without daylight saving time.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int32_t now = 0, int32_t utc_offset_seconds = 0)
      : now_(now), offset_(utc_offset_seconds) {}
  int32_t Now() override { return now_; }
  bool ToLocal(int32_t t, LocalTime* out) override;
  int32_t FromLocal(LocalTime* lt) override;

  void Set(int32_t now) { now_ = now; }
  void Advance(int32_t seconds) { now_ += seconds; }

 private:
  int32_t now_;
  int32_t offset_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_TESTING_MANUAL_CLOCK_H_
