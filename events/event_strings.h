// The texts of the event string resources, from the named strings of
// resources/strings.txt (the events sit below the resource parser).
//
//   char source[64];
//   LoadEventString(resources::kEventSource, source, sizeof source);   // "Licensing"
#ifndef TARVELLE_EVENTS_EVENT_STRINGS_H_
#define TARVELLE_EVENTS_EVENT_STRINGS_H_

#include <tarvelle/types.h>

#include "resources/resource_ids.h"

namespace tarvelle::runtime {

// Copies the text of string resource id into buf as the system's string
// loader does: at most size - 1 characters and a terminating zero. Returns
// the number of characters copied; 0, with buf emptied when size > 0, for an
// unknown id.
int LoadEventString(UINT id, char* buf, int size);

}  // namespace tarvelle::runtime

#endif  // TARVELLE_EVENTS_EVENT_STRINGS_H_
