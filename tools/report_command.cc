#include "tools/report_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tarvelle/tarvelle.h>

#include "collection/agent_collection.h"
#include "collection/load_save.h"
#include "platform/file_system.h"
#include "platform/host_file_system.h"
#include "platform/library_context.h"
#include "tools/clickhouse_report.h"
#include "tools/collection_problems.h"
#include "tools/host_files.h"
#include "tools/seats_file.h"
#include "tools/usage_report.h"

namespace tarvelle::tools {
namespace {

// Draws "Collecting user agents [#####     ] 12/24" on standard error.
void ShowProgress(const metering::CollectionProgress& p) {
  constexpr int kWidth = 30;
  int filled = p.found > 0 ? (p.done * kWidth) / p.found : kWidth;
  std::string bar(filled, '#');
  bar.resize(kWidth, ' ');
  std::string what = std::string(p.subdirectory).find("WINUSER") != std::string::npos
                         ? "user agents    "
                         : "computer agents";
  std::fprintf(stderr, "\rCollecting %s [%s] %d/%d", what.c_str(), bar.c_str(), p.done, p.found);
  if (p.done == p.found) std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

MainDatabase::MainDatabase() : db(CLicenseData::AddRef(nullptr)) {}
MainDatabase::~MainDatabase() {
  if (db != nullptr) db->Release();
}

std::unique_ptr<MainDatabase> LoadMainDatabase(bool progress_bar) {
  const bool bar = progress_bar && platform::StandardErrorIsTerminal();
  auto problems = std::make_unique<CollectionProblems>(
      bar ? metering::CollectionProgressFn(ShowProgress) : metering::CollectionProgressFn());
  auto main = std::make_unique<MainDatabase>();
  main->unread = problems->Take();
  problems.reset();
  for (const std::string& p : main->unread) std::cerr << "tarvelle: " << p << "\n";
  if (main->db == nullptr) throw std::runtime_error("the main database cannot be loaded");
  // A TARVELL.INI or definition file that cannot be read, or no ProductDir.
  CheckDatabaseStatus();
  if (main->db->ProductDir.IsEmpty()) {
    throw std::runtime_error("no product directory: TARVELL.INI names no [Tarvelle] ProductDir");
  }
  return main;
}

void FailIfUnread(const std::vector<std::string>& unread) {
  if (unread.empty()) return;
  std::cout.flush();
  throw std::runtime_error("the data of " + std::to_string(unread.size()) + " agent" +
                           (unread.size() == 1 ? "" : "s") + " could not be read");
}

void AddReportFilters(CLI::App* command, ReportScope* scope, const std::string& days_help) {
  command->add_option("--product", scope->product, "Only the product of this description")
      ->type_name("P");
  command->add_option("--days", scope->days, days_help)->type_name("N");
}

void ReadScopeSeats(CLicenseData& db, ReportScope* scope) {
  SeatsTable seats;
  platform::Status s = ReadSeats(static_cast<LPCSTR>(db.ProductDir), &seats);
  if (!s.ok()) throw std::runtime_error(s.message());
  scope->seats = std::move(seats);
}

void CheckDatabaseStatus() {
  platform::Status s = database::LastDatabaseStatus();
  if (s.ok()) return;
  if (s.IsNotFound()) {
    std::cerr << "tarvelle: note: " << s.message() << " (a network without products yet)\n";
    return;
  }
  throw std::runtime_error(s.message());
}

platform::Status WriteReplacingHostFile(const std::string& path, const std::string& text) {
  const std::string absolute = platform::AbsoluteHostPath(path);
  const size_t slash = absolute.rfind('/');
  platform::MachineProfile profile;
  profile.drives['C'] = slash == 0 ? "/" : absolute.substr(0, slash);
  std::unique_ptr<platform::FileSystem> fs = platform::NewHostFileSystem(profile);
  platform::Status s =
      platform::ReplaceFile(fs.get(), "C:\\" + absolute.substr(slash + 1),
                            [&](platform::File* f) { return f->Write(text.data(), text.size()); });
  if (s.ok()) return s;
  return platform::Status::IOError("could not write " + path + ": " + s.message());
}

void CheckReportDays(const ReportScope& scope) {
  if (scope.days < 1 || scope.days > kMostReportDays) {
    throw std::runtime_error("--days must be 1 to " + std::to_string(kMostReportDays) +
                             ": the meters reach that far");
  }
}

void RunReport(const ReportOptions& options) {
  CheckReportDays(options.scope);
  std::unique_ptr<MainDatabase> main =
      LoadMainDatabase(options.progress && !options.json && !options.csv);
  ReportScope scope = options.scope;
  ReadScopeSeats(*main->db, &scope);
  int32_t now = platform::LibraryContext::Current().platform().clock->Now();
  WriteReport(BuildUsageReport(*main->db, now, scope), options);
  FailIfUnread(main->unread);
}

void WriteReport(const UsageReport& report, const ReportOptions& options) {
  if (options.json) {
    std::cout << UsageReportToJson(report).dump(2) << "\n";
  } else if (options.csv) {
    std::cout << UsageReportToCsv(report);
  } else {
    PrintUsageReport(report, std::cout);
  }
  if (!options.chart_file.empty()) {
    platform::Status s = WriteReplacingHostFile(options.chart_file, UsageReportToSvg(report));
    if (!s.ok()) throw std::runtime_error(s.message());
    if (!options.json && !options.csv)
      std::cout << "\nChart written to " << options.chart_file << "\n";
  }
}

void AddReportCommand(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* report = app.add_subcommand(
      "report", "Collect the agents' data into the main database and show its usage report");
  report->add_flag("--json", options->json, "Write the report as JSON");
  report->add_flag("--csv", options->csv, "Write the report as CSV, one row a name")
      ->excludes("--json");
  AddReportFilters(report, &options->scope, "Hours and peaks over the last N days (1 to 30)");
  report->add_option("--chart", options->chart_file, "Also write an SVG chart to FILE")
      ->type_name("FILE");
  auto clickhouse = AddClickHouseReportOptions(*report);
  report->callback([options, clickhouse] {
    if (!RunClickHouseReport(*clickhouse, *options)) RunReport(*options);
  });
}

}  // namespace tarvelle::tools
