// `tarvelle report --clickhouse [URL] [--site NAME | --all-sites]`: the usage
// report computed from what `tarvelle export` wrote to ClickHouse. For one
// site it is the report of that site's last complete export; with
// --all-sites products of the same key are one, and names and running users
// are told apart by their site ("SITE:key"). --product and --days narrow it
// as they do the local report.
#ifndef TARVELLE_TOOLS_CLICKHOUSE_REPORT_H_
#define TARVELLE_TOOLS_CLICKHOUSE_REPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/clickhouse_client.h"
#include "tools/report_command.h"
#include "tools/usage_report.h"

namespace tarvelle::tools {

struct ClickHouseReportOptions {
  CLI::Option* clickhouse = nullptr;  // --clickhouse; given when its count is not 0
  std::string url;                    // its value; empty: the machine profile's
  std::string site;                   // empty: TARVELL.INI's ClientNetworkName
  bool all_sites = false;
};

// Adds --clickhouse, --site and --all-sites to the report subcommand.
std::shared_ptr<ClickHouseReportOptions> AddClickHouseReportOptions(CLI::App& report);

// Writes the report from ClickHouse when --clickhouse was given and returns
// true; returns false otherwise. Throws ClickHouseError.
bool RunClickHouseReport(const ClickHouseReportOptions& ch, const ReportOptions& options);

// The report of the sites (every site when empty) for scope's days (of
// --days; its seats are the exported ones) that end at the local midnight
// after now, of scope's product when it names one (std::runtime_error when
// no site has it). The seats of a product are those of all its sites. It has
// no last uses: the export does not carry them.
UsageReport ReadClickHouseReport(ClickHouseClient& client, const std::vector<std::string>& sites,
                                 int32_t now, const ReportScope& scope = {});

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_CLICKHOUSE_REPORT_H_
