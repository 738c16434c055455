#include "workstation/workstation_agent_names.h"

#include "install/agent_list.h"
#include "platform/dos_path.h"

namespace tarvelle::metering {
namespace {

using platform::Status;

// The longest agent file path: it must fit the system's 260-byte buffers.
constexpr size_t kMaxFilePath = 259;

std::string AgentNamePart(std::string_view name, size_t width) {
  std::string out;
  for (char c : name) {
    if (out.size() == width) break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += kept ? c : '_';
  }
  return out;
}

std::string IniValue(const std::string& value, size_t width) {
  std::string out = value.substr(0, width);
  install::ReplaceUnsafeBytes(&out);
  return out;
}

}  // namespace

std::string UserAgentName(std::string_view user) {
  if (user.empty()) return {};
  return "_" + AgentNamePart(user, install::kNetworkNameWidth - 1);
}

std::string ComputerAgentName(std::string_view computer) {
  std::string name = AgentNamePart(computer, install::kNetworkNameWidth);
  if (!name.empty() && name[0] == '_') name[0] = '-';
  return name;
}

std::string JoinDosPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '\\') return dir + name;
  return dir + "\\" + name;
}

Status DescribeAgent(const std::string& product_dir, const std::string& user,
                     const std::string& computer, AgentLayout* out) {
  if (product_dir.empty()) return Status::InvalidArgument("no product directory");
  platform::DosPath parsed;
  Status s = platform::ParseDosPath(product_dir, "", &parsed);
  if (!s.ok() || platform::HasWildcards(product_dir)) {
    return Status::InvalidArgument("the product directory is no absolute DOS path: " + product_dir);
  }
  AgentLayout layout;
  layout.product_dir = parsed.ToString();
  layout.user = user;
  layout.computer = computer;
  layout.user_network_name = UserAgentName(user);
  layout.computer_network_name = ComputerAgentName(computer);
  if (layout.user_network_name.empty()) return Status::InvalidArgument("no user name");
  if (layout.computer_network_name.empty()) return Status::InvalidArgument("no computer name");
  layout.user_dir =
      JoinDosPath(JoinDosPath(layout.product_dir, kUserAgentsDir), layout.user_network_name);
  layout.computer_dir = JoinDosPath(JoinDosPath(layout.product_dir, kComputerAgentsDir),
                                    layout.computer_network_name);
  for (const std::string* dir : {&layout.user_dir, &layout.computer_dir}) {
    if (JoinDosPath(*dir, kAgentMeterFile).size() > kMaxFilePath) {
      return Status::InvalidArgument("the product directory is too long for agent files: " +
                                     product_dir);
    }
  }
  *out = std::move(layout);
  return Status::OK();
}

std::string AgentIniText(const std::string& install_dir, const std::string& install_name,
                         const std::string& node_name, const std::string& network_name) {
  std::string text = "[Control]\r\n";
  text += "InstallDir=" + IniValue(install_dir, install::kInstallDirWidth) + "\r\n";
  text += "InstallName=" + IniValue(install_name, install::kInstallNameWidth) + "\r\n";
  text += "NodeName=" + IniValue(node_name, install::kNodeNameWidth) + "\r\n";
  text += "NetworkName=" + IniValue(network_name, install::kNetworkNameWidth) + "\r\n";
  return text;
}

}  // namespace tarvelle::metering
