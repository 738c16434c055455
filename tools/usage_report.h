// The usage report of a product database: per product its definition, who
// runs it now, every name's hours over the last thirty days, and the hourly
// and daily peaks of its summary meter; as a terminal table with charts, as
// JSON, and as an SVG chart.
#ifndef TARVELLE_TOOLS_USAGE_REPORT_H_
#define TARVELLE_TOOLS_USAGE_REPORT_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class CLicenseData;

namespace tarvelle::tools {

struct NameUsage {
  std::string key;      // the meter key: a user, a computer, or "#" and a group
  std::string display;  // the name shown for it
  double hours = 0;     // hours of use over the thirty days
};

struct ProductUsage {
  std::string key;                    // the product's key in the database
  std::string description;
  std::string vendor;
  std::string owner;
  std::string definition;             // the product definition string
  std::vector<std::string> running;   // "computer|user" keys of current use
  std::vector<NameUsage> names;       // most used first
  double hours = 0;                   // over all names
  long peak = 0;                      // most names in one hour
  std::vector<long> daily_peak;       // per day, oldest first
  std::vector<long> hourly;           // per hour, oldest first
};

struct UsageReport {
  int32_t start = 0;  // first second of the thirty days
  int32_t end = 0;    // the second after them: the next local midnight
  int users = 0;      // user names the agents reported
  int computers = 0;  // computer names the agents reported
  std::vector<ProductUsage> products;  // most used first
};

// The days a report covers, and the second after them for a report made at
// now: the next local midnight.
inline constexpr int kUsageReportDays = 30;
int32_t UsageReportEnd(int32_t now);
// Orders the products and each product's names, most used first.
void SortUsageReport(UsageReport* report);

// Reads the report out of a loaded database, for the thirty days that end at
// the local midnight after now. Texts are converted to UTF-8.
UsageReport BuildUsageReport(CLicenseData& db, int32_t now);
// The report as a table with a chart of the daily peaks per product.
void PrintUsageReport(const UsageReport& report, std::ostream& out);
// The report as JSON.
nlohmann::json UsageReportToJson(const UsageReport& report);
// A chart of the hourly summaries, one line per product, as an SVG document.
std::string UsageReportToSvg(const UsageReport& report);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_USAGE_REPORT_H_
