// The fields of a usage report's JSON that a report from ClickHouse carries:
// all but the last uses (per name last_use, last_use_before and never), and
// no other_names (the names the collection saw without a meter), which the
// export does not write. Seats, their use, unused_days and the kinds are
// carried. Without now either, so that reports read one after the other
// compare.
#ifndef TARVELLE_TESTS_SUPPORT_CLICKHOUSE_REPORT_FIELDS_H_
#define TARVELLE_TESTS_SUPPORT_CLICKHOUSE_REPORT_FIELDS_H_

#include <nlohmann/json.hpp>

namespace tarvelle::testing {

inline nlohmann::json ClickHouseFields(nlohmann::json report) {
  report.erase("now");
  for (nlohmann::json& p : report["products"]) {
    p["other_names"] = nlohmann::json::array();
    for (nlohmann::json& n : p["names"]) {
      for (const char* field : {"last_use", "last_use_before", "never"}) n.erase(field);
    }
  }
  return report;
}

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_CLICKHOUSE_REPORT_FIELDS_H_
