// `tarvelle demo [DIR]`: sets up the demonstration network and reports on it.
#ifndef TARVELLE_TOOLS_DEMO_COMMAND_H_
#define TARVELLE_TOOLS_DEMO_COMMAND_H_

#include <CLI/CLI.hpp>

namespace tarvelle::tools {

// Adds the subcommand to app.
void AddDemoCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_DEMO_COMMAND_H_
