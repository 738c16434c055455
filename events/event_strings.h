// The texts of the event string resources, until the string table of the
// resources takes them over.
//
//   char source[64];
//   LoadEventString(kIdsEventSource, source, sizeof source);   // "Licensing"
#ifndef TARVELLE_EVENTS_EVENT_STRINGS_H_
#define TARVELLE_EVENTS_EVENT_STRINGS_H_

#include <tarvelle/types.h>

namespace tarvelle::runtime {

inline constexpr UINT kIdsUsageUnderflow = 2003;   // "%s:Usage underflow"
inline constexpr UINT kIdsAppStarted = 2008;       // "%s:Application started"
inline constexpr UINT kIdsAppClosed = 2009;        // "%s:Application closed"
inline constexpr UINT kIdsEventSource = 3000;      // "Licensing"
inline constexpr UINT kIdsCategoryUsage = 3001;    // "Usage"
inline constexpr UINT kIdsCategoryExecution = 3004;  // "Execution"

// Copies the text of string resource id into buf as the system's string
// loader does: at most size - 1 characters and a terminating zero. Returns
// the number of characters copied; 0, with buf emptied when size > 0, for an
// unknown id.
int LoadEventString(UINT id, char* buf, int size);

}  // namespace tarvelle::runtime

#endif  // TARVELLE_EVENTS_EVENT_STRINGS_H_
