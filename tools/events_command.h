// `tarvelle events`: shows the event log that the batch object writes, with
// the library's own event descriptions.
#ifndef TARVELLE_TOOLS_EVENTS_COMMAND_H_
#define TARVELLE_TOOLS_EVENTS_COMMAND_H_

#include <CLI/CLI.hpp>

namespace tarvelle::tools {

// Adds the subcommand to app.
void AddEventsCommand(CLI::App& app);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_EVENTS_COMMAND_H_
