#include "install/install_strings.h"

namespace tarvelle::install {
namespace {

struct StringResource {
  int id;
  const char* text;
};

constexpr StringResource kStrings[] = {
    {kIdsNoInstallDir, "Can't get 'InstallDir' from %s"},
    {kIdsNoNetworkName, "Can't get 'NetworkName' from %s"},
    {kIdsNoNodeName, "Can't get 'NodeName' from %s"},
    {kIdsNoInstallName, "Can't get 'InstallName' from %s"},
    {kIdsUnknownDir, "Unknown"},
    {kIdsUndefinedName, "Undefined"},
};

}  // namespace

const char* InstallString(int id) {
  for (const StringResource& s : kStrings) {
    if (s.id == id) return s.text;
  }
  return "";
}

std::string FormatInstallString(int id, const std::string& argument) {
  std::string text = InstallString(id);
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

}  // namespace tarvelle::install
