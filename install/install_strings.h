// The texts of the string resources that the installation support shows.
//
//   std::string text = FormatInstallString(kIdsNoNodeName, ini_path);
#ifndef TARVELLE_INSTALL_INSTALL_STRINGS_H_
#define TARVELLE_INSTALL_INSTALL_STRINGS_H_

#include <string>

namespace tarvelle::install {

enum : int {
  kIdsNoInstallDir = 73,    // "Can't get 'InstallDir' from %s"
  kIdsNoNetworkName = 74,   // "Can't get 'NetworkName' from %s"
  kIdsNoNodeName = 75,      // "Can't get 'NodeName' from %s"
  kIdsNoInstallName = 76,   // "Can't get 'InstallName' from %s"
  kIdsUnknownDir = 77,      // "Unknown"
  kIdsUndefinedName = 78,   // "Undefined"
};

// The text of resource id; empty for an id without one.
const char* InstallString(int id);

// The text of resource id with its one "%s" replaced by argument.
std::string FormatInstallString(int id, const std::string& argument);

}  // namespace tarvelle::install

#endif  // TARVELLE_INSTALL_INSTALL_STRINGS_H_
