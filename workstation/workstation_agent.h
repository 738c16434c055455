// A workstation agent for this host: it meters the programs that one user
// runs on one computer into the agent files that collection reads.
//
// InstallAgent makes a computer agent (ProductDir\WSAGENT\WINAGENT\<name>)
// and a user agent (ProductDir\WSAGENT\WINUSER\_<name>), each with
// WSAGENT.INI (section "Control"), WSAGENT.MET (a time stamp, then records)
// and WSAGENT.CRF, and rebuilds the agent lists so that the next collection
// finds both. An AgentRunner then checks the process table every few
// seconds: each process of the user whose executable maps to a DOS path
// (the machine profile's drives) and matches a product definition from
// MEDIA.DAT\TARVELL.PDT at the installation location gets its program's
// record in both meter files, one bit per 600 seconds in which it ran.
//
//   AgentInstallOptions options;
//   options.user = "ann";
//   options.computer = "pc7";
//   AgentLayout layout;
//   Status s = InstallAgent(options, &layout);
//
//   std::unique_ptr<platform::ProcessTable> table = platform::NewHostProcessTable();
//   AgentRunner agent(layout, table.get());
//   s = agent.Open();
//   while (s.ok() && running) {
//     agent.CheckOnce();   // a failure is tried again by the next check
//     Sleep(5);
//   }
//   agent.Close();         // everything seen is written
//
// Everything goes through the current library context: its file system, its
// clock, its machine profile.
#ifndef TARVELLE_WORKSTATION_WORKSTATION_AGENT_H_
#define TARVELLE_WORKSTATION_WORKSTATION_AGENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host_dos_path.h"
#include "platform/process_table.h"
#include "platform/status.h"
#include "workstation/workstation_agent_meter_file.h"
#include "workstation/workstation_agent_names.h"
#include "workstation/workstation_agent_products.h"

namespace tarvelle::metering {

struct AgentInstallOptions {
  std::string product_dir;                         // DOS path; empty: ProductDir of TARVELL.INI
  std::string user;                                // the host user whose programs are metered
  std::string computer;                            // the computer's name
  std::string install_name = kDefaultInstallName;  // names the agents' group
};

// The layout of the installation that options describe, without touching
// the disk: the product directory from TARVELL.INI when options name none.
platform::Status DescribeInstallation(const AgentInstallOptions& options, AgentLayout* layout);

// Installs (again) the two agents of options: creates their directories,
// writes each WSAGENT.INI through an atomic replace (InstallDir: the agent
// kind's directory in network form for TARVELL.INI's ClientNetworkName),
// creates WSAGENT.MET with the current time when it is missing (an existing
// one keeps its records), notes each agent's other name in WSAGENT.CRF, and
// builds the two local agent lists and the peer list anew. Stores the
// layout in *layout. Returns OK when both agents are in the rebuilt lists;
// otherwise the first failure (the product directory must exist).
platform::Status InstallAgent(const AgentInstallOptions& options, AgentLayout* layout);

// What an agent has seen and done so far. Processes are counted once, when
// first seen, and again when they run another program (an exec) or change
// their user to the agent's.
struct AgentStats {
  uint64_t checks = 0;
  uint64_t failed_snapshots = 0;               // checks whose process table could not be read
  uint64_t processes = 0;                      // processes of the user
  uint64_t no_executable = 0;                  // their executable could not be read
  uint64_t unmapped = 0;                       // their executable has no DOS path: skipped
  uint64_t no_file_date = 0;                   // their executable's status could not be read
  uint64_t unmatched = 0;                      // no product definition matches them
  uint64_t metered = 0;                        // their program is metered
  uint64_t product_readings = 0;               // times a product file was taken into use
  uint64_t failed_flushes = 0;                 // checks that left writes for the next one
  std::vector<std::string> unmapped_examples;  // the first few distinct ones, as the host gave them
};

class AgentRunner {
 public:
  // The agent of an installation, fed by processes (not owned, must outlive
  // the runner). Nothing is read before Open.
  AgentRunner(const AgentLayout& layout, platform::ProcessTable* processes);
  AgentRunner(const AgentRunner&) = delete;
  AgentRunner& operator=(const AgentRunner&) = delete;
  ~AgentRunner();

  // Reads both WSAGENT.INI files (the installation directory and network
  // name in each), opens both meter files (creating a missing one), writes
  // the cross-reference lines that changed and reads the products. Returns
  // kNotFound when an agent is not installed, kInvalidArgument when an
  // INI names another agent or an unusable directory; a meter file or
  // cross-reference file that cannot be had yet is tried again by the checks
  // and does not fail Open.
  platform::Status Open();

