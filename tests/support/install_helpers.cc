#include "support/install_helpers.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

namespace tarvelle::testing {

void MakeAgent(TestPlatform& tp, const std::string& dir, const std::string& node,
               const std::string& network, const std::string& install_name,
               const std::string& install_dir) {
  WriteFileAt(tp, dir + "\\WSAGENT.INI",
              "[Control]\r\nInstallDir=" + install_dir + "\r\nInstallName=" + install_name +
                  "\r\nNodeName=" + node + "\r\nNetworkName=" + network + "\r\n");
}

std::vector<std::string> NamesIn(TestPlatform& tp, const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  std::vector<std::string> names;
  if (!tp.mem_fs.List(dir + "\\*.*", platform::kAttrDirectory | platform::kAttrHidden, &entries)
           .ok()) {
    return {"<error>"};
  }
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

HostTempDir::HostTempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarvelle-install-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

HostTempDir::~HostTempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace tarvelle::testing
