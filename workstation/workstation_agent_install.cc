// Installing a workstation agent: its two directories and files, and the
// agent lists that let collection find them.
#include <tarvelle/exceptions.h>

#include <cstring>
#include <memory>

#include "collection/load_save.h"
#include "install/agent_list.h"
#include "install/path_mapping.h"
#include "platform/dos_path.h"
#include "platform/library_context.h"
#include "workstation/workstation_agent.h"
#include "workstation/workstation_agent_cross_ref.h"

namespace tarvelle::metering {
namespace {

using platform::FileSystem;
using platform::Status;

FileSystem* Files() { return platform::LibraryContext::Current().platform().file_system; }

// Makes dir and the directories up to it below parent, which must exist.
// Each of them that exists already must be a directory and no symbolic link:
// the agent's files are never written where a link leads.
Status MakeDirectoriesBelow(const std::string& parent, const std::string& dir) {
  FileSystem* fs = Files();
  platform::FileStatus st;
  Status s = fs->GetStatus(parent, &st);
  if (!s.ok()) return s;
  if ((st.attributes & platform::kAttrDirectory) == 0) {
    return Status::InvalidArgument("not a directory: " + parent);
  }
  for (size_t pos = parent.size(); pos != std::string::npos;) {
    size_t next = dir.find('\\', pos + 1);
    const std::string part = dir.substr(0, next);
    s = fs->MakeDirectory(part);
    if (!s.ok() && s.code() != Status::Code::kAlreadyExists) return s;
    s = fs->GetStatus(part, &st);
    if (s.ok() && (st.link || (st.attributes & platform::kAttrDirectory) == 0)) {
      s = Status::AccessDenied("not a directory of its own (a symbolic link or a file): " + part);
    }
    if (!s.ok()) return s;
    pos = next;
  }
  return Status::OK();
}

Status WriteIni(const std::string& path, const std::string& text) {
  return platform::ReplaceFile(
      Files(), path, [&text](platform::File* f) { return f->Write(text.data(), text.size()); });
}

// One agent of the installation.
struct AgentToInstall {
  const char* kind;  // the agent directory kind below the product directory
  const std::string* network_name;
  const std::string* node_name;
  const std::string* dir;
  const std::string* other_name;  // named in its cross-reference file
};

Status InstallOne(const AgentLayout& layout, const AgentToInstall& agent,
                  const std::string& install_name, const std::string& client_network_name) {
  const std::string kind_dir = JoinDosPath(layout.product_dir, agent.kind);
  Status s = MakeDirectoriesBelow(layout.product_dir, *agent.dir);
  if (!s.ok()) return s;
  // The installation directory in the form every workstation can use; the
  // agent's files are that directory and the network name.
  std::string install_dir = kind_dir;
  if (!install::ToNetworkForm(&install_dir, client_network_name.c_str(),
                              install::kInstallDirWidth)) {
    return Status::InvalidArgument("no network form of " + kind_dir);
  }
  s = WriteIni(JoinDosPath(*agent.dir, kAgentIniFile),
               AgentIniText(install_dir, install_name, *agent.node_name, *agent.network_name));
  if (!s.ok()) return s;
  AgentMeterFile meter_file(JoinDosPath(*agent.dir, kAgentMeterFile));
  s = meter_file.Open();
  if (!s.ok()) return s;
  platform::Clock* clock = platform::LibraryContext::Current().platform().clock;
  return NoteOtherName(*agent.dir, *agent.other_name, clock->Now(), nullptr);
}

// Deletes the lists that may not know the agents and builds them again.
Status RebuildLists(const AgentLayout& layout, const std::string& client_network_name) {
  struct List {
    std::string directory;
    bool peer;
    const std::string* network_name;  // the agent it must find, or null
  };
  const List lists[] = {
      {JoinDosPath(layout.product_dir, kComputerAgentsDir), false, &layout.computer_network_name},
      {JoinDosPath(layout.product_dir, kUserAgentsDir), false, &layout.user_network_name},
      {layout.product_dir, true, nullptr},
  };
  for (const List& list : lists) {
    Status s = install::DeleteAgentFile(
        JoinDosPath(list.directory, list.peer ? "PEER.LST" : "WSAGENT.LST"));
    if (!s.ok() && !s.IsNotFound()) return s;
  }
  try {
    for (const List& list : lists) {
      install::AgentList built(list.directory, client_network_name, list.peer, false);
      if (!built.loaded()) return Status::IOError("cannot build " + built.list_path());
      for (const std::string* name : {&layout.computer_network_name, &layout.user_network_name}) {
        if (!list.peer && name != list.network_name) continue;
        GETNAMEHDR entry;
        std::memset(&entry, 0, sizeof entry);
        if (!built.FindByNetworkName(name->c_str(), &entry)) {
          return Status::IOError(built.list_path() + " does not list " + *name);
        }
      }
    }
  } catch (const CMemoryException&) {
    return Status::OutOfMemory("building the agent lists");
  }
  return Status::OK();
}

}  // namespace

Status DescribeInstallation(const AgentInstallOptions& options, AgentLayout* layout) {
  std::string product_dir = options.product_dir;
  if (product_dir.empty()) {
    Status configured;
    product_dir = database::ReadConfiguration(&configured).product_dir;
    if (!configured.ok()) return configured;
  }
  if (product_dir.empty()) {
    return Status::InvalidArgument("no product directory: TARVELL.INI names no ProductDir");
  }
  return DescribeAgent(product_dir, options.user, options.computer, layout);
}

Status InstallAgent(const AgentInstallOptions& options, AgentLayout* layout) {
  if (Files() == nullptr) return Status::InvalidArgument("no file system");
  Status s = DescribeInstallation(options, layout);
  if (!s.ok()) return s;
  const std::string network_name = database::ReadConfiguration().client_network_name;
  const AgentToInstall agents[] = {
      {kComputerAgentsDir, &layout->computer_network_name, &layout->computer, &layout->computer_dir,
       &layout->user_network_name},
      {kUserAgentsDir, &layout->user_network_name, &layout->user, &layout->user_dir,
       &layout->computer_network_name},
  };
  for (const AgentToInstall& agent : agents) {
    s = InstallOne(*layout, agent, options.install_name, network_name);
    if (!s.ok()) return s;
  }
  return RebuildLists(*layout, network_name);
}

}  // namespace tarvelle::metering
