#include "tools/clickhouse_report.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "collection/load_save.h"
#include "platform/library_context.h"
#include "tools/clickhouse_schema.h"
#include "tools/clickhouse_settings.h"

namespace tarvelle::tools {
namespace {

constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;

struct SiteExport {
  uint64_t version = 0;  // of the site's last complete export
  int users = 0;
  int computers = 0;
};

int64_t Number(const std::string& field) { return field.empty() ? 0 : std::stoll(field); }

class Reader {
 public:
  Reader(ClickHouseClient& client, const std::vector<std::string>& sites, bool tell_sites)
      : client_(client), tell_sites_(tell_sites) {
    std::string where;
    if (!sites.empty()) {
      for (const std::string& s : sites) where += (where.empty() ? "" : ", ") + SqlQuote(s);
      where = " WHERE site IN (" + where + ")";
    }
    for (const auto& row : Select("exports",
                                  "site, max(version), argMax(users, version), "
                                  "argMax(computers, version)",
                                  where + " GROUP BY site")) {
      if (row.size() < 4) continue;
      exports_[row[0]] = {static_cast<uint64_t>(std::stoull(row[1])),
                          static_cast<int>(Number(row[2])), static_cast<int>(Number(row[3]))};
    }
    for (const std::string& s : sites) {
      if (exports_.count(s) == 0) {
        throw ClickHouseError("ClickHouse at " + client.target().url + ", table " +
                              client.Qualified(ReadTable(client, "exports")) +
                              ": no complete export of site " + s);
      }
    }
  }

  bool empty() const { return exports_.empty(); }
  const std::map<std::string, SiteExport>& exports() const { return exports_; }

  // Rows of each site's last complete export and of any newer one begun
  // after it; older rows are what an export no longer writes.
  std::string Current(const char* op = ">=") const {
    std::string any;
    for (const auto& [site, e] : exports_) {
      any += (any.empty() ? "" : " OR ") + std::string("(site = ") + SqlQuote(site) +
             " AND version " + op + " " + std::to_string(e.version) + ")";
    }
    return "(" + any + ")";
  }

  std::vector<std::vector<std::string>> Select(const std::string& table, const std::string& what,
                                               const std::string& rest) {
    const std::string read = ReadTable(client_, table);
    return client_.Select("SELECT " + what + " FROM " + client_.Qualified(read) + rest, read);
  }

  // The key a name or running user has in the report.
  std::string Told(const std::string& site, const std::string& key) const {
    return tell_sites_ ? site + ":" + key : key;
  }

