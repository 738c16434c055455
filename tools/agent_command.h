// `tarvelle agent install` and `tarvelle agent run`: the workstation agent of
// this machine, metering the programs one user runs into the agent files of
// the machine profile's product directory.
#ifndef TARVELLE_TOOLS_AGENT_COMMAND_H_
#define TARVELLE_TOOLS_AGENT_COMMAND_H_

#include <CLI/CLI.hpp>

namespace tarvelle::tools {

// Adds the subcommand to app.
void AddAgentCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_AGENT_COMMAND_H_
