// Host paths for the command-line tool: the few things it does outside the
// DOS world of the library (making the folders of a demonstration network and
// writing its machine profile).
#ifndef TARVELLE_TOOLS_HOST_FILES_H_
#define TARVELLE_TOOLS_HOST_FILES_H_

#include <string>

#include "platform/status.h"

namespace tarvelle::platform {

// The user's data directory for the system: $XDG_DATA_HOME/tarvelle, else
// $HOME/.local/share/tarvelle.
std::string UserDataDirectory();
// The absolute form of a host path (relative to the working directory).
std::string AbsoluteHostPath(const std::string& path);
// Creates a host directory and its missing parents.
Status MakeHostDirectories(const std::string& path);
// Writes text to a host file, replacing it atomically.
Status WriteHostFile(const std::string& path, const std::string& text);
// True when a regular host file exists at path.
bool HostFileExists(const std::string& path);
// Sets an environment variable of this process, for the modules it loads.
Status SetHostEnvironment(const std::string& name, const std::string& value);
// The directory of this process's executable ("" when it cannot be read).
std::string HostExecutableDirectory();
// True when the standard error stream is a terminal.
bool StandardErrorIsTerminal();

}  // namespace tarvelle::platform

#endif  // TARVELLE_TOOLS_HOST_FILES_H_
