// The seven file-date conditions through which the administrator sets a
// product's date window, and the reverse mapping used when a product is
// shown. A window is inclusive; an odd bound marks a strict comparison (the
// last second of a day), an even one an inclusive one (a local midnight).
//
//   DateWindow w = WindowForCondition(kOlderOrEqual, d1, 0);  // 0, d1 + 86399
//   int shown = ConditionForWindow(&w);                        // kOlderOrEqual
#ifndef TARVELLE_DATABASE_DATE_CONDITIONS_H_
#define TARVELLE_DATABASE_DATE_CONDITIONS_H_

#include <cstdint>

namespace tarvelle::database {

// Condition indexes, in the order of the condition list.
enum DateCondition : int {
  kNewerThan = 0,     // "is newer than"
  kNewerOrEqual = 1,  // "is newer than or equal to"
  kOlderThan = 2,     // "is older than"
  kOlderOrEqual = 3,  // "is older than or equal to"
  kEqualTo = 4,       // "is equal to"
  kBetween = 5,       // "is between"
  kIgnored = 6,       // "is ignored"
};
constexpr int kDateConditionCount = 7;

constexpr int32_t kNoLowerBound = 0;           // DateFrom without a lower bound
constexpr int32_t kNoUpperBound = 0x7FFFFFFF;  // DateTo without an upper bound
constexpr int32_t kLastSecondOfDay = 86399;    // midnight + this = the day's last second

// The texts of the condition list, by index.
extern const char* const kDateConditionTexts[kDateConditionCount];

struct DateWindow {
  int32_t from = kNoLowerBound;  // DateFrom
  int32_t to = kNoUpperBound;    // DateTo
};

// The window of condition for the local midnights d1 and d2 of the dates
// entered (d2 is used by kBetween only). A bound past the largest time
// becomes kNoUpperBound; an unknown condition gives the open window.
DateWindow WindowForCondition(int condition, int32_t d1, int32_t d2);

// The condition that shows *window. A window with a negative bound is first
// reset to the open window, in place, and shows as kIgnored.
int ConditionForWindow(DateWindow* window);

}  // namespace tarvelle::database

#endif  // TARVELLE_DATABASE_DATE_CONDITIONS_H_
