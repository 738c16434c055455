#include "platform/text.h"

namespace tarvelle::platform {

char* Text::Upper(char* s) const {
  for (char* p = s; *p != '\0';) {
    char* next = const_cast<char*>(Next(p));
    if (next == p + 1) *p = ToUpper(*p);
    p = next;
  }
  return s;
}

char* Text::Lower(char* s) const {
  for (char* p = s; *p != '\0';) {
    char* next = const_cast<char*>(Next(p));
    if (next == p + 1) *p = ToLower(*p);
    p = next;
  }
  return s;
}

const char* Text::Next(const char* p) const {
  if (*p == '\0') return p;
  // A lead byte before the terminator stands alone.
  if (IsLeadByte(*p) && p[1] != '\0') return p + 2;
  return p + 1;
}

}  // namespace tarvelle::platform