 private:
  ClickHouseClient& client_;
  bool tell_sites_;
  std::map<std::string, SiteExport> exports_;
};

}  // namespace

UsageReport ReadClickHouseReport(ClickHouseClient& client, const std::vector<std::string>& sites,
                                 int32_t now, const ReportScope& scope) {
  UsageReport report;
  report.now = now;
  report.days = std::clamp(scope.days, 1, kMostReportDays);
  report.end = UsageReportEnd(now);
  report.start = report.end - report.days * kDay;
  report.last_uses = false;
  const auto no_product = [&] {
    return std::runtime_error("no product \"" + scope.product + "\"");
  };
  Reader reader(client, sites, sites.size() != 1);
  if (reader.empty()) {
    if (!scope.product.empty()) throw no_product();
    return report;
  }
  for (const auto& [site, e] : reader.exports()) {
    report.users += e.users;
    report.computers += e.computers;
  }
  const std::string current = reader.Current();
  const std::string start = std::to_string(report.start), end = std::to_string(report.end);

  std::map<std::string, ProductUsage> products;
  std::map<std::string, std::map<int64_t, long>> hourly;           // product -> hour -> names
  std::map<std::pair<std::string, std::string>, int64_t> seconds;  // (product, told name)
  std::map<std::string, int64_t> totals;  // product -> seconds of its users and computers
  for (const auto& r :
       reader.Select("products",
                     "site, product, argMax(description, version), argMax(vendor, version), "
                     "argMax(owner, version), argMax(definition, version), argMax(seats, version), "
                     "argMax(unused_days, version)",
                     " WHERE " + current + " GROUP BY site, product")) {
    if (r.size() < 8) continue;
    if (!scope.product.empty() && r[2] != scope.product) continue;
    ProductUsage& u = products[r[1]];
    u.key = r[1];
    u.description = r[2];
    u.vendor = r[3];
    u.owner = r[4];
    u.definition = r[5];
    // The seats of every site that set them.
    const long seats = static_cast<long>(Number(r[6]));
    if (seats >= 0) u.seats = std::max(0L, u.seats) + seats;
    u.unused_days = static_cast<int>(Number(r[7]));
  }
  if (!scope.product.empty() && products.empty()) throw no_product();
  // Seconds of use per name, as the meter's usage summary gives them for the
  // thirty days up to now: the slots that start at or after the window's
  // start and whose end, moved back onto the window's grid of slots, is not
  // after now.
  for (const auto& r : reader.Select(
           "name_days",
           "site, product, name, sum(toInt64(s) * toInt64(u)) FROM (SELECT site, product, name, "
           "day, argMax(day_end, version) AS e, argMax(slots, version) AS s, "
           "argMax(slot_seconds, version) AS u",
           " WHERE " + current + " AND day >= toDateTime(" + start +
               ") GROUP BY site, product, name, day) WHERE toInt64(e) - ((toInt64(e) - " + start +
               ") % (toInt64(e) - toInt64(day))) <= " + std::to_string(now) +
               " GROUP BY site, product, name")) {
    if (r.size() < 4) continue;
    seconds[{r[1], reader.Told(r[0], r[2])}] += Number(r[3]);
  }
  for (const auto& r : reader.Select("names",
                                     "site, product, name, argMax(display, version), "
                                     "argMax(kind, version)",
                                     " WHERE " + current + " GROUP BY site, product, name")) {
    if (r.size() < 5 || products.count(r[1]) == 0) continue;
    NameUsage n;
    n.key = reader.Told(r[0], r[2]);
    n.display = r[3];
    n.kind = r[4];
    auto found = seconds.find({r[1], n.key});
    const int64_t used = found == seconds.end() ? 0 : found->second;
    n.hours = used / 3600.0;
    if (r[2].empty() || r[2][0] != '#') totals[r[1]] += used;
    products[r[1]].names.push_back(std::move(n));
  }
  for (const auto& r :
       reader.Select("product_hours", "site, product, toInt64(hour), argMax(names, version)",
                     " WHERE " + current + " AND hour >= toDateTime(" + start +
                         ") AND hour < toDateTime(" + end + ") GROUP BY site, product, hour")) {
    if (r.size() < 4) continue;
    hourly[r[1]][Number(r[2])] += Number(r[3]);
  }
  for (const auto& r :
       reader.Select("running", "site, product, running",
                     " WHERE " + reader.Current("=") + " GROUP BY site, product, running")) {
    if (r.size() < 3 || products.count(r[1]) == 0) continue;
    products[r[1]].running.push_back(reader.Told(r[0], r[2]));
  }

  for (auto& [key, u] : products) {
    std::sort(u.running.begin(), u.running.end());
    u.hours = totals[key] / 3600.0;
    const std::map<int64_t, long>& h = hourly[key];
    auto at = [&](int64_t t) {
      auto v = h.find(t);
      return v == h.end() ? 0L : v->second;
    };
    for (int32_t t = report.start; t < report.end; t += kHour) {
      u.hourly.push_back(at(t));
      u.peak = std::max(u.peak, u.hourly.back());
    }
    for (int d = 0; d < report.days; ++d) {
      long peak = 0;
      for (int32_t t = report.start + d * kDay; t < report.start + (d + 1) * kDay; t += kHour) {
        peak = std::max(peak, at(t));
      }
      u.daily_peak.push_back(peak);
    }
    u.seat_use = MeasureSeats(u.hourly, u.peak, u.seats);
    report.products.push_back(std::move(u));
  }
  SortUsageReport(&report);
  return report;
}

std::shared_ptr<ClickHouseReportOptions> AddClickHouseReportOptions(CLI::App& report) {
  auto ch = std::make_shared<ClickHouseReportOptions>();
  ch->clickhouse =
      report
          .add_option("--clickhouse", ch->url,
                      "Report from ClickHouse instead of the agents' files (URL default: Url of "
                      "[ClickHouse] in the machine profile)")
          ->type_name("[URL]")
          ->expected(0, 1);
  CLI::Option* site =
      report.add_option("--site", ch->site,
                        "With --clickhouse: the site (default: ClientNetworkName of TARVELL.INI)");
  CLI::Option* all =
      report.add_flag("--all-sites", ch->all_sites, "With --clickhouse: every site together");
  site->excludes(all);
  site->needs(ch->clickhouse);
  all->needs(ch->clickhouse);
  return ch;
}

bool RunClickHouseReport(const ClickHouseReportOptions& ch, const ReportOptions& options) {
  if (ch.clickhouse == nullptr || ch.clickhouse->count() == 0) return false;
  CheckReportDays(options.scope);
  ClickHouseClient client(ReadClickHouseTarget(ch.url));
  EnsureClickHouseTables(client, false);
  std::vector<std::string> sites;
  if (!ch.all_sites) {
    std::string site =
        ch.site.empty() ? database::ReadConfiguration().client_network_name : ch.site;
    if (site.empty()) {
      throw ClickHouseError(
          "no site: TARVELL.INI names no [Network] ClientNetworkName; give "
          "--site or --all-sites");
    }
    sites.push_back(site);
  }
  int32_t now = platform::LibraryContext::Current().platform().clock->Now();
  WriteReport(ReadClickHouseReport(client, sites, now, options.scope), options);
  return true;
}

}  // namespace tarvelle::tools
