// `tarvelle export`: collects the agents' data as `report` does and writes
// the site's usage and event log into ClickHouse (see clickhouse_schema.h).
#ifndef TARVELLE_TOOLS_EXPORT_COMMAND_H_
#define TARVELLE_TOOLS_EXPORT_COMMAND_H_

#include <CLI/CLI.hpp>

namespace tarvelle::tools {

// Adds the subcommand to app.
void AddExportCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_EXPORT_COMMAND_H_
