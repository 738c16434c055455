// `tarvelle report`: loads the main database of the machine profile and
// shows its usage report.
#ifndef TARVELLE_TOOLS_REPORT_COMMAND_H_
#define TARVELLE_TOOLS_REPORT_COMMAND_H_

#include <string>

#include <CLI/CLI.hpp>

namespace tarvelle::tools {

struct ReportOptions {
  bool json = false;       // JSON on standard output instead of the table
  std::string chart_file;  // where to write the SVG chart; empty for none
  bool progress = true;    // a progress bar on a terminal while agents are collected
};

// Loads the main database of the current library context and prints its
// report on standard output. Throws std::runtime_error on failure.
void RunReport(const ReportOptions& options);

// Adds the subcommand to app.
void AddReportCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_REPORT_COMMAND_H_
