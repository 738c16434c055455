#include "tools/usage_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include <tarvelle/tarvelle.h>

#include "platform/library_context.h"

namespace tarvelle::tools {
namespace {

constexpr int32_t kHour = 3600;
constexpr int32_t kDays = 30;

// The local midnight that ends the day holding now.
int32_t NextMidnight(int32_t now) {
  platform::Clock* clock = platform::LibraryContext::Current().platform().clock;
  platform::LocalTime lt;
  if (!clock->ToLocal(now, &lt)) return now;
  lt.hour = lt.minute = lt.second = 0;
  lt.day += 1;
  lt.is_dst = -1;
  return clock->FromLocal(&lt);
}

struct Program {
  std::unique_ptr<CMeterData> summary;  // hourly count of names
  int names = 0;
  int64_t seconds = 0;
};

}  // namespace

platform::Status SummariseUsage(const std::vector<std::string>& agents, int32_t now,
                                std::vector<ProgramUsage>* usage) {
  const int32_t end = NextMidnight(now);
  const int32_t start = end - kDays * 86400;
  std::map<std::string, Program> programs;
  for (const std::string& agent : agents) {
    CHugeMemFile file(1024);
    if (!file.LoadFromFile((agent + "\\WSAGENT.MET").c_str())) continue;
    while (file.GetPosition() < file.GetLength()) {
      CMeterData meter;
      if (!meter.Load(file)) break;
      char path[260];
      meter.GetPath(path, sizeof path);
      Program& p = programs[path];
      if (!p.summary) {
        p.summary = std::make_unique<CMeterData>();
        p.summary->Init("", 0, start, end, kDays * 24, kHour, 0, 0, 16);
      }
      meter.BuildUsage(86400, 600);
      *p.summary += meter;
      p.names += 1;
      p.seconds += meter.GetUsage(start, end);
    }
  }
  usage->clear();
  for (auto& [path, p] : programs) {
    ProgramUsage u;
    u.path = path;
    u.names = p.names;
    u.seconds = p.seconds;
    u.peak = std::max<LONG>(0, p.summary->GetRange(start, end));
    for (int d = 0; d < kDays; ++d) {
      int32_t day = start + d * 86400;
      u.daily.push_back(std::max<LONG>(0, p.summary->GetRange(day, day + 86400)));
    }
    usage->push_back(std::move(u));
  }
  std::sort(usage->begin(), usage->end(),
            [](const ProgramUsage& a, const ProgramUsage& b) { return a.seconds > b.seconds; });
  return platform::Status::OK();
}

void PrintUsage(const std::vector<ProgramUsage>& usage,
                const std::map<std::string, std::string>& descriptions, std::ostream& out) {
  static const char kShades[] = " .:-=+*#%@";
  char line[512];
  std::snprintf(line, sizeof line, "%-16s %-28s %5s %9s %4s  %s\n", "Product", "Program", "Users",
                "Hours", "Peak", "Daily peak, last 30 days (oldest first)");
  out << line;
  long top = 1;
  for (const ProgramUsage& u : usage) top = std::max(top, u.peak);
  for (size_t i = 0; i < usage.size(); ++i) {
    const ProgramUsage& u = usage[i];
    auto known = descriptions.find(u.path);
    std::string description = known == descriptions.end() ? "" : known->second;
    std::string chart;
    for (long v : u.daily) chart += kShades[v == 0 ? 0 : 1 + (v * 8) / top];
    std::snprintf(line, sizeof line, "%-16s %-28s %5d %9.1f %4ld  |%s|\n",
                  description.c_str(), u.path.c_str(), u.names,
                  u.seconds / 3600.0, u.peak, chart.c_str());
    out << line;
  }
}

}  // namespace tarvelle::tools
