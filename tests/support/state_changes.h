// The page's reading of an event's reply that brings what changed
// (console/state_json.h, AppendStateChanges), as console/page/app.js does
// it: the whole state from the changes and the state they are based on.
#ifndef TARVELLE_TESTS_SUPPORT_STATE_CHANGES_H_
#define TARVELLE_TESTS_SUPPORT_STATE_CHANGES_H_

#include <cstddef>

#include <nlohmann/json.hpp>

namespace tarvelle::testing {

inline nlohmann::json WithStateChanges(nlohmann::json changes, const nlohmann::json& base) {
  for (nlohmann::json& w : changes["windows"]) {
    if (w.is_number()) {
      w = base["windows"].at(w.get<size_t>());
      continue;
    }
    if (!w.contains("same_as")) continue;
    const nlohmann::json& was = base["windows"].at(w["same_as"].get<size_t>());
    w.erase("same_as");
    for (nlohmann::json& c : w["controls"]) {
      if (c.is_number()) c = was["controls"].at(c.get<size_t>());
    }
  }
  return changes;
}

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_STATE_CHANGES_H_
