// The texts of the string resources that the installation support shows,
// from the named strings of resources/strings.txt.
//
//   std::string text = FormatInstallString(resources::kNoNodeName, ini_path);
#ifndef TARVELLE_INSTALL_INSTALL_STRINGS_H_
#define TARVELLE_INSTALL_INSTALL_STRINGS_H_

#include <string>

#include "resources/resource_ids.h"

namespace tarvelle::install {

// The text of resource id; empty for an id without one.
const char* InstallString(int id);

// The text of resource id with its one "%s" replaced by argument.
std::string FormatInstallString(int id, const std::string& argument);

}  // namespace tarvelle::install

#endif  // TARVELLE_INSTALL_INSTALL_STRINGS_H_
