// The demonstration network: a machine profile, "TARVELL.INI", a product
// directory with its definition file, installation locations, and user and
// computer agents whose files record a month of working days.
#ifndef TARVELLE_TOOLS_DEMO_NETWORK_H_
#define TARVELLE_TOOLS_DEMO_NETWORK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tarvelle::tools {

struct DemoProduct {
  const char* description;  // what the administrator calls it
  const char* vendor;       // who makes it
  const char* owner;        // who looks after it
  const char* definition;   // how its executable is recognised
  const char* path;         // DOS path of its executable on the file server
  double popularity;        // chance that a user uses it on a working day
};

// The products the demonstration network meters.
const std::vector<DemoProduct>& DemoProducts();

// The product directory of the demonstration network, a DOS path.
inline constexpr const char* kDemoProductDir = "F:\\TARVELLE";
// The client network name of the demonstration network.
inline constexpr const char* kDemoNetworkName = "DEMONET";

struct DemoSpec {
  int users = 24;        // user agents; as many computer agents
  uint32_t seed = 1994;  // seed of the pattern of use
  int32_t now = 0;       // the time the agents' files end at
};

struct DemoNetwork {
  std::vector<std::string> user_agents;      // agent directories, DOS paths
  std::vector<std::string> computer_agents;  // agent directories, DOS paths
};

// Writes the machine profile of a network rooted at host directory dir to
// dir/machine.ini and creates the host directories it names. batch_registry,
// when not empty, is the host path of the class registry that delivers
// events to the event log dir/events.log. Stores the profile's path in
// *profile_path.
platform::Status WriteDemoProfile(const std::string& dir, const std::string& batch_registry,
                                  std::string* profile_path);

// Writes, through the current library context, everything below the
// profile: "TARVELL.INI", the definition file, the installation locations,
// the agents with "WSAGENT.INI", "WSAGENT.MET" and "WSAGENT.CRF", and the
// agent list files.
platform::Status WriteDemoNetwork(const DemoSpec& spec, DemoNetwork* network);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_DEMO_NETWORK_H_
