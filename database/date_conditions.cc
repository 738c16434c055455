#include "database/date_conditions.h"

#include <algorithm>

namespace tarvelle::database {
namespace {

// The last second of the day that starts at midnight, kept within 32 bits.
int32_t EndOfDay(int32_t midnight) {
  int64_t end = static_cast<int64_t>(midnight) + kLastSecondOfDay;
  return static_cast<int32_t>(std::min<int64_t>(end, kNoUpperBound));
}

}  // namespace

const char* const kDateConditionTexts[kDateConditionCount] = {
    "is newer than", "is newer than or equal to",
    "is older than", "is older than or equal to",
    "is equal to",   "is between",
    "is ignored",
};

DateWindow WindowForCondition(int condition, int32_t d1, int32_t d2) {
  switch (condition) {
    case kNewerThan:
      return {EndOfDay(d1), kNoUpperBound};
    case kNewerOrEqual:
      return {d1, kNoUpperBound};
    case kOlderThan:
      return {kNoLowerBound, d1};
    case kOlderOrEqual:
      return {kNoLowerBound, EndOfDay(d1)};
    case kEqualTo:
      return {d1, EndOfDay(d1)};
    case kBetween:
      return {d1, EndOfDay(d2)};
    default:
      return {kNoLowerBound, kNoUpperBound};
  }
}

int ConditionForWindow(DateWindow* window) {
  if (window->from < 0 || window->to < 0) {
    *window = DateWindow{};
    return kIgnored;
  }
  if (window->from != kNoLowerBound) {
    if (window->to == kNoUpperBound) return window->from % 2 != 0 ? kNewerThan : kNewerOrEqual;
    int64_t span = static_cast<int64_t>(window->to) - window->from;
    return span > kLastSecondOfDay ? kBetween : kEqualTo;
  }
  if (window->to == kNoUpperBound) return kIgnored;
  return window->to % 2 != 0 ? kOlderOrEqual : kOlderThan;
}

}  // namespace tarvelle::database
