// The usage report: reads the agents' meter files, merges the per-name meters
// of each program into an hourly summary meter, and prints a table with a
// daily chart.
#ifndef TARVELLE_TOOLS_USAGE_REPORT_H_
#define TARVELLE_TOOLS_USAGE_REPORT_H_

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tarvelle::tools {

struct ProgramUsage {
  std::string path;            // the metered program
  int names = 0;               // agent names that used it
  int64_t seconds = 0;         // seconds of use over all names
  long peak = 0;               // most names using it in one hour
  std::vector<long> daily;     // per day, oldest first: most names in one hour
};

// Reads the meter file of every agent directory (DOS paths) and summarises
// the thirty days that end at the local midnight after now. Agents whose file
// is missing are skipped; a file whose records stop being readable counts up
// to the last whole record.
platform::Status SummariseUsage(const std::vector<std::string>& agents, int32_t now,
                                std::vector<ProgramUsage>* usage);

// Prints the summary as a table, most used first; descriptions names the
// programs it knows by path.
void PrintUsage(const std::vector<ProgramUsage>& usage,
                const std::map<std::string, std::string>& descriptions, std::ostream& out);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_USAGE_REPORT_H_
