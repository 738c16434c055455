#include "tools/clickhouse_schema.h"

#include <algorithm>
#include <stdexcept>

namespace tarvelle::tools {
namespace {

constexpr const char* kDistributedSuffix = "_all";
// Rows per insert: small enough to hold in memory twice.
constexpr size_t kRowsPerInsert = 200000;

std::string ColumnsText(const std::vector<std::pair<std::string, std::string>>& columns) {
  std::string text;
  for (const auto& [name, type] : columns) text += (text.empty() ? "" : ", ") + name + " " + type;
  return "(" + text + ")";
}

void EnsureTable(ClickHouseClient& client, const ClickHouseTable& table, const std::string& name,
                 const std::string& engine, bool create) {
  std::vector<std::pair<std::string, std::string>> expected;
  for (const ClickHouseColumn& c : table.columns) expected.emplace_back(c.name, c.type);
  auto present = [&] {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const auto& row :
         client.Select("SELECT name, type FROM system.columns WHERE database = " +
                           SqlQuote(client.target().database) + " AND table = " + SqlQuote(name),
                       name)) {
      if (row.size() == 2) columns.emplace_back(row[0], row[1]);
    }
    return columns;
  };
  std::vector<std::pair<std::string, std::string>> columns = present();
  if (columns.empty()) {
    if (!create) return;  // the read names it
    client.Query("CREATE DATABASE IF NOT EXISTS " + client.target().database, name);
    client.Query("CREATE TABLE IF NOT EXISTS " + client.Qualified(name) + " " +
                     ColumnsText(expected) + " ENGINE = " + engine,
                 name);
    columns = present();
  }
  if (columns != expected) {
    throw ClickHouseError("ClickHouse at " + client.target().url + ", table " +
                          client.Qualified(name) + ": has the columns " + ColumnsText(columns) +
                          " where " + ColumnsText(expected) + " is expected");
  }
}

}  // namespace

std::string ClickHouseTable::ColumnList() const {
  std::string list;
  for (const ClickHouseColumn& c : columns)
    list += (list.empty() ? "" : ", ") + std::string(c.name);
  return list;
}

const std::vector<ClickHouseTable>& ClickHouseTables() {
  static const std::vector<ClickHouseTable> kTables = {
      {"products",
       {{"site", "String"},
        {"product", "String"},
        {"description", "String"},
        {"vendor", "String"},
        {"owner", "String"},
        {"definition", "String"},
        {"seats", "Int64"},
        {"unused_days", "Int32"},
        {"version", "UInt64"}},
       "ReplacingMergeTree(version) ORDER BY (site, product)"},
      {"names",
       {{"site", "String"},
        {"product", "String"},
        {"name", "String"},
        {"kind", "String"},
        {"display", "String"},
        {"version", "UInt64"}},
       "ReplacingMergeTree(version) ORDER BY (site, product, name)"},
      {"name_hours",
       {{"site", "String"},
        {"product", "String"},
        {"name", "String"},
        {"kind", "String"},
        {"display", "String"},
        {"hour", "DateTime"},
        {"used", "UInt8"},
        {"version", "UInt64"}},
       "ReplacingMergeTree(version) PARTITION BY toYYYYMM(hour) "
       "ORDER BY (site, product, name, hour)"},
      {"name_days",
       {{"site", "String"},
        {"product", "String"},
        {"name", "String"},
        {"day", "DateTime"},
        {"day_end", "DateTime"},
        {"slots", "UInt32"},
        {"slot_seconds", "UInt32"},
        {"version", "UInt64"}},
       "ReplacingMergeTree(version) PARTITION BY toYYYYMM(day) "
       "ORDER BY (site, product, name, day)"},
      {"product_hours",
       {{"site", "String"},
        {"product", "String"},
        {"hour", "DateTime"},
        {"names", "UInt32"},
        {"version", "UInt64"}},
       "ReplacingMergeTree(version) PARTITION BY toYYYYMM(hour) ORDER BY (site, product, hour)"},
      {"running",
       {{"site", "String"},
        {"product", "String"},
        {"running", "String"},
        {"exported_at", "DateTime"},
        {"version", "UInt64"}},
       "ReplacingMergeTree(version) ORDER BY (site, version, product, running)"},
      {"events",
       {{"site", "String"},
        {"time", "DateTime"},
        {"code", "UInt16"},
        {"product", "String"},
        {"computer", "String"},
        {"user", "String"},
        {"record", "String"},
        {"occurrence", "UInt32"},
        {"version", "UInt64"}},
       "ReplacingMergeTree(version) PARTITION BY toYYYYMM(time) "
       "ORDER BY (site, time, record, occurrence)"},
      {"exports",
       {{"site", "String"},
        {"version", "UInt64"},
        {"exported_at", "DateTime"},
        {"users", "UInt32"},
        {"computers", "UInt32"},
        {"start", "DateTime"},
        {"end", "DateTime"}},
       "ReplacingMergeTree(version) ORDER BY (site, version)"},
  };
  return kTables;
}

const ClickHouseTable& ClickHouseTableNamed(const std::string& name) {
  for (const ClickHouseTable& t : ClickHouseTables()) {
    if (name == t.name) return t;
  }
  throw std::logic_error("no ClickHouse table " + name);
}

void EnsureClickHouseTables(ClickHouseClient& client, bool create) {
  const ClickHouseTarget& target = client.target();
  for (const ClickHouseTable& table : ClickHouseTables()) {
    EnsureTable(client, table, table.name, table.engine, create);
    if (!target.cluster.empty()) {
      EnsureTable(client, table, table.name + std::string(kDistributedSuffix),
                  "Distributed(" + target.cluster + ", " + target.database + ", " + table.name +
                      ", cityHash64(site))",
                  create);
    }
  }
}

size_t InsertTableRows(ClickHouseClient& client,
                       const std::map<std::string, std::vector<std::string>>& rows) {
  size_t total = 0;
  for (const ClickHouseTable& table : ClickHouseTables()) {
    auto found = rows.find(table.name);
    if (found == rows.end()) continue;
    const std::vector<std::string>& lines = found->second;
    const std::string columns = table.ColumnList();
    for (size_t first = 0; first < lines.size(); first += kRowsPerInsert) {
      std::string body;
      const size_t last = std::min(lines.size(), first + kRowsPerInsert);
      for (size_t i = first; i < last; ++i) body += lines[i];
      client.Insert(table.name, columns, body);
    }
    total += lines.size();
  }
  return total;
}

std::string ReadTable(const ClickHouseClient& client, const std::string& table) {
  return client.target().cluster.empty() ? table : table + kDistributedSuffix;
}

}  // namespace tarvelle::tools
