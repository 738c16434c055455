// Where a workstation agent lives and what its files are called: the agent
// names made from a user's and a computer's names, the two agent
// directories below the product directory, and the text of WSAGENT.INI.
//
//   AgentLayout layout;
//   Status s = DescribeAgent("F:\\TARVELLE", "ann", "pc-7", &layout);
//   // layout.user_dir == "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN"
//   // layout.computer_dir == "F:\\TARVELLE\\WSAGENT\\WINAGENT\\PC-7"
#ifndef TARVELLE_WORKSTATION_WORKSTATION_AGENT_NAMES_H_
#define TARVELLE_WORKSTATION_WORKSTATION_AGENT_NAMES_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace tarvelle::metering {

// The agent directories below the product directory.
inline constexpr const char* kComputerAgentsDir = "WSAGENT\\WINAGENT";
inline constexpr const char* kUserAgentsDir = "WSAGENT\\WINUSER";
// The files of an agent directory.
inline constexpr const char* kAgentIniFile = "WSAGENT.INI";
inline constexpr const char* kAgentMeterFile = "WSAGENT.MET";
inline constexpr const char* kAgentCrossRefFile = "WSAGENT.CRF";
// The export at an installation location, which the agent reads.
inline constexpr const char* kMediaProducts = "MEDIA.DAT\\TARVELL.PDT";
// The installation name (and so the group) of agents installed without one.
inline constexpr const char* kDefaultInstallName = "Linux";

// The names and directories of one installation: a computer agent and a user
// agent for one user on one computer.
struct AgentLayout {
  std::string product_dir;            // absolute DOS path, without a trailing backslash
  std::string user;                   // the host user whose programs are metered
  std::string computer;               // the computer's name
  std::string user_network_name;      // "_" and at most 7 more characters
  std::string computer_network_name;  // at most 8 characters, never "_" first
  std::string user_dir;               // product_dir\WSAGENT\WINUSER\<user_network_name>
  std::string computer_dir;           // product_dir\WSAGENT\WINAGENT\<computer_network_name>
};

// The network name of a user's agent: "_" and the name in upper case, with
// every byte but the letters, digits, "-" and "_" made "_", cut to 8 bytes.
// Empty for an empty name.
std::string UserAgentName(std::string_view user);
// The network name of a computer's agent: the name as above without the
// "_", a first "_" made "-" (a "_" marks user agents), cut to 8 bytes. Empty
// for an empty name.
std::string ComputerAgentName(std::string_view computer);

// Fills *out for product_dir (an absolute DOS path: "F:\TARVELLE" or a
// network path) and the names. Returns kInvalidArgument, naming the cause,
// for an empty or relative product directory, an empty user or computer
// name, and directories too long for the agents' file paths.
platform::Status DescribeAgent(const std::string& product_dir, const std::string& user,
                               const std::string& computer, AgentLayout* out);

// The text of an agent's WSAGENT.INI (section "Control", CR LF lines) for
// the installation directory, installation name, node name and network
// name. Each value is cut to the width the installation record gives it
// (260, 64, 31, 8) and has "|" and control bytes made "_", so that a value
// stays on its line.
std::string AgentIniText(const std::string& install_dir, const std::string& install_name,
                         const std::string& node_name, const std::string& network_name);

// dir, a backslash unless dir ends with one, and name.
std::string JoinDosPath(const std::string& dir, const std::string& name);

}  // namespace tarvelle::metering

#endif  // TARVELLE_WORKSTATION_WORKSTATION_AGENT_NAMES_H_
