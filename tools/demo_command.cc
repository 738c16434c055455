#include "tools/demo_command.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include <chrono>
#include <thread>

#include <tarvelle/tarvelle.h>

#include "collection/load_save.h"
#include "objects/host_services.h"
#include "platform/library_context.h"
#include "platform/process_table.h"
#include "tools/demo_network.h"
#include "tools/host_files.h"
#include "tools/report_command.h"
#include "workstation/workstation_agent.h"

namespace tarvelle::tools {
namespace {

struct DemoOptions {
  std::string dir;
  DemoSpec spec;
  ReportOptions report;
  int agent_seconds = 3;     // how long the real agent of this machine meters
  bool set_up_only = false;  // leave the agents' data uncollected
};

// The batch object's server module: where an installation puts it relative
// to this tool (so that an installed tree may move), else in the build tree,
// else at the installation's configured prefix.
std::string BatchModule() {
  const std::string tool_dir = platform::HostExecutableDirectory();
  const std::string beside_tool =
      tool_dir.empty() ? std::string() : tool_dir + "/" + TARVELLE_BATCH_RELATIVE_PATH;
  for (const std::string& path : {beside_tool, std::string(TARVELLE_BATCH_BUILD_PATH),
                                  std::string(TARVELLE_BATCH_INSTALL_PATH)}) {
    if (!path.empty() && platform::HostFileExists(path)) return path;
  }
  return "";
}

void Check(const platform::Status& s) {
  if (!s.ok()) throw std::runtime_error(s.ToString());
}

// Installs the agent of this machine for the user running the demonstration,
// exports the definitions to it through a save of the main database, and
// lets it meter for a few seconds: the tarvelle command itself is one of the
// products. Returns what it did, for the report's header.
std::string RunRealAgent(int seconds) {
  metering::AgentInstallOptions install;
  install.product_dir = kDemoProductDir;
  install.user = platform::HostUserName();
  install.computer = platform::HostComputerName();
  metering::AgentLayout layout;
  platform::Status s = metering::InstallAgent(install, &layout);
  if (!s.ok()) return "the agent of this machine could not be installed: " + s.ToString();
  CLicenseData* db = CLicenseData::AddRef(nullptr);
  if (db != nullptr) {
    platform::Status s = database::LastDatabaseStatus();  // of the load
    if (s.ok()) {
      db->Save(nullptr);  // exports the definitions to every installation
      s = database::LastDatabaseStatus();
    }
    db->Release();
    if (!s.ok()) throw std::runtime_error(s.message());
  }
  std::unique_ptr<platform::ProcessTable> table = platform::NewHostProcessTable();
  metering::AgentRunner agent(layout, table.get());
  s = agent.Open();
  if (!s.ok()) return "the agent of this machine could not start: " + s.ToString();
  for (int i = 0; i <= seconds; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    agent.CheckOnce();
  }
  agent.Close();
  return "the agent of this machine (" + layout.user_network_name + " on " +
         layout.computer_network_name + ") metered " + std::to_string(agent.stats().metered) +
         " of " + std::to_string(agent.stats().processes) + " processes of " + install.user +
         " for " + std::to_string(seconds) + " s";
}

void RunDemo(const DemoOptions& options) {
  std::string dir = platform::AbsoluteHostPath(
      options.dir.empty() ? platform::UserDataDirectory() + "/demo" : options.dir);
  Check(platform::MakeHostDirectories(dir));
  std::string registry;
  std::string module = BatchModule();
  if (!module.empty()) {
    registry = dir + "/classes.ini";
    Check(platform::WriteHostFile(
        registry,
        "; program identifier = class identifier, server module\n[Classes]\n"
        "Tarvelle.NAS_Batch={C4AF0214-C1B7-4D9F-B964-364BBCA80F87}," +
            module + "\n"));
  }
  std::string profile_path;
  Check(WriteDemoProfile(dir, registry, &profile_path));
  // The batch object reads the profile of the process to find the event log.
  Check(platform::SetHostEnvironment("TARVELLE_MACHINE", profile_path));

  platform::MachineProfile profile;
  Check(platform::MachineProfile::LoadFile(profile_path, &profile));
  platform::HostServices host(profile);
  platform::LibraryContext context(host.platform());
  platform::ScopedLibraryContext use(&context);

  DemoSpec spec = options.spec;
  spec.now = host.platform().clock->Now();
  DemoNetwork network;
  Check(WriteDemoNetwork(spec, &network));
  std::string real_agent = options.agent_seconds > 0 ? RunRealAgent(options.agent_seconds) : "";
  if (!options.report.json) {
    std::cout << "Demonstration network in " << dir << ": " << network.user_agents.size()
              << " user agents and " << network.computer_agents.size() << " computer agents in "
              << kDemoProductDir << "\\WSAGENT\n";
    if (!real_agent.empty()) std::cout << "Also " << real_agent << ".\n";
    std::cout << "\n";
  }
  if (!options.set_up_only) RunReport(options.report);
  if (!options.report.json) {
    std::cout << "\nTo work on this network with the other subcommands:\n"
              << "  export TARVELLE_MACHINE=" << profile_path << "\n";
  }
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
  auto options = std::make_shared<DemoOptions>();
  CLI::App* demo = app.add_subcommand(
      "demo", "Set up a demonstration network of agents in DIR and report its usage");
  demo->add_option("DIR", options->dir,
                   "Directory of the network (default: the user's data directory)");
  demo->add_option("--users", options->spec.users, "Number of user agents")
      ->check(CLI::Range(1, 99));
  demo->add_option("--seed", options->spec.seed, "Seed of the pattern of use");
  demo->add_option("--agent-seconds", options->agent_seconds,
                   "How long the real agent of this machine meters (0: not at all)")
      ->check(CLI::Range(0, 600));
  demo->add_flag("--json", options->report.json, "Write the report as JSON");
  demo->add_flag("--set-up-only", options->set_up_only,
                 "Only write the network; collect and report nothing");
  demo->add_option("--chart", options->report.chart_file, "Also write an SVG chart to FILE")
      ->type_name("FILE");
  demo->callback([options] { RunDemo(*options); });
}

}  // namespace tarvelle::tools
