#include "events/event_strings.h"

#include <cstring>

namespace tarvelle::runtime {
namespace {

struct StringResource {
  UINT id;
  const char* text;
};

constexpr StringResource kStrings[] = {
    {kIdsUsageUnderflow, "%s:Usage underflow"},
    {kIdsAppStarted, "%s:Application started"},
    {kIdsAppClosed, "%s:Application closed"},
    {kIdsEventSource, "Licensing"},
    {kIdsCategoryUsage, "Usage"},
    {kIdsCategoryExecution, "Execution"},
};

}  // namespace

int LoadEventString(UINT id, char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  buf[0] = '\0';
  for (const StringResource& s : kStrings) {
    if (s.id != id) continue;
    size_t n = std::strlen(s.text);
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(buf, s.text, n);
    buf[n] = '\0';
    return static_cast<int>(n);
  }
  return 0;
}

}  // namespace tarvelle::runtime
