// `tarvelle report`: loads the main database of the machine profile and
// shows its usage report.
#ifndef TARVELLE_TOOLS_REPORT_COMMAND_H_
#define TARVELLE_TOOLS_REPORT_COMMAND_H_

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/status.h"

class CLicenseData;

namespace tarvelle::tools {

struct UsageReport;

struct ReportOptions {
  bool json = false;       // JSON on standard output instead of the table
  std::string chart_file;  // where to write the SVG chart; empty for none
  bool progress = true;    // a progress bar on a terminal while agents are collected
};

// Loads the main database of the current library context and prints its
// report on standard output. Throws std::runtime_error on failure: a
// definition file that could not be read, a chart that could not be written.
void RunReport(const ReportOptions& options);

// Collects the agents' data into the main database as RunReport does (with
// the progress bar when progress and standard error is a terminal), checks
// it, and calls use with it. Throws std::runtime_error as RunReport does.
void WithCollectedDatabase(bool progress, const std::function<void(CLicenseData&)>& use);
// Writes report as options ask: the table or JSON, and the chart.
void WriteReport(const UsageReport& report, const ReportOptions& options);

// After a Load or Save of the main database (AddRef included): throws
// std::runtime_error with the one-line cause ("could not read
// F:\TARVELLE\TARVELL.PDT: ...") when it failed. A missing TARVELL.PDT is a
// network without products yet, as Load documents: that only gives a note on
// standard error.
void CheckDatabaseStatus();

// Writes text to the host file path through the platform's atomic replace:
// a temporary file of a new name beside it, created without following a
// link, renamed over path. A link at path is replaced, never written
// through.
platform::Status WriteReplacingHostFile(const std::string& path, const std::string& text);

// Adds the subcommand to app.
void AddReportCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_REPORT_COMMAND_H_
