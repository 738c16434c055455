// `tarvelle batch [FILE]`: drives the automation object as the suite's batch
// engine does, one call a line, one reply a line.
#ifndef TARVELLE_TOOLS_BATCH_COMMAND_H_
#define TARVELLE_TOOLS_BATCH_COMMAND_H_

#include <CLI/CLI.hpp>

namespace tarvelle::tools {

// Adds the subcommand to app.
void AddBatchCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_BATCH_COMMAND_H_
