#include "tools/report_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>

#include <tarvelle/tarvelle.h>

#include "collection/agent_collection.h"
#include "collection/load_save.h"
#include "platform/file_system.h"
#include "platform/host_file_system.h"
#include "platform/library_context.h"
#include "tools/clickhouse_report.h"
#include "tools/host_files.h"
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

// A reference to the main database, given back on every way out.
struct MainDatabase {
  MainDatabase() : db(CLicenseData::AddRef(nullptr)) {}
  ~MainDatabase() {
    if (db != nullptr) db->Release();
  }
  CLicenseData* db;
};

}  // namespace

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
  platform::Status s = platform::ReplaceFile(
      fs.get(), "C:\\" + absolute.substr(slash + 1),
      [&](platform::File* f) { return f->Write(text.data(), text.size()); });
  if (s.ok()) return s;
  return platform::Status::IOError("could not write " + path + ": " + s.message());
}

void WithCollectedDatabase(bool show_progress, const std::function<void(CLicenseData&)>& use) {
  std::unique_ptr<metering::ScopedCollectionProgress> progress;
  if (show_progress && platform::StandardErrorIsTerminal()) {
    progress = std::make_unique<metering::ScopedCollectionProgress>(ShowProgress);
  }
  MainDatabase main;
  progress.reset();
  if (main.db == nullptr) throw std::runtime_error("the main database cannot be loaded");
  if (main.db->ProductDir.IsEmpty()) {
    throw std::runtime_error("no product directory: TARVELL.INI names no [Tarvelle] ProductDir");
  }
  CheckDatabaseStatus();
  use(*main.db);
}

void RunReport(const ReportOptions& options) {
  WithCollectedDatabase(options.progress && !options.json, [&](CLicenseData& db) {
    int32_t now = platform::LibraryContext::Current().platform().clock->Now();
    WriteReport(BuildUsageReport(db, now), options);
  });
}

void WriteReport(const UsageReport& report, const ReportOptions& options) {
  if (options.json) {
    std::cout << UsageReportToJson(report).dump(2) << "\n";
  } else {
    PrintUsageReport(report, std::cout);
  }
  if (!options.chart_file.empty()) {
    platform::Status s = WriteReplacingHostFile(options.chart_file, UsageReportToSvg(report));
    if (!s.ok()) throw std::runtime_error(s.message());
    if (!options.json) std::cout << "\nChart written to " << options.chart_file << "\n";
  }
}

void AddReportCommand(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* report = app.add_subcommand(
      "report", "Collect the agents' data into the main database and show its usage report");
  report->add_flag("--json", options->json, "Write the report as JSON");
  report->add_option("--chart", options->chart_file, "Also write an SVG chart to FILE")
      ->type_name("FILE");
  auto clickhouse = AddClickHouseReportOptions(*report);
  report->callback([options, clickhouse] {
    if (!RunClickHouseReport(*clickhouse, *options)) RunReport(*options);
  });
}

}  // namespace tarvelle::tools
