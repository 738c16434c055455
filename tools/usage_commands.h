// `tarvelle reclaim` (the licences whose names have not used them for a
// while) and `tarvelle seats` (the licences owned per product).
#ifndef TARVELLE_TOOLS_USAGE_COMMANDS_H_
#define TARVELLE_TOOLS_USAGE_COMMANDS_H_

#include <CLI/CLI.hpp>

namespace tarvelle::tools {

void AddReclaimCommand(CLI::App& app);
void AddSeatsCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_USAGE_COMMANDS_H_
