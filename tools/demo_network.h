// The demonstration network: a machine profile, a product directory, and
// user agents whose meter files record a month of working days.
#ifndef TARVELLE_TOOLS_DEMO_NETWORK_H_
#define TARVELLE_TOOLS_DEMO_NETWORK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tarvelle::tools {

struct DemoProduct {
  std::string description;  // what the administrator calls it
  std::string path;         // DOS path of its executable
  double popularity;        // chance that a user uses it on a working day
};

// The products the demonstration network meters.
const std::vector<DemoProduct>& DemoProducts();

// The product directory of the demonstration network, a DOS path.
inline constexpr const char* kDemoProductDir = "F:\\TARVELLE";

// Writes the machine profile of a network rooted at host directory dir to
// dir/machine.ini and creates the host directories it names. Stores the
// profile's path in *profile_path.
platform::Status WriteDemoProfile(const std::string& dir, std::string* profile_path);

// Writes, through the current library context, one user agent directory
// under kDemoProductDir\WSAGENT\WINUSER for each of users users, each with a
// meter file of thirty days of ten-minute slots ending at now. The pattern of
// use is drawn from seed. Stores the agent directories in *agents.
platform::Status WriteDemoAgents(int users, uint32_t seed, int32_t now,
                                 std::vector<std::string>* agents);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_DEMO_NETWORK_H_
