#include "tools/demo_command.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "platform/host_files.h"
#include "platform/library_context.h"
#include "tools/demo_network.h"
#include "tools/report_command.h"

namespace tarvelle::tools {
namespace {

struct DemoOptions {
  std::string dir;
  DemoSpec spec;
  ReportOptions report;
};

// The batch object's server module: beside the built tool, or installed.
std::string BatchModule() {
  for (const char* path : {TARVELLE_BATCH_BUILD_PATH, TARVELLE_BATCH_INSTALL_PATH}) {
    if (platform::HostFileExists(path)) return path;
  }
  return "";
}

void Check(const platform::Status& s) {
  if (!s.ok()) throw std::runtime_error(s.ToString());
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
        registry, "; program identifier = class identifier, server module\n[Classes]\n"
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
  if (!options.report.json) {
    std::cout << "Demonstration network in " << dir << ": " << network.user_agents.size()
              << " user agents and " << network.computer_agents.size() << " computer agents in "
              << kDemoProductDir << "\\WSAGENT\n\n";
  }
  RunReport(options.report);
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
  demo->add_flag("--json", options->report.json, "Write the report as JSON");
  demo->add_option("--chart", options->report.chart_file, "Also write an SVG chart to FILE")
      ->type_name("FILE");
  demo->callback([options] { RunDemo(*options); });
}

}  // namespace tarvelle::tools
