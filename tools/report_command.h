// `tarvelle report`: loads the main database of the machine profile and
// shows its usage report.
#ifndef TARVELLE_TOOLS_REPORT_COMMAND_H_
#define TARVELLE_TOOLS_REPORT_COMMAND_H_

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/status.h"
#include "tools/usage_report.h"

class CLicenseData;

namespace tarvelle::tools {

struct ReportOptions {
  bool json = false;       // JSON on standard output instead of the table
  bool csv = false;        // CSV on standard output instead of the table
  ReportScope scope;       // --product, --days; the seats are read at run time
  std::string chart_file;  // where to write the SVG chart; empty for none
  bool progress = true;    // a progress bar on a terminal while agents are collected
};

// Loads the main database of the current library context and prints its
// report on standard output. Throws std::runtime_error on failure: a
// TARVELL.INI or definition file that could not be read, a chart that could
// not be written; and, after the report of what could be read, when the data
// of some agent could not be read (each named on standard error first).
void RunReport(const ReportOptions& options);

// Throws std::runtime_error when scope's --days is not 1 to kMostReportDays.
void CheckReportDays(const ReportScope& scope);
// Writes report as options ask: the table, JSON or CSV, and the chart.
void WriteReport(const UsageReport& report, const ReportOptions& options);

// After a Load or Save of the main database (AddRef included): throws
// std::runtime_error with the one-line cause ("could not read
// F:\TARVELLE\TARVELL.PDT: ...") when it failed. A missing TARVELL.PDT is a
// network without products yet, as Load documents: that only gives a note on
// standard error.
void CheckDatabaseStatus();

// A reference to the main database, given back on every way out.
struct MainDatabase {
  MainDatabase();
  ~MainDatabase();
  MainDatabase(const MainDatabase&) = delete;
  MainDatabase& operator=(const MainDatabase&) = delete;
  CLicenseData* db;
  // The agents whose data the load could not read, one line each (already
  // said on standard error); what could be read is in db.
  std::vector<std::string> unread;
};

// Loads the main database (with a progress bar on a terminal when progress)
// and checks it: throws std::runtime_error when it cannot be loaded, its
// TARVELL.INI or definition file could not be read or it has no product
// directory. The agents whose data could not be read are said on standard
// error and kept in unread; FailIfUnread ends the command for them.
std::unique_ptr<MainDatabase> LoadMainDatabase(bool progress);
// Throws, after the command's output, when the load could not read every
// agent's data.
void FailIfUnread(const std::vector<std::string>& unread);

// The shared filters of the report commands: --product P, --days N.
void AddReportFilters(CLI::App* command, ReportScope* scope, const std::string& days_help);
// Reads the seats of db's product directory into scope. Throws
// std::runtime_error on a damaged seats file.
void ReadScopeSeats(CLicenseData& db, ReportScope* scope);

// Writes text to the host file path through the platform's atomic replace:
// a temporary file of a new name beside it, created without following a
// link, renamed over path. A link at path is replaced, never written
// through.
platform::Status WriteReplacingHostFile(const std::string& path, const std::string& text);

// Adds the subcommand to app.
void AddReportCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_REPORT_COMMAND_H_
