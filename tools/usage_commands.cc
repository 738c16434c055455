#include "tools/usage_commands.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <tarvelle/tarvelle.h>

#include "platform/code_page.h"
#include "platform/library_context.h"
#include "tools/report_command.h"
#include "tools/seats_file.h"
#include "tools/usage_report.h"

namespace tarvelle::tools {
namespace {

struct ReclaimOptions {
  bool json = false;
  bool csv = false;
  ReportScope scope{-1, "", {}};  // days -1: each product's own not-used period
};

// The report of the main database over the days of scope (its days
// outside 1 to 30: the meters' whole reach); the agents whose data could not
// be read go to *unread.
UsageReport LoadReport(ReportScope scope, bool progress, std::vector<std::string>* unread) {
  std::unique_ptr<MainDatabase> main = LoadMainDatabase(progress);
  *unread = main->unread;
  ReadScopeSeats(*main->db, &scope);
  if (scope.days < 1 || scope.days > kMostReportDays) scope.days = kMostReportDays;
  int32_t now = platform::LibraryContext::Current().platform().clock->Now();
  return BuildUsageReport(*main->db, now, scope);
}

void RunReclaim(const ReclaimOptions& options) {
  if (options.scope.days < -1) throw std::runtime_error("--days must be 0 or more");
  ReportScope scope = options.scope;
  scope.days = kMostReportDays;  // the hours of the meters' reach; days is the period
  std::vector<std::string> unread;
  UsageReport report = LoadReport(scope, !options.json && !options.csv, &unread);
  std::vector<ReclaimRow> rows = ReclaimRows(report, options.scope.days);
  if (options.json) {
    std::cout << ReclaimToJson(report, rows).dump(2) << "\n";
  } else if (options.csv) {
    std::cout << ReclaimToCsv(rows);
  } else {
    PrintReclaim(report, rows, std::cout);
  }
  // An agent that could not be read may hold a use: the list is not to be trusted.
  FailIfUnread(unread);
}

void ShowSeats(const ReportScope& scope, bool json) {
  if (scope.days < 1 || scope.days > kMostReportDays) {
    throw std::runtime_error("--days must be 1 to " + std::to_string(kMostReportDays));
  }
  std::vector<std::string> unread;
  UsageReport report = LoadReport(scope, !json, &unread);
  if (json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ProductUsage& u : report.products) {
      list.push_back({{"description", u.description},
                      {"seats", u.seats < 0 ? nlohmann::json(nullptr) : nlohmann::json(u.seats)},
                      {"peak", u.peak},
                      {"never_needed", u.seat_use.never_needed}});
    }
    std::cout << list.dump(2) << "\n";
    FailIfUnread(unread);
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "%-24s %6s %6s %6s\n", "Product", "Seats", "Peak", "Idle");
  std::cout << line;
  for (const ProductUsage& u : report.products) {
    std::string seats = u.seats < 0 ? "-" : std::to_string(u.seats);
    std::string idle = u.seats < 0 ? "-" : std::to_string(u.seat_use.never_needed);
    std::snprintf(line, sizeof line, "%-24.24s %6s %6ld %6s\n", u.description.c_str(),
                  seats.c_str(), u.peak, idle.c_str());
    std::cout << line;
  }
  FailIfUnread(unread);
}

void SetProductSeats(const std::string& product, long count) {
  std::unique_ptr<MainDatabase> main = LoadMainDatabase(false);
  const platform::Text* text = platform::LibraryContext::Current().platform().text;
  const std::string description = platform::Utf8ToAnsi(product, text ? text->code_page() : 1252);
  CProduct* p = nullptr;
  if (!main->db->Products.Lookup(description.c_str(), p) || p == nullptr) {
    throw std::runtime_error("no product \"" + product +
                             "\" in the main database (tarvelle seats lists them)");
  }
  platform::Status s = SetSeats(static_cast<LPCSTR>(main->db->ProductDir), description, count);
  if (!s.ok()) throw std::runtime_error(s.message());
  std::cout << product << ": " << count << " seats\n";
}

}  // namespace

void AddReclaimCommand(CLI::App& app) {
  auto options = std::make_shared<ReclaimOptions>();
  CLI::App* reclaim = app.add_subcommand(
      "reclaim", "List the names that have not used a product for a number of days");
  reclaim->add_flag("--json", options->json, "Write the list as JSON");
  reclaim->add_flag("--csv", options->csv, "Write the list as CSV")->excludes("--json");
  AddReportFilters(reclaim, &options->scope,
                   "Not used for more than N days (default: each product's not-used period)");
  reclaim->callback([options] { RunReclaim(*options); });
}

void AddSeatsCommand(CLI::App& app) {
  auto json = std::make_shared<bool>(false);
  CLI::App* seats =
      app.add_subcommand("seats", "Show the licences owned per product against the peak of names");
  seats->add_flag("--json", *json, "Write the seats as JSON");
  auto scope = std::make_shared<ReportScope>();
  AddReportFilters(seats, scope.get(), "The peak over the last N days (1 to 30)");
  auto product = std::make_shared<std::string>();
  auto count = std::make_shared<long>(0);
  CLI::App* set = seats->add_subcommand("set", "Set the seats owned of PRODUCT to N");
  set->add_option("PRODUCT", *product, "The product's description")->required();
  set->add_option("N", *count, "Seats owned")->required()->check(CLI::Range(0L, kMostSeats));
  set->callback([product, count] { SetProductSeats(*product, *count); });
  seats->callback([seats, json, scope] {
    if (seats->get_subcommands().empty()) ShowSeats(*scope, *json);
  });
}

}  // namespace tarvelle::tools
