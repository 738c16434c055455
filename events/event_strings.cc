#include "events/event_strings.h"

#include <cstring>

namespace tarvelle::runtime {

int LoadEventString(UINT id, char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  buf[0] = '\0';
  const char* text = resources::NamedStringText(id);
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace tarvelle::runtime
