#include "tools/agent_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/library_context.h"
#include "platform/process_table.h"
#include "tools/host_files.h"
#include "tools/interrupt.h"
#include "workstation/workstation_agent.h"

namespace tarvelle::tools {
namespace {

struct AgentOptions {
  metering::AgentInstallOptions install;
  int interval = 5;   // seconds between checks
  bool once = false;  // one check, then stop
  int duration = 0;   // seconds to run; 0: until stopped
};

// Host texts may hold any byte: shown with the unprintable ones escaped.
std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

void FillDefaults(metering::AgentInstallOptions* options) {
  if (options->user.empty()) options->user = platform::HostUserName();
  if (options->computer.empty()) options->computer = platform::HostComputerName();
}

void Fail(const platform::Status& s) { throw std::runtime_error(s.ToString()); }

// The default machine profile's drives live under the user's data directory,
// which a new user does not have yet: installing is what makes them.
void MakeDefaultDrives() {
  const platform::MachineProfile* profile = platform::LibraryContext::Current().platform().profile;
  if (profile == nullptr || !profile->source.empty()) return;
  for (const auto& [letter, dir] : profile->drives) {
    platform::Status s = platform::MakeHostDirectories(dir);
    if (!s.ok()) Fail(s);
  }
}

void RunInstall(AgentOptions options) {
  FillDefaults(&options.install);
  MakeDefaultDrives();
  metering::AgentLayout layout;
  platform::Status s = metering::InstallAgent(options.install, &layout);
  if (!s.ok()) Fail(s);
  std::cout << "Installed the agents of user " << Printable(layout.user) << " ("
            << layout.user_network_name << ") and computer " << Printable(layout.computer) << " ("
            << layout.computer_network_name << "):\n  " << layout.user_dir << "\n  "
            << layout.computer_dir << "\n";
}

void PrintSummary(const metering::AgentStats& stats, std::ostream& out) {
  out << "tarvelle agent: " << stats.checks << " checks, " << stats.processes
      << " processes of the user: " << stats.metered << " metered, " << stats.unmatched
      << " of no product, " << stats.unmapped << " skipped without a DOS path, "
      << stats.no_file_date << " without a file date, " << stats.no_executable
      << " without a readable executable\n";
  for (const std::string& path : stats.unmapped_examples) {
    out << "  no DOS path (no drive of the machine profile holds it): " << Printable(path) << "\n";
  }
}

void RunAgent(AgentOptions options) {
  FillDefaults(&options.install);
  metering::AgentLayout layout;
  platform::Status s = metering::DescribeInstallation(options.install, &layout);
  if (!s.ok()) Fail(s);
  std::unique_ptr<platform::ProcessTable> table = platform::NewHostProcessTable();
  metering::AgentRunner agent(layout, table.get());
  // A damaged meter file is told as soon as it is found, and ends the run
  // with a failure once everything is written.
  size_t damage_notices = 0;
  auto tell_notices = [&agent, &damage_notices] {
    for (const std::string& notice : agent.TakeNotices()) {
      std::cerr << "tarvelle agent: " << Printable(notice) << "\n";
      ++damage_notices;
    }
  };
  s = agent.Open();
  tell_notices();
  if (!s.ok()) Fail(s);
  std::cerr << "tarvelle agent: metering " << Printable(layout.user) << " on "
            << Printable(layout.computer) << " into " << agent.user_files() << " and "
            << agent.computer_files() << "\n";

  platform::InterruptWatch watch;
  platform::Clock* clock = platform::LibraryContext::Current().platform().clock;
  const int32_t started = clock->Now();
  std::string last_failure;
  while (!watch.interrupted()) {
    s = agent.CheckOnce();
    tell_notices();
    // A failure is told once, not at every check that repeats it.
    std::string failure = s.ok() ? std::string() : s.ToString();
    if (!failure.empty() && failure != last_failure) {
      std::cerr << "tarvelle agent: " << failure << " (tried again)\n";
    }
    last_failure = failure;
    if (options.once) break;
    if (options.duration > 0 && clock->Now() - started >= options.duration) break;
    watch.Wait(options.interval * 1000);
  }
  s = agent.Close();
  tell_notices();
  PrintSummary(agent.stats(), std::cerr);
  if (!s.ok()) Fail(s);
  if (damage_notices > 0) {
    throw std::runtime_error("a meter file was damaged: " + std::to_string(damage_notices) +
                             " notice(s) above");
  }
}

void AddLayoutOptions(CLI::App* command, AgentOptions* options) {
  command->add_option("--user", options->install.user,
                      "The user whose programs are metered (default: the current user)");
  command->add_option("--computer", options->install.computer,
                      "The computer's name (default: the host's name)");
  command->add_option("--location", options->install.product_dir,
                      "The product directory to install under, a DOS path "
                      "(default: ProductDir of TARVELL.INI)");
}

}  // namespace

void AddAgentCommand(CLI::App& app) {
  auto options = std::make_shared<AgentOptions>();
  CLI::App* agent = app.add_subcommand(
      "agent", "The workstation agent of this machine: meters the programs a user runs");
  agent->require_subcommand(1);

  CLI::App* install = agent->add_subcommand(
      "install", "Install the computer and user agents and register them for collection");
  AddLayoutOptions(install, options.get());
  install->add_option("--install-name", options->install.install_name,
                      "The installation name, which names the agents' group");
  install->callback([options] { RunInstall(*options); });

  CLI::App* run = agent->add_subcommand(
      "run", "Meter in the foreground until stopped (SIGINT, SIGTERM), writing everything");
  AddLayoutOptions(run, options.get());
  run->add_option("--interval", options->interval, "Seconds between checks")
      ->check(CLI::Range(1, 3600));
  run->add_flag("--once", options->once, "Check once and stop");
  run->add_option("--duration", options->duration, "Stop after this many seconds (0: never)")
      ->check(CLI::Range(0, 100000000));
  run->callback([options] { RunAgent(*options); });
}

}  // namespace tarvelle::tools
