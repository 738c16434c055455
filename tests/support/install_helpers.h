// Helpers for the installation support tests: directories and agents in the
// test platform's memory file system, and a fresh host directory.
#ifndef TARVELLE_TESTS_SUPPORT_INSTALL_HELPERS_H_
#define TARVELLE_TESTS_SUPPORT_INSTALL_HELPERS_H_

#include <string>
#include <vector>

#include "support/test_platform.h"

namespace tarvelle::testing {

// Makes the agent directory dir with a "WSAGENT.INI" holding a section
// "Control" with the given values, CR LF lines.
void MakeAgent(TestPlatform& tp, const std::string& dir, const std::string& node,
               const std::string& network, const std::string& install_name,
               const std::string& install_dir);

// The names in a directory of the memory file system (files and
// directories), sorted.
std::vector<std::string> NamesIn(TestPlatform& tp, const std::string& dir);

// A directory made with mkdtemp, removed with its content at destruction.
class HostTempDir {
 public:
  HostTempDir();
  ~HostTempDir();
  HostTempDir(const HostTempDir&) = delete;
  HostTempDir& operator=(const HostTempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_INSTALL_HELPERS_H_
