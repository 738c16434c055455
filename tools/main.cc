// The tarvelle command: one program with a subcommand for each job.
#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/platform.h"

#include "tools/admin_command.h"
#include "tools/agent_command.h"
#include "tools/batch_command.h"
#include "tools/demo_command.h"
#include "tools/events_command.h"
#include "tools/export_command.h"
#include "tools/report_command.h"
#include "tools/usage_commands.h"

namespace {

// What went wrong setting up the host (the library says it to no one).
void PrintHostSetupProblem(const tarvelle::platform::Status& problem) {
  std::cerr << "tarvelle: " << problem.message() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  tarvelle::platform::SetHostSetupReporter(PrintHostSetupProblem);
  CLI::App app{"tarvelle: which software runs on which computers, for which users, and how much"};
  app.set_version_flag("--version", std::string("tarvelle ") + TARVELLE_VERSION);
  app.require_subcommand(1);
  tarvelle::tools::AddDemoCommand(app);
  tarvelle::tools::AddEventsCommand(app);
  tarvelle::tools::AddBatchCommand(app);
  tarvelle::tools::AddReportCommand(app);
  tarvelle::tools::AddReclaimCommand(app);
  tarvelle::tools::AddSeatsCommand(app);
  tarvelle::tools::AddExportCommand(app);
  tarvelle::tools::AddAgentCommand(app);
  tarvelle::tools::AddAdminCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::cerr << "tarvelle: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
