// The usage report of a product database: per product its definition, who
// runs it now, every name's hours over the last days (thirty unless asked)
// and its last use, the hourly and daily peaks of its summary meter against
// the seats owned; as a terminal table with charts, as JSON, CSV and an SVG
// chart. The licences to reclaim are read from it.
#ifndef TARVELLE_TOOLS_USAGE_REPORT_H_
#define TARVELLE_TOOLS_USAGE_REPORT_H_

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class CLicenseData;
class CMeterData;

namespace tarvelle::tools {

struct NameUsage {
  std::string key;      // the meter key: a user, a computer, or "#" and a group
  std::string display;  // the name shown for it: as its agent reported it
  std::string kind;     // "user", "computer" or "group"
  double hours = 0;     // hours of use over the report's days
  // Last use (not for groups): never (an agent, no record of the product),
  // the second after the newest used slot, or "not since" last_use when the
  // records hold no used slot any more.
  bool never = true;
  bool before = false;
  int32_t last_use = 0;
};

// A product's summary meter against the seats it owns, over a period.
struct SeatUse {
  long peak = 0;          // most names in one hour
  long hours_above = 0;   // hours in which more names used it than seats
  long days_above = 0;    // days with such an hour
  long never_needed = 0;  // seats - peak, not below 0
};
// Reads the hourly slots of summary from start to end (whole days).
SeatUse MeasureSeats(CMeterData& summary, int32_t start, int32_t end, long seats);
// The same from the names of each hour (whole days, oldest first) and their
// peak.
SeatUse MeasureSeats(const std::vector<long>& hourly, long peak, long seats);

struct ProductUsage {
  std::string key;  // the product's key in the database
  std::string description;
  std::string vendor;
  std::string owner;
  std::string definition;            // the product definition string
  std::vector<std::string> running;  // "computer|user" keys of current use
  std::vector<NameUsage> names;      // the names with a meter of it, most used first
  // The other names the collection saw, by key: computers (their last use
  // through the users that sat at them) and users that never used it.
  std::vector<NameUsage> others;
  double hours = 0;              // over all names
  long peak = 0;                 // most names in one hour
  std::vector<long> daily_peak;  // per day, oldest first
  std::vector<long> hourly;      // per hour, oldest first
  int unused_days = 7;           // its not-used period
  long seats = -1;               // licences owned; -1 when not set
  SeatUse seat_use;              // against seats (zero without)
};

struct UsageReport {
  int32_t now = 0;                     // when it was read
  int days = 30;                       // how many days it covers
  int32_t start = 0;                   // first second of the days
  int32_t end = 0;                     // the second after them: the next local midnight
  int users = 0;                       // user names the agents reported
  int computers = 0;                   // computer names the agents reported
  std::vector<ProductUsage> products;  // most used first
  // False when its source holds no last uses (a report from ClickHouse):
  // the names have none and there are no others.
  bool last_uses = true;
};

// The meters reach thirty days back.
inline constexpr int kMostReportDays = 30;
// The second after the days of a report made at now: the next local midnight.
int32_t UsageReportEnd(int32_t now);
// Orders the products and each product's names, most used first.
void SortUsageReport(UsageReport* report);

struct ReportScope {
  int days = kMostReportDays;         // 1 to 30
  std::string product;                // UTF-8 description; empty for all
  std::map<std::string, long> seats;  // by description, as in the database
};

// Reads the report out of a loaded database, for the days that end at the
// local midnight after now, with the last uses that its collection saw.
// Texts are converted to UTF-8. Throws std::runtime_error when scope names a
// product the database does not have.
UsageReport BuildUsageReport(CLicenseData& db, int32_t now, const ReportScope& scope = {});

// A name whose last use is older than its period: never used, or more than
// days days before the report's now.
struct ReclaimRow {
  std::string product;
  const NameUsage* name = nullptr;  // into the report
  int days = 0;                     // the period applied
};
// Per product (in report order) the names to reclaim, oldest first; days < 0
// applies each product's own not-used period.
std::vector<ReclaimRow> ReclaimRows(const UsageReport& report, int days);
void PrintReclaim(const UsageReport& report, const std::vector<ReclaimRow>& rows,
                  std::ostream& out);
nlohmann::json ReclaimToJson(const UsageReport& report, const std::vector<ReclaimRow>& rows);
std::string ReclaimToCsv(const std::vector<ReclaimRow>& rows);

// The report as CSV: one row a name, with its product's columns.
std::string UsageReportToCsv(const UsageReport& report);
// A local time as "YYYY-MM-DD HH:MM".
std::string LocalTimeText(int32_t t);
// A last use as text: "never", the time, or "before" the time.
std::string LastUseText(const NameUsage& n);
// The report as a table with a chart of the daily peaks per product.
void PrintUsageReport(const UsageReport& report, std::ostream& out);
// The report as JSON.
nlohmann::json UsageReportToJson(const UsageReport& report);
// A chart of the hourly summaries, one line per product, as an SVG document.
std::string UsageReportToSvg(const UsageReport& report);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_USAGE_REPORT_H_
