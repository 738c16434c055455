#include "install/install_strings.h"

namespace tarvelle::install {
const char* InstallString(int id) {
  const char* text = id >= 0 ? resources::NamedStringText(static_cast<unsigned>(id)) : nullptr;
  return text != nullptr ? text : "";
}

std::string FormatInstallString(int id, const std::string& argument) {
  std::string text = InstallString(id);
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

}  // namespace tarvelle::install
