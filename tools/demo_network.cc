#include "tools/demo_network.h"

#include <algorithm>
#include <random>

#include <tarvelle/tarvelle.h>

#include "platform/host_files.h"
#include "platform/library_context.h"

namespace tarvelle::tools {
namespace {

using platform::LibraryContext;
using platform::Status;

constexpr int32_t kSlot = 600;              // seconds of one meter slot
constexpr int32_t kSlots = 30 * 86400 / kSlot;  // thirty days of slots

const char* const kUserNames[] = {
    "ANN", "BEN", "CARL", "DORA", "EVA", "FRED", "GINA", "HUGO", "IDA", "JAN",
    "KAI", "LENA", "MAX", "NINA", "OLE", "PIA", "RAJ", "SARA", "TOM", "UMA",
    "VERA", "WIM", "XENA", "YVES", "ZOE", "ALMA", "BORIS", "CLEO", "DAN", "ELSA"};

Status MakeDosDirectories(const std::string& dos_path) {
  platform::FileSystem* fs = LibraryContext::Current().platform().file_system;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = dos_path.find('\\', pos + 1);
    partial = dos_path.substr(0, next);
    pos = next;
    if (partial.size() <= 3) continue;  // "F:" or "F:\"
    Status s = fs->MakeDirectory(partial);
    if (!s.ok() && s.code() != Status::Code::kAlreadyExists) return s;
  }
  return Status::OK();
}

// Marks the slots of one working day in which a user ran a program: a few
// sessions between 8:00 and 18:00 local time.
// Slots at or after end are left alone: a write there would move the meter's
// end forward.
void RecordDay(CMeterData& meter, int32_t day_start, int32_t end, std::mt19937& rng) {
  std::uniform_int_distribution<int> sessions(1, 3);
  std::uniform_int_distribution<int> start_slot(8 * 6, 17 * 6);
  std::uniform_int_distribution<int> length(1, 12);
  for (int n = sessions(rng); n > 0; --n) {
    int first = start_slot(rng);
    int last = std::min(first + length(rng), 18 * 6);
    for (int s = first; s < last && day_start + s * kSlot < end; ++s) {
      meter[day_start + s * kSlot] = 1;
    }
  }
}

}  // namespace

const std::vector<DemoProduct>& DemoProducts() {
  static const std::vector<DemoProduct> products = {
      {"Text Editor", "F:\\APPS\\EDIT\\EDIT.EXE", 0.9},
      {"Spreadsheet", "F:\\APPS\\CALC\\CALC.EXE", 0.6},
      {"Mail Client", "F:\\APPS\\MAIL\\MAIL.EXE", 0.95},
      {"Drawing Board", "F:\\APPS\\DRAW\\DRAW.EXE", 0.2},
      {"Ledger", "F:\\APPS\\LEDGER\\LEDGER.EXE", 0.15},
      {"Terminal", "F:\\APPS\\TERM\\TERM.EXE", 0.3},
      {"Card Index", "F:\\APPS\\CARDS\\CARDS.EXE", 0.25},
      {"Slide Show", "F:\\APPS\\SLIDES\\SLIDES.EXE", 0.1},
      {"Planner", "F:\\APPS\\PLAN\\PLAN.EXE", 0.35},
      {"Compiler", "F:\\APPS\\DEV\\CC.EXE", 0.05},
      {"Scanner Desk", "F:\\APPS\\SCAN\\SCAN.EXE", 0.08},
      {"Fax Sender", "F:\\APPS\\FAX\\FAX.EXE", 0.12},
  };
  return products;
}

Status WriteDemoProfile(const std::string& dir, std::string* profile_path) {
  std::string root = platform::AbsoluteHostPath(dir);
  for (const char* sub : {"/C/WINDOWS", "/F"}) {
    Status s = platform::MakeHostDirectories(root + sub);
    if (!s.ok()) return s;
  }
  std::string text =
      "; Machine profile of the demonstration network.\n"
      "[Drives]\n"
      "C=" + root + "/C\n"
      "F=" + root + "/F\n"
      "[Directories]\n"
      "Windows=C:\\WINDOWS\n"
      "Current=F:\\TARVELLE\n"
      "Module=F:\\TARVELLE\n"
      "[Environment]\n"
      "COMSPEC=C:\\COMMAND.COM\n"
      "[Text]\n"
      "CodePage=1252\n"
      "Locale=en_US\n";
  *profile_path = root + "/machine.ini";
  return platform::WriteHostFile(*profile_path, text);
}

Status WriteDemoAgents(int users, uint32_t seed, int32_t now, std::vector<std::string>* agents) {
  platform::Clock* clock = LibraryContext::Current().platform().clock;
  const int32_t end = (now / kSlot + 1) * kSlot;
  const int32_t start = end - kSlots * kSlot;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  agents->clear();
  for (int u = 0; u < users; ++u) {
    std::string name = kUserNames[u % (sizeof kUserNames / sizeof kUserNames[0])];
    if (u >= static_cast<int>(sizeof kUserNames / sizeof kUserNames[0])) {
      name += std::to_string(u);
    }
    std::string agent_dir = std::string(kDemoProductDir) + "\\WSAGENT\\WINUSER\\_" + name;
    Status s = MakeDosDirectories(agent_dir);
    if (!s.ok()) return s;

    CHugeMemFile file(1024);
    for (const DemoProduct& product : DemoProducts()) {
      double taste = chance(rng) < 0.7 ? product.popularity : product.popularity * 0.2;
      CMeterData meter;
      meter.Init(product.path.c_str(), 0, start, end, kSlots, kSlot, 0, 0, 1);
      bool used = false;
      // Day by day from the oldest; weekends stay empty.
      for (int32_t day = start; day < end; day += 86400) {
        platform::LocalTime lt;
        if (!clock->ToLocal(day, &lt)) continue;
        lt.hour = lt.minute = lt.second = 0;
        lt.is_dst = -1;
        int32_t midnight = clock->FromLocal(&lt);
        if (lt.weekday == 0 || lt.weekday == 6 || chance(rng) >= taste) continue;
        RecordDay(meter, midnight, end, rng);
        used = true;
      }
      if (used) meter.Save(file);
    }
    if (!file.SaveToFile((agent_dir + "\\WSAGENT.MET").c_str())) {
      return Status::IOError("cannot write " + agent_dir + "\\WSAGENT.MET");
    }
    agents->push_back(agent_dir);
  }
  return Status::OK();
}

}  // namespace tarvelle::tools
