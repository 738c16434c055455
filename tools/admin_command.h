// `tarvelle admin`: the administration console in a browser. Starts the web
// front end of the dialog model on the loopback address, prints its address
// with the run's token, and shows the console window until it is closed or
// the command is interrupted.
#ifndef TARVELLE_TOOLS_ADMIN_COMMAND_H_
#define TARVELLE_TOOLS_ADMIN_COMMAND_H_

#include <CLI/CLI.hpp>

namespace tarvelle::tools {

// Adds the subcommand to app.
void AddAdminCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_ADMIN_COMMAND_H_
