#include "tools/demo_command.h"

#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/host_files.h"
#include "platform/library_context.h"
#include "tools/demo_network.h"
#include "tools/usage_report.h"

namespace tarvelle::tools {
namespace {

struct DemoOptions {
  std::string dir;
  int users = 24;
  uint32_t seed = 1994;
};

void RunDemo(const DemoOptions& options) {
  std::string dir = options.dir.empty() ? platform::UserDataDirectory() + "/demo" : options.dir;
  std::string profile_path;
  platform::Status s = WriteDemoProfile(dir, &profile_path);
  if (!s.ok()) throw std::runtime_error(s.ToString());

  platform::MachineProfile profile;
  s = platform::MachineProfile::LoadFile(profile_path, &profile);
  if (!s.ok()) throw std::runtime_error(s.ToString());
  platform::HostServices host(profile);
  platform::LibraryContext context(host.platform());
  platform::ScopedLibraryContext use(&context);

  int32_t now = host.platform().clock->Now();
  std::vector<std::string> agents;
  s = WriteDemoAgents(options.users, options.seed, now, &agents);
  if (!s.ok()) throw std::runtime_error(s.ToString());

  std::vector<ProgramUsage> usage;
  s = SummariseUsage(agents, now, &usage);
  if (!s.ok()) throw std::runtime_error(s.ToString());
  std::map<std::string, std::string> descriptions;
  for (const DemoProduct& p : DemoProducts()) descriptions[p.path] = p.description;

  std::cout << "Demonstration network in " << platform::AbsoluteHostPath(dir) << ": "
            << agents.size() << " user agents under " << kDemoProductDir
            << "\\WSAGENT\\WINUSER\n\n";
  PrintUsage(usage, descriptions, std::cout);
  std::cout << "\nTo work on this network with the other subcommands:\n"
            << "  export TARVELLE_MACHINE=" << profile_path << "\n";
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
  auto options = std::make_shared<DemoOptions>();
  CLI::App* demo = app.add_subcommand(
      "demo", "Set up a demonstration network of agents in DIR and report its usage");
  demo->add_option("DIR", options->dir,
                   "Directory of the network (default: the user's data directory)");
  demo->add_option("--users", options->users, "Number of user agents")
      ->check(CLI::Range(1, 500));
  demo->add_option("--seed", options->seed, "Seed of the pattern of use");
  demo->callback([options] { RunDemo(*options); });
}

}  // namespace tarvelle::tools
