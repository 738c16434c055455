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
#include "tools/collection_problems.h"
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

void RunReport(const ReportOptions& options) {
  const bool bar = options.progress && !options.json && platform::StandardErrorIsTerminal();
  auto problems = std::make_unique<CollectionProblems>(
      bar ? metering::CollectionProgressFn(ShowProgress) : metering::CollectionProgressFn());
  MainDatabase main;
  // The agents whose data could not be read, one line each; what could be
  // read is still reported, and the command fails at the end.
  const std::vector<std::string> unread = problems->Take();
  problems.reset();
  for (const std::string& p : unread) std::cerr << "tarvelle: " << p << "\n";
  if (main.db == nullptr) throw std::runtime_error("the main database cannot be loaded");
  // Also a TARVELL.INI that cannot be read, or one without ProductDir.
  CheckDatabaseStatus();
  int32_t now = platform::LibraryContext::Current().platform().clock->Now();
  UsageReport report = BuildUsageReport(*main.db, now);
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
  if (!unread.empty()) {
    std::cout.flush();
    throw std::runtime_error("the data of " + std::to_string(unread.size()) + " agent" +
                             (unread.size() == 1 ? "" : "s") + " could not be read");
  }
}

void AddReportCommand(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* report = app.add_subcommand(
      "report", "Collect the agents' data into the main database and show its usage report");
  report->add_flag("--json", options->json, "Write the report as JSON");
  report->add_option("--chart", options->chart_file, "Also write an SVG chart to FILE")
      ->type_name("FILE");
  report->callback([options] { RunReport(*options); });
}

}  // namespace tarvelle::tools
