// The host's process table: which programs run, for whom, since when.
//
// A workstation agent takes a snapshot every few seconds. The host table
// reads /proc; the scripted table plays a list of processes that start and
// end on a clock, for tests and benchmarks:
//
//   std::unique_ptr<ProcessTable> table = NewHostProcessTable();
//   std::vector<ProcessInfo> procs;
//   if (table->Snapshot(&procs).ok())
//     for (const ProcessInfo& p : procs) ... p.executable, p.user, p.start_time ...
//
// Every text comes from the host as it is and may hold any byte; each is cut
// to its bound (kMaxExecutable, kMaxUserName, kMaxCommand).
#ifndef TARVELLE_PLATFORM_PROCESS_TABLE_H_
#define TARVELLE_PLATFORM_PROCESS_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/status.h"

namespace tarvelle::platform {

// Bounds of the texts of a process, in bytes.
inline constexpr size_t kMaxExecutable = 4096;
inline constexpr size_t kMaxUserName = 256;
inline constexpr size_t kMaxCommand = 64;

struct ProcessInfo {
  int32_t pid = 0;         // process id
  int32_t start_time = 0;  // when it started, seconds since 1970
  std::string executable;  // host path of its program; empty when it cannot be read
  std::string user;        // name of its real user; the user id in decimal without a name
  std::string command;     // its command name
};

class ProcessTable {
 public:
  ProcessTable() = default;
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;
  virtual ~ProcessTable() = default;

  // Replaces *out with the processes that run now, in no particular order
  // (its storage is reused). A process that ends while the table is read is
  // left out. Returns non-OK, with *out empty, when the table itself cannot
  // be read.
  virtual Status Snapshot(std::vector<ProcessInfo>* out) = 0;
};

// The host's table over /proc: the executable from the link /proc/PID/exe
// (a program deleted since it started keeps its old path), the real user
// from /proc/PID/status, the command name and the start time from
// /proc/PID/stat and the boot time of /proc/stat. Processes whose executable
// cannot be read (kernel threads, other users' processes) come with an empty
// one.
//
// Where the host has pidfds that tell their user (Linux 6.13 on), the table
// holds up to max_held processes across snapshots, two file descriptors
// each: a held process is read again through its handles (its command, its
// real user) and its exe link alone (a kernel thread, which never has one,
// through its handles alone), its start time kept, which gives the same as
// reading it whole and costs a fraction. A pid that another
// process has taken since is never mistaken for the held one. Processes
// that end let go of their handles at the next snapshot. kHeldByLimit
// holds up to an eighth of the descriptor limit, at most 16,384; 0 reads
// every process whole every time.
inline constexpr size_t kHeldByLimit = SIZE_MAX;
std::unique_ptr<ProcessTable> NewHostProcessTable(size_t max_held = kHeldByLimit);

// The fields of a /proc/PID/stat text that the host table takes: the
// command, between the first "(" and the last ")" (it may hold any byte,
// ")" too), cut to kMaxCommand, the kernel's flags of the process, the 7th
// field after the command, and the start time in clock ticks after boot,
// the 20th. Returns false, leaving the outputs unspecified, when the text
// has no such fields.
bool ParseProcessStat(std::string_view text, std::string* command, uint32_t* flags,
                      uint64_t* start_ticks);

// The flag of a kernel thread, which never runs a program of its own.
inline constexpr uint32_t kKernelThreadFlag = 0x00200000;

// The name of this process's real user, as the host table names users.
std::string HostUserName();
// The host's name up to its first "."; empty when it has none.
std::string HostComputerName();

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_PROCESS_TABLE_H_
