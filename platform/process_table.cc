#include "platform/process_table.h"

#include <algorithm>
#include <utility>

namespace tarvelle::platform {
bool ParseProcessStat(std::string_view text, std::string* command, uint64_t* start_ticks) {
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
    if (field == 19) {
      // Digits only, at most 19 of them, which 64 bits hold.
      std::string_view token = rest.substr(0, end);
      if (token.empty() || token.size() > 19) return false;
      uint64_t v = 0;
      for (char c : token) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
      }
      *start_ticks = v;
      return true;
    }
    rest.remove_prefix(end);
  }
}

}  // namespace tarvelle::platform
