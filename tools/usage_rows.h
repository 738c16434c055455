// The rows of one site's export: the usage of a collected database and its
// event log as TabSeparated text for each table of clickhouse_schema.h.
#ifndef TARVELLE_TOOLS_USAGE_ROWS_H_
#define TARVELLE_TOOLS_USAGE_ROWS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CLicenseData;

namespace tarvelle::tools {

// Rows per table name; each row ends with a line feed.
using TableRows = std::map<std::string, std::vector<std::string>>;

struct ExportStamp {
  std::string site;
  uint64_t version = 0;  // the export's number, above every earlier one of the site
  int32_t now = 0;       // the time of the export
};

// The rows of every table but events and exports, for the report window
// that ends at the local midnight after stamp.now. Texts are converted from
// the code page to UTF-8. Returns the users and computers the agents
// reported in *users and *computers.
// seats are the seats owned by description, as ReadSeats gives them.
TableRows UsageRows(CLicenseData& db, const ExportStamp& stamp, int* users, int* computers,
                    const std::map<std::string, long>& seats = {});

// The rows of the event log's records (in the code page, as logged). A
// record logged several times keeps each time as its own row, numbered by
// occurrence, so the same log exported again gives the same rows.
std::vector<std::string> EventRows(const std::vector<std::string>& records,
                                   const ExportStamp& stamp, int code_page);

// The row of the exports table that marks the export complete.
std::string ExportRow(const ExportStamp& stamp, int users, int computers);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_USAGE_ROWS_H_
