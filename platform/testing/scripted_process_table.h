// A process table that plays a script, for tests and benchmarks of the agent.
#ifndef TARVELLE_PLATFORM_TESTING_SCRIPTED_PROCESS_TABLE_H_
#define TARVELLE_PLATFORM_TESTING_SCRIPTED_PROCESS_TABLE_H_

#include <vector>

#include "platform/clock.h"
#include "platform/process_table.h"
#include "platform/status.h"

namespace tarvelle::platform {

// A process of a script: it runs from start to end on the table's clock.
struct ScriptedProcess {
  ProcessInfo info;   // what the table reports while it runs
  int32_t end = 0;    // the second it ends at (it is gone from then on); 0: never
  int32_t shown = 0;  // the second the table shows it from when later than its start
                      // (an exec: the same process, another executable)
};

// Plays a script: a snapshot holds, in the order they were added, the
// processes with max(start_time, shown) <= now < end on clock, which must
// outlive the table.
class ScriptedProcessTable : public ProcessTable {
 public:
  explicit ScriptedProcessTable(Clock* clock) : clock_(clock) {}

  Status Snapshot(std::vector<ProcessInfo>* out) override;

  // Adds a process to the script; its texts are cut to their bounds.
  void Add(ScriptedProcess process);
  // Makes every following snapshot fail with status (OK: succeed again).
  void FailWith(Status status) { failure_ = std::move(status); }
  size_t size() const { return script_.size(); }

 private:
  Clock* clock_;
  std::vector<ScriptedProcess> script_;
  Status failure_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_TESTING_SCRIPTED_PROCESS_TABLE_H_
