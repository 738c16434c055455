#include "platform/process_table.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tarvelle::platform {
namespace {

// The decimal number of token, digits only, if it is at most max.
bool ParseField(std::string_view token, uint64_t max, uint64_t* out) {
  // At most 19 digits, which 64 bits hold.
  if (token.empty() || token.size() > 19) return false;
  uint64_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

}  // namespace

bool ParseProcessStat(std::string_view text, std::string* command, uint32_t* flags,
                      uint64_t* start_ticks) {
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return false;
  }
  command->assign(text.substr(open + 1, std::min(close - open - 1, kMaxCommand)));
  std::string_view rest = text.substr(close + 1);
  for (int field = 0;; ++field) {
    const size_t begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) return false;
    rest.remove_prefix(begin);
    const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    if (field == 6) {
      uint64_t v = 0;
      if (!ParseField(rest.substr(0, end), UINT32_MAX, &v)) return false;
      *flags = static_cast<uint32_t>(v);
    }
    if (field == 19) return ParseField(rest.substr(0, end), UINT64_MAX, start_ticks);
    rest.remove_prefix(end);
  }
}

}  // namespace tarvelle::platform
