// The tables of the usage data in ClickHouse. Every table but exports is a
// ReplacingMergeTree whose version column is the export's number, so that a
// row exported again replaces the one before instead of adding to it. With
// a cluster each table has a Distributed twin, "<table>_all", over the
// cluster's shards, through which reports read.
#ifndef TARVELLE_TOOLS_CLICKHOUSE_SCHEMA_H_
#define TARVELLE_TOOLS_CLICKHOUSE_SCHEMA_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tools/clickhouse_client.h"

namespace tarvelle::tools {

struct ClickHouseColumn {
  const char* name;
  const char* type;
};

struct ClickHouseTable {
  const char* name;
  std::vector<ClickHouseColumn> columns;
  const char* engine;  // what follows "ENGINE = " in CREATE TABLE
  // The column list for an insert: "a, b, c".
  std::string ColumnList() const;
};

// The tables, in the order an export writes them: exports last, since its
// row marks the export complete.
const std::vector<ClickHouseTable>& ClickHouseTables();
const ClickHouseTable& ClickHouseTableNamed(const std::string& name);

// Checks that the tables there have exactly the columns above (and, with a
// cluster, that the Distributed tables do); with create, makes the database
// and every missing table first. Throws ClickHouseError naming the table
// otherwise.
void EnsureClickHouseTables(ClickHouseClient& client, bool create);

// Inserts rows (per table name, each row a TabSeparated line) into the
// tables, in the order of ClickHouseTables(), in blocks that the server
// takes whole or not at all. Returns the number of rows.
size_t InsertTableRows(ClickHouseClient& client,
                       const std::map<std::string, std::vector<std::string>>& rows);

// The table that reads go to: table itself, or its Distributed twin when
// the target names a cluster.
std::string ReadTable(const ClickHouseClient& client, const std::string& table);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_CLICKHOUSE_SCHEMA_H_
