#include "tools/demo_network.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include <tarvelle/tarvelle.h>

#include "database/definition_file.h"
#include "install/agent_list.h"
#include "platform/library_context.h"
#include "platform/little_endian.h"
#include "tools/host_files.h"
#include "tools/seats_file.h"

namespace tarvelle::tools {
namespace {

using platform::LibraryContext;
using platform::Status;

constexpr int32_t kSlot = 600;                  // seconds of one meter slot
constexpr int32_t kSlots = 30 * 86400 / kSlot;  // thirty days of slots
constexpr int32_t kDay = 86400;

struct DemoUser {
  const char* network;  // agent network name, with its "_"
  const char* node;     // the name shown for it, in code page 1252
};

const DemoUser kUsers[] = {
    {"_ANN", "Ann Berg"},       {"_BEN", "Ben Carter"},    {"_CARL", "Carl Dunn"},
    {"_DORA", "D\xF3ra Ellis"}, {"_EVA", "Eva Fischer"},   {"_FRED", "Fred Gomez"},
    {"_GINA", "Gina Hall"},     {"_HUGO", "Hugo Ibsen"},   {"_IDA", "Ida Jansen"},
    {"_JAN", "Jan Kowalski"},   {"_KAI", "Kai Lund"},      {"_LENA", "Lena Moreau"},
    {"_MAX", "Max Nagel"},      {"_NINA", "Nina Olsen"},   {"_OLE", "Ole Persson"},
    {"_PIA", "Pia Quist"},      {"_RAJ", "Raj Sharma"},    {"_SARA", "Sara Tanaka"},
    {"_TOM", "Tom Ulrich"},     {"_UMA", "Uma Varga"},     {"_VERA", "Vera Weber"},
    {"_WIM", "Wim Xu"},         {"_YVES", "Yves Zeller"},  {"_ZOE", "Zoe Adler"},
    {"_ALMA", "Alma Brandt"},   {"_BORIS", "Boris Cole"},  {"_CLEO", "Cleo Dahl"},
    {"_DAN", "Dan Eriksen"},    {"_ELSA", "Elsa Frank"},   {"_FINN", "Finn Graf"},
    {"_GRETA", "Greta Holm"},   {"_HANS", "Hans Iversen"}, {"_INES", "Ines Jung"},
    {"_JONAS", "Jonas Kern"},   {"_KIRA", "Kira Lang"},    {"_LEO", "Leo Maier"}};
constexpr int kUserCount = sizeof kUsers / sizeof kUsers[0];

// Installation names, one per department; each names a group. The agents
// were installed into their own directories below the product directory, so
// those are the installation locations.
const char* const kInstallNames[] = {"Sales", "Office", "Lab"};

platform::FileSystem* Files() { return LibraryContext::Current().platform().file_system; }

Status MakeDosDirectories(const std::string& dos_path) {
  for (size_t pos = 3; pos != std::string::npos;) {
    size_t next = dos_path.find('\\', pos + 1);
    Status s = Files()->MakeDirectory(dos_path.substr(0, next));
    if (!s.ok() && s.code() != Status::Code::kAlreadyExists) return s;
    pos = next;
  }
  return Status::OK();
}

Status WriteDosFile(const std::string& path, const std::string& bytes) {
  return platform::ReplaceFile(
      Files(), path, [&](platform::File* f) { return f->Write(bytes.data(), bytes.size()); });
}

// A DOS text file: lines end in CR LF.
std::string DosText(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Hex(int32_t t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(static_cast<uint32_t>(t)));
  return buf;
}

std::string LittleEndian32(int32_t v) {
  char b[4];
  platform::StoreLe32(b, static_cast<uint32_t>(v));
  return std::string(b, sizeof b);
}

// The local midnight that starts the day holding t.
int32_t DayStart(int32_t t, platform::LocalTime* lt) {
  platform::Clock* clock = LibraryContext::Current().platform().clock;
  if (!clock->ToLocal(t, lt)) return t;
  lt->hour = lt->minute = lt->second = 0;
  lt->is_dst = -1;
  return clock->FromLocal(lt);
}

// Marks the slots of one working day in which a user ran a program: a few
// sessions between 8:00 and 18:00 local time. Slots at or after end are left
// alone: a write there would move the meter's end forward.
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

// The file date of every demonstration program: 14 March 1995, local noon.
int32_t ProgramFileDate() {
  platform::LocalTime lt;
  lt.year = 95;
  lt.month = 2;
  lt.day = 14;
  lt.hour = 12;
  lt.is_dst = -1;
  return LibraryContext::Current().platform().clock->FromLocal(&lt);
}

// The agent's files live in its installation directory + its network name.
Status WriteAgentIni(const std::string& base, const char* install_name, const std::string& node,
                     const std::string& network) {
  return WriteDosFile(
      base + "\\" + network + "\\WSAGENT.INI",
      DosText({"[Control]", "InstallDir=" + base, "InstallName=" + std::string(install_name),
               "NodeName=" + node, "NetworkName=" + network}));
}

// The software dictionary of the network: the metered programs and a few
// more that the administrator may import as products, one line each:
// "Description", FILE NAME, "Vendor"[, date condition].
Status WriteDictionary() {
  std::vector<std::string> lines;
  for (const DemoProduct& p : DemoProducts()) {
    std::string definition = p.definition;
    if (definition.find(':') != std::string::npos) continue;  // a directory, no program
    size_t condition = definition.find_first_of("<>");
    std::string line = std::string("\"") + p.description + "\", " +
                       definition.substr(0, condition) + ", \"" + p.vendor + "\"";
    if (condition != std::string::npos) line += ", " + definition.substr(condition);
    lines.push_back(line);
  }
  for (const char* more :
       {"\"Paint Box\", PAINT.EXE, \"Easel Soft\"", "\"Sound Recorder\", RECORD.EXE, \"Lantern\"",
        "\"Address Book\", ADDRESS.EXE, \"Filemark\", >=1995 06/01"}) {
    lines.push_back(more);
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return WriteDosFile(std::string(kDemoProductDir) + "\\TVSOFT.DAT", text);
}

Status WriteDefinitions() {
  CLicenseData db;
  for (const DemoProduct& p : DemoProducts()) {
    CProduct* product = db.Products.Add(p.description);
    product->Description = p.description;
    product->Vendor = p.vendor;
    product->Owner = p.owner;
    LONG from = 0;
    LONG to = 0;
    char file_name[260];
    CLicenseData::ConvertProductFromString(p.definition, file_name, from, to);
    product->FileName = file_name;
    product->DateFrom = from;
    product->DateTo = to;
    // The books are kept monthly: not used for 30 days, not 7.
    if (std::string(p.description) == "Ledger") {
      product->EventOverride = DWORD{1} << 3;
      product->EventMask = DWORD{1} << 3;
      product->UnusedDays = 30;
    }
  }
  std::string path = std::string(kDemoProductDir) + "\\TARVELL.PDT";
  Status written;
  database::WriteDefinitionFile(db, path.c_str(), false, &written);
  return written;
}

}  // namespace

const std::vector<DemoProduct>& DemoProducts() {
  static const std::vector<DemoProduct> products = {
      {"Text Editor", "Quill Works", "Office IT", "EDIT.EXE", "F:\\APPS\\EDIT\\EDIT.EXE", 0.9},
      {"Spreadsheet", "Gridline", "Office IT", "CALC.EXE", "F:\\APPS\\CALC\\CALC.EXE", 0.6},
      {"Mail Client", "Postbox Labs", "Office IT", "MAIL.EXE", "F:\\APPS\\MAIL\\MAIL.EXE", 0.95},
      {"Drawing Board", "Easel Soft", "Design", "DRAW\\DRAW.EXE", "F:\\APPS\\DRAW\\DRAW.EXE", 0.2},
      {"Ledger", "Abacus Data", "Finance", "LEDGER.EXE>=1995 01/01", "F:\\APPS\\LEDGER\\LEDGER.EXE",
       0.15},
      {"Terminal", "Wirecraft", "Lab", "TERM.EXE", "F:\\APPS\\TERM\\TERM.EXE", 0.3},
      {"Card Index", "Filemark", "Sales", "CARDS.EXE", "F:\\APPS\\CARDS\\CARDS.EXE", 0.25},
      {"Slide Show", "Lantern", "Sales", "SLIDES.EXE", "F:\\APPS\\SLIDES\\SLIDES.EXE", 0.1},
      {"Planner", "Almanac", "Office IT", "PLAN.EXE", "F:\\APPS\\PLAN\\PLAN.EXE", 0.35},
      {"Compiler", "Forge Tools", "Lab", "DEV\\CC.EXE", "F:\\APPS\\DEV\\CC.EXE", 0.05},
      {"Scanner Desk", "Optic Bay", "Office IT", "SCAN.EXE", "F:\\APPS\\SCAN\\SCAN.EXE", 0.08},
      {"Fax Sender", "Relay Comms", "Office IT", "FAX.EXE<1990 01/01", "F:\\APPS\\FAX\\FAX.EXE",
       0.12},
      // Metered on this machine by its real agent while the demonstration runs.
      {"Metering Tools", "Tarvelle", "Office IT", "T:\\TARVELLE", "", 0.0},
  };
  return products;
}

Status WriteDemoProfile(const std::string& dir, const std::string& batch_registry,
                        std::string* profile_path) {
  std::string root = platform::AbsoluteHostPath(dir);
  // Drive T holds the tarvelle command itself, so that the real agent of
  // this machine sees a metered program run: the demonstration.
  const std::string tool_dir = platform::HostExecutableDirectory();
  for (const char* sub : {"/C/WINDOWS", "/F"}) {
    Status s = platform::MakeHostDirectories(root + sub);
    if (!s.ok()) return s;
  }
  std::string text =
      "; Machine profile of the demonstration network.\n"
      "[Drives]\n"
      "C=" +
      root +
      "/C\n"
      "F=" +
      root + "/F\n" + (tool_dir.empty() ? std::string() : "T=" + tool_dir + "\n") +
      "[Directories]\n"
      "Windows=C:\\WINDOWS\n"
      "Current=F:\\TARVELLE\n"
      "Module=F:\\TARVELLE\n"
      "[Environment]\n"
      "COMSPEC=C:\\COMMAND.COM\n"
      "[Text]\n"
      "CodePage=1252\n"
      "Locale=en_US\n";
  if (!batch_registry.empty()) {
    text += "[Objects]\nRegistry=" + batch_registry + "\nEventLog=" + root + "/events.log\n";
  }
  *profile_path = root + "/machine.ini";
  return platform::WriteHostFile(*profile_path, text);
}

Status WriteDemoNetwork(const DemoSpec& spec, DemoNetwork* network) {
  const std::string product_dir = kDemoProductDir;
  Status s = MakeDosDirectories("C:\\WINDOWS");
  if (s.ok()) {
    s = WriteDosFile("C:\\WINDOWS\\TARVELL.INI",
                     DosText({"[Network]", std::string("ClientNetworkName=") + kDemoNetworkName,
                              "[Tarvelle]", "ProductDir=" + product_dir}));
  }
  for (const char* sub : {"\\WSAGENT\\WINUSER", "\\WSAGENT\\WINAGENT"}) {
    if (s.ok()) s = MakeDosDirectories(product_dir + sub);
  }
  if (s.ok()) s = WriteDefinitions();
  if (s.ok()) s = WriteDictionary();
  // The licences bought, for the size of the network: more editors than
  // anyone needs, too few mail clients and spreadsheets for the peak.
  if (s.ok()) {
    auto part = [&](int divisor) { return std::max(1L, static_cast<long>(spec.users / divisor)); };
    s = WriteDosFile(SeatsFilePath(product_dir), FormatSeats({{"Text Editor", spec.users + part(2)},
                                                              {"Mail Client", part(3)},
                                                              {"Spreadsheet", part(5)},
                                                              {"Drawing Board", part(4)},
                                                              {"Ledger", part(4)},
                                                              {"Slide Show", part(6)}}));
  }
  if (!s.ok()) return s;

  const int32_t end = (spec.now / kSlot + 1) * kSlot;
  const int32_t start = end - kSlots * kSlot;
  const int32_t file_date = ProgramFileDate();
  std::mt19937 rng(spec.seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  network->user_agents.clear();
  network->computer_agents.clear();

  for (int u = 0; u < spec.users; ++u) {
    const DemoUser& user = kUsers[u % kUserCount];
    std::string network_name = user.network;
    if (u >= kUserCount) network_name = network_name.substr(0, 5) + std::to_string(u);
    char computer[16];
    std::snprintf(computer, sizeof computer, "PC%02d", u + 1);
    const char* install_name = kInstallNames[u % (sizeof kInstallNames / sizeof kInstallNames[0])];
    const std::string user_base = product_dir + "\\WSAGENT\\WINUSER";
    const std::string computer_base = product_dir + "\\WSAGENT\\WINAGENT";
    std::string user_dir = user_base + "\\" + network_name;
    std::string computer_dir = computer_base + "\\" + computer;

    // The records: one per program the user ran this month, the same in the
    // user's and the computer's meter file.
    std::string records;
    for (const DemoProduct& product : DemoProducts()) {
      if (*product.path == '\0') continue;
      double taste = chance(rng) < 0.7 ? product.popularity : product.popularity * 0.2;
      // A few agents stopped recording the slide show twelve days ago: its
      // product-not-used event comes with the first collection.
      const bool stale = u % 8 == 2 && std::string(product.description) == "Slide Show";
      // Some users last kept the books a month and a half ago; their agents
      // keep a quarter of daily slots besides the month of fine ones.
      const bool long_gone = u % 6 == 1 && std::string(product.description) == "Ledger";
      const int32_t record_end = stale ? end - 12 * kDay : long_gone ? end - 45 * kDay : end;
      CMeterData meter;
      meter.Init(product.path, file_date, record_end - kSlots * kSlot, record_end, kSlots, kSlot,
                 long_gone ? 90 : 0, long_gone ? kDay : 0, 1);
      meter.State = 1;
      bool used = false;
      for (int32_t day = start; day < end; day += kDay) {
        platform::LocalTime lt;
        int32_t midnight = DayStart(day, &lt);
        if (lt.weekday == 0 || lt.weekday == 6 || chance(rng) >= taste) continue;
        RecordDay(meter, midnight, record_end, rng);
        used = true;
      }
      if (long_gone) {
        platform::LocalTime lt;
        RecordDay(meter, DayStart(record_end - kDay, &lt), record_end, rng);
        used = true;
      }
      // Some users have their mail open right now.
      if (stale) used = true;
      if (product.popularity > 0.9 && u % 4 == 0) {
        for (int32_t t = end - 3 * kSlot; t < end; t += kSlot) meter[t] = 1;
        used = true;
      }
      if (!used) continue;
      CMemFile record;
      meter.Save(record);
      records.append(reinterpret_cast<const char*>(record.GetData()), record.GetLength());
    }
    std::string meter_file = LittleEndian32(start) + records;

    for (const std::string& dir : {user_dir, computer_dir}) {
      s = MakeDosDirectories(dir);
      if (s.ok()) s = WriteDosFile(dir + "\\WSAGENT.MET", meter_file);
      if (!s.ok()) return s;
    }
    s = WriteAgentIni(user_base, install_name, user.node, network_name);
    if (s.ok()) s = WriteAgentIni(computer_base, install_name, computer, computer);
    // Cross-references: the user sat at this computer all month.
    if (s.ok()) {
      s = WriteDosFile(user_dir + "\\WSAGENT.CRF", DosText({Hex(start) + "|" + computer + "|"}));
    }
    if (s.ok()) {
      s = WriteDosFile(computer_dir + "\\WSAGENT.CRF",
                       DosText({Hex(start) + "|" + network_name + "|"}));
    }
    if (!s.ok()) return s;
    network->user_agents.push_back(user_dir);
    network->computer_agents.push_back(computer_dir);
  }

  // The agent lists, built as collection would build them.
  install::AgentList users(product_dir + "\\WSAGENT\\WINUSER", kDemoNetworkName, false, false);
  install::AgentList computers(product_dir + "\\WSAGENT\\WINAGENT", kDemoNetworkName, false, false);
  install::AgentList peers(product_dir, kDemoNetworkName, true, false);
  return Status::OK();
}

}  // namespace tarvelle::tools