  // One check at the clock's now: takes up a changed product file (looked
  // at every 30 seconds), reads the process table and marks the slot of now
  // in the record of each metered program, and for a process seen for the
  // first time every slot since it started, up to thirty days back. A
  // process (pid and start time) that runs another program since the last
  // check (an exec) or runs for another user counts as a new one from now:
  // at once when the executable's or user's length changed, else from the
  // next slot on. Notes the other names at the start of every slot; writes
  // what changed. Returns OK, or the first failure, whose work is kept and
  // tried again by the next check.
  platform::Status CheckOnce();

  // Writes everything that waits, trying a file that is locked a few times.
  // Returns OK when nothing is left unwritten.
  platform::Status Close();

  const AgentStats& stats() const { return stats_; }
  // What the meter files' notices told since the last call (a damaged file
  // set aside among them), one line each; emptied by the call.
  std::vector<std::string> TakeNotices();
  // The directories the agents' files are in, as Open found them.
  const std::string& user_files() const { return user_files_; }
  const std::string& computer_files() const { return computer_files_; }
  AgentMeterFile* user_meter_file() { return user_file_.get(); }
  AgentMeterFile* computer_meter_file() { return computer_file_.get(); }

 private:
  enum Kind : int { kMetered, kNoExecutable, kUnmapped, kNoFileDate, kUnmatched };
  // What an executable was found to be.
  struct Executable {
    Kind kind = kNoExecutable;
    std::string dos;        // its DOS path, once mapped
    LONG looked_at = 0;     // when its file date was read last
    uint64_t products = 0;  // the product generation it was matched against
    LONG file_date = 0;
    int program = -1;  // into programs_ when metered
  };
  // A metered program: one record in each meter file.
  struct Program {
    size_t user_record = 0;
    size_t computer_record = 0;
  };
  // A process (pid and start time) seen at the last check. Its executable
  // is kept to notice an exec; its first bytes here, near the other fields.
  static constexpr size_t kExecutableHead = 64;
  struct Tracked {
    // What every check reads comes first, in one cache line with the start
    // of the executable.
    uint64_t seen = 0;     // the last check that saw it
    LONG marked_to = 0;    // the slot end up to which its use is marked
    int program = -1;      // into programs_; -1: not metered
    LONG compared_to = 0;  // the slot end up to which it was compared whole
    uint32_t executable_size = 0;
    uint32_t user_size = 0;
    bool ours = false;        // it runs for the user
    bool identified = false;  // against the current products
    bool counted = false;     // in the stats
    char executable_head[kExecutableHead];
    LONG since = 0;               // from when it counts as running its program
    std::string executable_tail;  // the bytes after the head

    // True when path is the executable it runs.
    bool Runs(const std::string& path) const;
    // A new sighting at check, running path.
    void Reset(uint64_t check, const std::string& path);
  };
  // Where a tracked process was in a check.
  struct Seen {
    uint64_t key;      // pid and start time
    uint32_t tracked;  // into tracked_
  };

  platform::Status ReadAgentIni(const std::string& dir, const std::string& network_name,
                                std::string* location, std::string* files);
  const Executable& Identify(const std::string& executable, LONG now);
  void Count(Kind kind, const std::string& executable);
  uint32_t NewTracked();
  int ProgramOf(const std::string& product, LONG file_date);
  void Mark(int program, LONG from, LONG to);
  platform::Status NoteOtherNames(LONG now);
  platform::Status FlushFiles();

  const AgentLayout layout_;
  platform::ProcessTable* processes_;
  std::unique_ptr<platform::HostPathMapper> mapper_;
  std::unique_ptr<AgentProducts> products_;
  std::unique_ptr<AgentMeterFile> user_file_;
  std::unique_ptr<AgentMeterFile> computer_file_;
  std::string user_files_;      // local form
  std::string computer_files_;  // local form
  std::string network_name_;    // TARVELL.INI's ClientNetworkName
  bool opened_ = false;

  uint64_t check_ = 0;  // number of the current check
  uint64_t product_generation_ = 1;
  LONG names_noted_for_ = 0;  // the slot end whose names are noted; 0: none yet
  LONG products_looked_ = 0;  // when the product file was looked at last
  std::vector<platform::ProcessInfo> snapshot_;
  std::vector<Tracked> tracked_;  // reused through free_tracked_
  std::vector<uint32_t> free_tracked_;
  std::unordered_map<uint64_t, uint32_t> tracked_index_;     // by pid and start time
  std::vector<Seen> order_;                                  // the last check's processes, in order
  std::vector<Seen> next_order_;                             // scratch: this check's
  std::unordered_map<std::string, Executable> executables_;  // by host path
  std::vector<Program> programs_;
  std::unordered_map<std::string, int> program_index_;  // product string and file date
  AgentStats stats_;
};

}  // namespace tarvelle::metering

#endif  // TARVELLE_WORKSTATION_WORKSTATION_AGENT_H_
