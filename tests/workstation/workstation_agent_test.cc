// The workstation agent: what installation writes, the files that a script
// of programs over simulated days leaves (byte for byte against files built
// here) and what collection makes of them; files that collection locks,
// stamps or that were cut, a full disk, product files that change, are cut or
// change within one second; one real process on the host; and the agent and
// a server working on the same files at once.
#include "workstation/workstation_agent.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tarvelle/huge_mem_file.h>
#include <tarvelle/license_data.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collection/agent_collection.h"
#include "collection/load_save.h"
#include "database/definition_file.h"
#include "metering/meter_file.h"
#include "platform/host_file_system.h"
#include "platform/library_context.h"
#include "platform/testing/scripted_process_table.h"
#include "support/meter_file_helpers.h"
#include "support/test_platform.h"
#include "workstation/workstation_agent_cross_ref.h"

namespace tarvelle::metering {
namespace {

using platform::File;
using platform::OpenOptions;
using platform::ScriptedProcessTable;
using platform::Status;
using testing::HostDirectory;
using testing::TestPlatform;
using testing::U16;
using testing::U32;
using Code = Status::Code;

constexpr int32_t kMinute = 60;
constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;
constexpr int32_t kDay0 = 789004800;  // Monday 2 January 1995, midnight (TZ=UTC)
constexpr int32_t kStart = kDay0 + 8 * kHour;
constexpr int32_t kEditDate = 780000000;
constexpr int32_t kCalcDate = 781000000;
constexpr int32_t kSolDate = 782000000;
constexpr int32_t kPadDate = 783000000;

const std::string kProductDir = "F:\\TARVELLE";
const std::string kUserKind = kProductDir + "\\WSAGENT\\WINUSER";
const std::string kComputerKind = kProductDir + "\\WSAGENT\\WINAGENT";
const std::string kUserDir = kUserKind + "\\_ANN";
const std::string kComputerDir = kComputerKind + "\\PC7";
const std::string kUserMet = kUserDir + "\\WSAGENT.MET";
const std::string kComputerMet = kComputerDir + "\\WSAGENT.MET";
const std::string kUserMedia = kUserKind + "\\MEDIA.DAT\\TARVELL.PDT";
// The programs as the records carry them, and as the host shows them.
const char kEdit[] = "C:\\APPS\\EDIT.EXE";
const char kCalc[] = "C:\\APPS\\CALC.EXE";
const char kSol[] = "C:\\GAMES\\SOL.EXE";
const char kPad[] = "C:\\APPS\\PAD.EXE";
const char kHostEdit[] = "/host/c/APPS/EDIT.EXE";
const char kHostCalc[] = "/host/c/APPS/CALC.EXE";
const char kHostSol[] = "/host/c/GAMES/SOL.EXE";
const char kHostPad[] = "/host/c/APPS/PAD.EXE";

// The program ran from first up to, not including, second.
using Use = std::pair<int64_t, int64_t>;

// A record of the agent's shape, by hand: 4,320 one-bit slots of 600 s, all
// defined, ending at end; a slot is set when it overlaps a use.
std::string AgentRecord(const std::string& product, int32_t file_date, int32_t end,
                        const std::vector<Use>& used, int32_t options = 0) {
  std::string r = U16(24 + static_cast<unsigned>(product.size()) + 1);
  r += U32(static_cast<uint32_t>(file_date)) + U32(static_cast<uint32_t>(end)) + U32(600) + U32(0) +
       U32(static_cast<uint32_t>(options)) + U32(1) + product + std::string(1, '\0');
  std::string packed(540, '\0');
  for (int i = 0; i < 4320; ++i) {
    const int64_t to = int64_t{end} - int64_t{i} * 600;
    const int64_t from = to - 600;
    for (const Use& u : used) {
      if (u.first < to && from < u.second) {
        packed[static_cast<size_t>(i / 8)] |= static_cast<char>(1 << (i % 8));
        break;
      }
    }
  }
  return r + U32(4320) + U32(4320) + std::string(1, '\x01') + packed;
}

std::string Hex(int32_t t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(t));
  return buf;
}

struct ProductSpec {
  const char* description;
  const char* definition;  // a product definition string
};

// Writes the products in the main-database form.
void WriteProducts(const std::string& path, const std::vector<ProductSpec>& specs) {
  CLicenseData db;
  for (const ProductSpec& spec : specs) {
    CProduct* p = db.Products.Add(spec.description);
    p->Description = spec.description;
    char file_name[260];
    LONG from = 0, to = 0;
    CLicenseData::ConvertProductFromString(spec.definition, file_name, from, to);
    p->FileName = file_name;
    p->DateFrom = from;
    p->DateTo = to;
  }
  ASSERT_TRUE(database::WriteDefinitionFile(db, path.c_str(), false)) << path;
}

// A network in the test platform: TARVELL.INI, the product directory, the
// programs on drive C (host directory /host/c), and a scripted process
// table on the platform's clock.
class AgentNetwork {
 public:
  explicit AgentNetwork(int32_t now = kStart) {
    tp.clock.Set(now);
    tp.profile.drives['C'] = "/host/c";
    for (const char* dir : {"C:\\WINDOWS", "C:\\APPS", "C:\\GAMES", "F:\\TARVELLE"}) {
      tp.mem_fs.MakeDirectory(dir);
    }
    tp.WriteFile(
        "C:\\WINDOWS\\TARVELL.INI",
        "[Network]\r\nClientNetworkName=NET1\r\n[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n");
    for (auto [path, date] :
         {std::pair{kEdit, kEditDate}, {kCalc, kCalcDate}, {kSol, kSolDate}, {kPad, kPadDate}}) {
      tp.WriteFile(path, "MZ");
      tp.mem_fs.SetModificationTime(path, date);
    }
  }

  Status Install(const std::string& user = "ann", const std::string& computer = "pc7") {
    AgentInstallOptions options;
    options.user = user;
    options.computer = computer;
    return InstallAgent(options, &layout);
  }

  // The server's turn: a full load of the main database, which collects the
  // agents, and a save, which exports the products to every installation.
  std::unique_ptr<CLicenseData> Server() {
    auto db = std::make_unique<CLicenseData>();
    Status s = database::LoadDatabase(*db, nullptr);
    EXPECT_TRUE(s.ok()) << s.ToString();
    s = database::SaveDatabase(*db, nullptr);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return db;
  }

  // Products in the product directory, installed agents, and the export.
  void SetUp(const std::vector<ProductSpec>& products) {
    WriteProducts(kProductDir + "\\TARVELL.PDT", products);
    Status s = Install();
    ASSERT_TRUE(s.ok()) << s.ToString();
    Server();
  }

  void Add(int32_t pid, const std::string& exe, int64_t start, int64_t end,
           const std::string& user = "ann", int64_t shown = 0) {
    table.Add({{pid, static_cast<int32_t>(start), exe, user, "cmd"},
               static_cast<int32_t>(end),
               static_cast<int32_t>(shown)});
  }

  // Checks every step seconds from from to to, both included; returns the
  // last check's result.
  Status Run(AgentRunner& agent, int64_t from, int64_t to, int32_t step = 300) {
    Status s;
    for (int64_t t = from; t <= to; t += step) {
      tp.clock.Set(static_cast<int32_t>(t));
      s = agent.CheckOnce();
    }
    return s;
  }

  TestPlatform tp;
  ScriptedProcessTable table{&tp.clock};
  AgentLayout layout;
};

// The daily usage (ten-minute units) of a per-name meter after collection,
// today first.
std::vector<int> DailyUsage(CMeterData& meter, int days) {
  std::vector<int> out;
  for (int d = 0; d < days; ++d) out.push_back(static_cast<int>(static_cast<LONG>(meter.Usage[d])));
  return out;
}

CMeterData* PerNameMeter(CLicenseData& db, const char* product, const char* name) {
  CProduct* p = nullptr;
  CMeterData* m = nullptr;
  if (!db.Products.Lookup(product, p) || !p->Meters.Lookup(name, m)) return nullptr;
  return m;
}

TEST(AgentNamesTest, NetworkNamesFromAnyText) {
  struct Case {
    std::string name;
    const char* user_agent;
    const char* computer_agent;
  };
  const Case cases[] = {
      {"ann", "_ANN", "ANN"},
      {"alexandra", "_ALEXAND", "ALEXANDR"},                  // cut to 8 bytes
      {"j.doe-2", "_J_DOE-2", "J_DOE-2"},                     // "." is no name character
      {"_svc", "__SVC", "-SVC"},                              // a computer's never starts with "_"
      {std::string("a,|\x01\xE9 b"), "_A_____B", "A_____B"},  // separators and any byte
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.user_agent, UserAgentName(c.name)) << c.name;
    EXPECT_EQ(c.computer_agent, ComputerAgentName(c.name)) << c.name;
  }
  AgentLayout layout;
  EXPECT_EQ(Code::kInvalidArgument, DescribeAgent("TARVELLE", "ann", "pc7", &layout).code())
      << "a relative product directory";
  EXPECT_EQ(Code::kInvalidArgument, DescribeAgent("F:\\TV", "", "pc7", &layout).code());
  EXPECT_EQ(Code::kInvalidArgument,
            DescribeAgent("F:\\" + std::string(240, 'D'), "ann", "pc7", &layout).code())
      << "agent files past 259 characters";
  ASSERT_TRUE(DescribeAgent("f:\\tarvelle\\", "ann", "pc7", &layout).ok());
  EXPECT_EQ("F:\\tarvelle\\WSAGENT\\WINUSER\\_ANN", layout.user_dir);
}

TEST(AgentInstallTest, WritesTheAgentsFilesAndTheirLists) {
  AgentNetwork net;
  WriteProducts(kProductDir + "\\TARVELL.PDT", {{"Text Editor", "EDIT.EXE"}});
  ASSERT_TRUE(net.Install().ok());
  const std::string user_ini =
      "[Control]\r\nInstallDir=\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINUSER\r\n"
      "InstallName=Linux\r\nNodeName=ann\r\nNetworkName=_ANN\r\n";
  const std::string computer_ini =
      "[Control]\r\nInstallDir=\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINAGENT\r\n"
      "InstallName=Linux\r\nNodeName=pc7\r\nNetworkName=PC7\r\n";
  const std::string user_line = "ann,_ANN,Linux,\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINUSER\r\n";
  const std::string computer_line = "pc7,PC7,Linux,\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINAGENT\r\n";
  EXPECT_EQ(user_ini, net.tp.ReadFile(kUserDir + "\\WSAGENT.INI"));
  EXPECT_EQ(computer_ini, net.tp.ReadFile(kComputerDir + "\\WSAGENT.INI"));
  EXPECT_EQ(U32(kStart), net.tp.ReadFile(kUserMet));
  EXPECT_EQ(U32(kStart), net.tp.ReadFile(kComputerMet));
  EXPECT_EQ(Hex(kStart) + "|PC7|\r\n", net.tp.ReadFile(kUserDir + "\\WSAGENT.CRF"));
  EXPECT_EQ(Hex(kStart) + "|_ANN|\r\n", net.tp.ReadFile(kComputerDir + "\\WSAGENT.CRF"));
  EXPECT_EQ(user_line, net.tp.ReadFile(kUserKind + "\\WSAGENT.LST"));
  EXPECT_EQ(computer_line, net.tp.ReadFile(kComputerKind + "\\WSAGENT.LST"));
  EXPECT_EQ(computer_line + user_line, net.tp.ReadFile(kProductDir + "\\PEER.LST"));

  // Installing again keeps the records and the cross-references.
  const std::string records = U32(kStart) + AgentRecord(kEdit, kEditDate, kStart + 600, {});
  net.tp.WriteFile(kUserMet, records);
  net.tp.clock.Advance(kHour);
  ASSERT_TRUE(net.Install().ok());
  EXPECT_EQ(records, net.tp.ReadFile(kUserMet));
  EXPECT_EQ(Hex(kStart) + "|PC7|\r\n", net.tp.ReadFile(kUserDir + "\\WSAGENT.CRF"));
  EXPECT_EQ(user_ini, net.tp.ReadFile(kUserDir + "\\WSAGENT.INI"));

  // The next collection finds both agents and exports the products to both
  // installation locations.
  std::unique_ptr<CLicenseData> db = net.Server();
  CName* user = nullptr;
  CName* computer = nullptr;
  ASSERT_TRUE(db->UserNames.Lookup("_ANN", user));
  ASSERT_TRUE(db->ComputerNames.Lookup("PC7", computer));
  EXPECT_STREQ(kUserDir.c_str(), static_cast<LPCSTR>(user->AgentDir));
  EXPECT_STREQ("ann", static_cast<LPCSTR>(user->DisplayName));
  EXPECT_STREQ("Linux", static_cast<LPCSTR>(user->GroupName));
  EXPECT_STREQ(kComputerDir.c_str(), static_cast<LPCSTR>(computer->AgentDir));
  CGroup* group = nullptr;
  ASSERT_TRUE(db->Groups.Lookup("#Linux", group));
  EXPECT_EQ(2, group->Members.GetCount());
  EXPECT_NE("<missing>", net.tp.ReadFile(kUserMedia));
  EXPECT_NE("<missing>", net.tp.ReadFile(kComputerKind + "\\MEDIA.DAT\\TARVELL.PDT"));

  EXPECT_EQ(Code::kNotFound, [] {
    AgentNetwork other;
    other.tp.mem_fs.RemoveDirectory("F:\\TARVELLE");
    return other.Install().code();
  }()) << "no product directory";

  // A TARVELL.INI that is no regular file is named, not taken for one
  // without ProductDir.
  AgentNetwork refused;
  ASSERT_TRUE(refused.tp.mem_fs.Delete("C:\\WINDOWS\\TARVELL.INI").ok());
  ASSERT_TRUE(refused.tp.mem_fs.MakeSpecialFile("C:\\WINDOWS\\TARVELL.INI").ok());
  const Status s = refused.Install();
  EXPECT_EQ(s.message().rfind("could not read C:\\WINDOWS\\TARVELL.INI: ", 0), 0u) << s.ToString();
}

TEST(AgentInstallTest, CrossReferencesFollowTheOtherName) {
  AgentNetwork net;
  ASSERT_TRUE(net.Install("ann", "pc7").ok());
  const int32_t t1 = kStart + 100;
  net.tp.clock.Set(t1);
  ASSERT_TRUE(net.Install("bob", "pc7").ok());
  EXPECT_EQ(Hex(kStart) + "|_ANN|\r\n" + Hex(t1) + "|_BOB|\r\n",
            net.tp.ReadFile(kComputerDir + "\\WSAGENT.CRF"));
  EXPECT_EQ(Hex(t1) + "|PC7|\r\n", net.tp.ReadFile(kUserKind + "\\_BOB\\WSAGENT.CRF"));

  // Ann's agent runs again: the computer is hers once more. Her own file
  // ends in half a line, which is ended before the new one.
  const int32_t t2 = t1 + 100;
  net.tp.clock.Set(t2);
  net.tp.WriteFile(kUserDir + "\\WSAGENT.CRF", Hex(kStart) + "|PC7|\r\n2F0");
  AgentLayout ann;
  ASSERT_TRUE(DescribeAgent(kProductDir, "ann", "pc7", &ann).ok());
  AgentRunner ann_agent(ann, &net.table);
  ASSERT_TRUE(ann_agent.Open().ok());
  EXPECT_EQ(Hex(kStart) + "|_ANN|\r\n" + Hex(t1) + "|_BOB|\r\n" + Hex(t2) + "|_ANN|\r\n",
            net.tp.ReadFile(kComputerDir + "\\WSAGENT.CRF"));
  EXPECT_EQ(Hex(kStart) + "|PC7|\r\n2F0\r\n" + Hex(t2) + "|PC7|\r\n",
            net.tp.ReadFile(kUserDir + "\\WSAGENT.CRF"));
  CName name;
  name.AgentDir = kComputerDir.c_str();
  CStringDll other;
  EXPECT_EQ(1, name.CrossRef(t2, other));
  EXPECT_STREQ("_ANN", static_cast<LPCSTR>(other));

  EXPECT_EQ(Hex(0x2F000000) + "|" + std::string(244, 'N') + "|\r\n",
            CrossRefLine(0x2F000000, std::string(300, 'N')))
      << "a line stays within 255 characters";
  EXPECT_EQ(Hex(1) + "|A_B_|\r\n", CrossRefLine(1, "A|B\n"));
}

// Three days of programs: the files that result, then what collection makes
// of them.
TEST(AgentScriptTest, DaysOfProgramsGiveTheFilesAndTheUsage) {
  AgentNetwork net;
  net.SetUp({{"Text Editor", "EDIT.EXE"},
             {"Spreadsheet", "APPS\\CALC.EXE"},
             {"Text Editor 2", "EDIT.EXE>=1995 01/01"}});  // the editor's file is older
  const int64_t d1 = kDay0 + kDay;
  const int64_t d2 = kDay0 + 2 * kDay;
  const int64_t stop = d2 + 18 * kHour;
  // Running since two days before the agent started; ends at nine.
  net.Add(200, kHostCalc, kDay0 - 2 * kDay + 12 * kHour, kDay0 + 9 * kHour);
  net.Add(101, kHostEdit, kDay0 + 9 * kHour, kDay0 + 11 * kHour + 30 * kMinute);
  net.Add(102, kHostEdit, kDay0 + 10 * kHour, kDay0 + 10 * kHour + 20 * kMinute);
  net.Add(301, kHostSol, kDay0 + 9 * kHour, kDay0 + 17 * kHour);  // no product
  net.Add(201, kHostCalc, d1 + 14 * kHour + 5 * kMinute, d1 + 14 * kHour + 50 * kMinute);
  net.Add(103, kHostEdit, d2 + 8 * kHour, 0);  // still running
  net.Add(401, kHostEdit, d1, d2, "bob");      // another user's
  // Executables without a DOS form, without a file, without a path.
  for (auto [pid, exe] : {std::pair{501, "/opt/EDIT.EXE"},
                          {502, "/host/c/APPS/\x01.EXE"},
                          {503, "/host/c/APPS/EDIT.EXE."},
                          {504, ""},
                          {505, "/host/c/APPS/GONE.EXE"}}) {
    net.Add(pid, exe, kDay0 + 12 * kHour, kDay0 + 13 * kHour);
  }

  AgentRunner agent(net.layout, &net.table);
  ASSERT_TRUE(agent.Open().ok());
  EXPECT_EQ(kUserDir, agent.user_files());
  Status s = net.Run(agent, kStart, stop);
  EXPECT_TRUE(s.ok()) << s.ToString();
  ASSERT_TRUE(agent.Close().ok());

  const std::string expected =
      U32(kStart) +
      AgentRecord(kCalc, kCalcDate, static_cast<int32_t>(d1 + 14 * kHour + 50 * kMinute),
                  {{kDay0 - 2 * kDay + 12 * kHour, kDay0 + 9 * kHour},
                   {d1 + 14 * kHour + 5 * kMinute, d1 + 14 * kHour + 50 * kMinute}}) +
      AgentRecord(
          kEdit, kEditDate, static_cast<int32_t>(stop + 600),
          {{kDay0 + 9 * kHour, kDay0 + 11 * kHour + 30 * kMinute}, {d2 + 8 * kHour, stop + 1}});
  EXPECT_EQ(expected, net.tp.ReadFile(kUserMet));
  EXPECT_EQ(expected, net.tp.ReadFile(kComputerMet));

  const AgentStats& st = agent.stats();
  EXPECT_EQ(11u, st.processes);
  EXPECT_EQ(5u, st.metered);
  EXPECT_EQ(1u, st.unmatched);
  EXPECT_EQ(3u, st.unmapped);
  EXPECT_EQ(1u, st.no_executable);
  EXPECT_EQ(1u, st.no_file_date);
  EXPECT_EQ((std::vector<std::string>{"/opt/EDIT.EXE", "/host/c/APPS/\x01.EXE",
                                      "/host/c/APPS/EDIT.EXE."}),
            st.unmapped_examples);

  // Collection: ten-minute units per day, today first, as the script says.
  std::unique_ptr<CLicenseData> db = net.Server();
  CMeterData* edit = PerNameMeter(*db, "Text Editor", "_ANN");
  CMeterData* calc = PerNameMeter(*db, "Spreadsheet", "_ANN");
  ASSERT_NE(nullptr, edit);
  ASSERT_NE(nullptr, calc);
  EXPECT_EQ((std::vector<int>{61, 0, 15, 0, 0}), DailyUsage(*edit, 5));
  EXPECT_EQ((std::vector<int>{0, 5, 54, 144, 72}), DailyUsage(*calc, 5));
  EXPECT_EQ(nullptr, PerNameMeter(*db, "Text Editor 2", "_ANN")) << "outside its date window";
  EXPECT_EQ(nullptr, PerNameMeter(*db, "Text Editor", "PC7")) << "computer agents match nothing";
  CProduct* p = nullptr;
  ASSERT_TRUE(db->Products.Lookup("Text Editor", p));
  CUser* running = nullptr;
  ASSERT_TRUE(p->InUse.Lookup("PC7|_ANN", running));
  EXPECT_STREQ(kEdit, static_cast<LPCSTR>(running->Program));
  EXPECT_EQ(d2 + 8 * kHour, running->Start);
  ASSERT_TRUE(db->Products.Lookup("Spreadsheet", p));
  EXPECT_EQ(0, p->InUse.GetCount());
}

// A process that runs another program (an exec) keeps its pid and start
// time: from then on its use counts for the new program, at once when the
// path's length changed, else from the next slot on.
TEST(AgentScriptTest, AnExecChangesTheProgram) {
  AgentNetwork net;
  net.SetUp({{"Text Editor", "EDIT.EXE"},
             {"Spreadsheet", "CALC.EXE"},
             {"Game", "SOL.EXE"},
             {"Pad", "PAD.EXE"}});
  const int64_t exec = kStart + 1500;
  const int64_t stop = kStart + 2400;
  net.Add(700, kHostPad, kStart, exec);
  net.Add(700, kHostSol, kStart, 0, "ann", exec);  // another length
  net.Add(701, kHostEdit, kStart, exec);
  net.Add(701, kHostCalc, kStart, 0, "ann", exec);  // the same length
  AgentRunner agent(net.layout, &net.table);
  ASSERT_TRUE(agent.Open().ok());
  ASSERT_TRUE(net.Run(agent, kStart, stop).ok());
  EXPECT_EQ(U32(kStart) + AgentRecord(kPad, kPadDate, kStart + 1800, {{kStart, exec}}) +
                AgentRecord(kEdit, kEditDate, kStart + 1800, {{kStart, exec}}) +
                AgentRecord(kSol, kSolDate, kStart + 3000, {{exec, stop + 1}}) +
                AgentRecord(kCalc, kCalcDate, kStart + 3000, {{kStart + 1800, stop + 1}}),
            net.tp.ReadFile(kUserMet));
  EXPECT_EQ(4u, agent.stats().processes);
}

// A pid taken by another program once its process ended is a new process,
// told apart by its start time: its use counts from its start, where an
// exec to a path of the same length would count from the next slot.
TEST(AgentScriptTest, APidReusedByAnotherProgramIsANewProcess) {
  AgentNetwork net;
  net.SetUp({{"Text Editor", "EDIT.EXE"}, {"Spreadsheet", "CALC.EXE"}});
  const int64_t reuse = kStart + 1500;
  const int64_t stop = kStart + 2400;
  net.Add(701, kHostEdit, kStart, reuse);
  net.Add(701, kHostCalc, reuse, 0);  // the same length, a later start
  AgentRunner agent(net.layout, &net.table);
  ASSERT_TRUE(agent.Open().ok());
  ASSERT_TRUE(net.Run(agent, kStart, stop).ok());
  EXPECT_EQ(U32(kStart) + AgentRecord(kEdit, kEditDate, kStart + 1800, {{kStart, reuse}}) +
                AgentRecord(kCalc, kCalcDate, kStart + 3000, {{reuse, stop + 1}}),
            net.tp.ReadFile(kUserMet));
  EXPECT_EQ(2u, agent.stats().processes);
}

// A process seen by the checks of one slot only gets that slot.
class AgentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net_.SetUp({{"Text Editor", "EDIT.EXE"}, {"Spreadsheet", "CALC.EXE"}});
    agent_ = std::make_unique<AgentRunner>(net_.layout, &net_.table);
  }

  // The agent's record of the editor running from kStart to last.
  static std::string Edit(int64_t last, int32_t end = 0) {
    return AgentRecord(kEdit, kEditDate, end != 0 ? end : AgentSlotEnd(last), {{kStart, last + 1}});
  }

  // An open of a meter file as collection holds it while it copies.
  std::unique_ptr<File> LockAsCollection(const std::string& path) {
    std::unique_ptr<File> f;
    EXPECT_TRUE(net_.tp.mem_fs.Open(path, OpenOptions::Read(), &f).ok());
    EXPECT_TRUE(f->Lock(0, 0, false).ok());
    return f;
  }

  AgentNetwork net_;
  std::unique_ptr<AgentRunner> agent_;
};

TEST_F(AgentFileTest, ALockedFileIsWrittenAtALaterCheck) {
  net_.Add(101, kHostEdit, kStart, 0);
  ASSERT_TRUE(agent_->Open().ok());
  {
    auto copying = LockAsCollection(kUserMet);
    // The record cannot be appended while collection copies the file.
    EXPECT_EQ(Code::kAccessDenied, net_.Run(*agent_, kStart, kStart + 600, 600).code());
    EXPECT_EQ(U32(kStart), net_.tp.ReadFile(kUserMet));
    EXPECT_EQ(U32(kStart) + Edit(kStart + 600), net_.tp.ReadFile(kComputerMet));
  }
  EXPECT_TRUE(net_.Run(*agent_, kStart + 1200, kStart + 1200).ok());
  EXPECT_EQ(U32(kStart) + Edit(kStart + 1200), net_.tp.ReadFile(kUserMet));
  {
    auto copying = LockAsCollection(kUserMet);
    // Nor rewritten in place.
    EXPECT_EQ(Code::kAccessDenied, net_.Run(*agent_, kStart + 1800, kStart + 2400, 600).code());
    EXPECT_EQ(U32(kStart) + Edit(kStart + 1200), net_.tp.ReadFile(kUserMet));
  }
  EXPECT_TRUE(net_.Run(*agent_, kStart + 3000, kStart + 3000).ok());
  EXPECT_EQ(U32(kStart) + Edit(kStart + 3000), net_.tp.ReadFile(kUserMet));
  EXPECT_EQ(U32(kStart) + Edit(kStart + 3000), net_.tp.ReadFile(kComputerMet));
  EXPECT_EQ(4u, agent_->stats().failed_flushes);
}

TEST_F(AgentFileTest, ARecordStampedByCollectionKeepsTheStampAndGetsTheNewSlots) {
  net_.Add(101, kHostEdit, kStart, 0);
  ASSERT_TRUE(agent_->Open().ok());
  ASSERT_TRUE(net_.Run(*agent_, kStart, kStart + 1200).ok());
  // The server stamps the record as collection does: it reaches to the end
  // of the day.
  const int32_t eod = EndOfLocalDay(kStart + 1200, net_.tp.clock);
  CHugeMemFile mem;
  ASSERT_TRUE(LoadMeterFile(kUserMet, &mem).ok());
  MeterFileReader reader(mem);
  CMeterData m;
  ASSERT_TRUE(reader.Next(m));
  m[eod - 1] = 0;
  ASSERT_EQ(RewriteResult::kWritten, StoreRecord(mem, reader.span(), m, kUserMet, nullptr));
  EXPECT_EQ(U32(kStart) + Edit(kStart + 1200, eod), net_.tp.ReadFile(kUserMet));

  ASSERT_TRUE(net_.Run(*agent_, kStart + 1800, kStart + 2400).ok());
  EXPECT_EQ(U32(kStart) + Edit(kStart + 2400, eod), net_.tp.ReadFile(kUserMet));
  EXPECT_EQ(U32(kStart) + Edit(kStart + 2400), net_.tp.ReadFile(kComputerMet));
  EXPECT_EQ(1u, agent_->user_meter_file()->stats().reread);
}

TEST_F(AgentFileTest, BytesAfterTheLastWholeRecordAreCutOff) {
  const std::string calc = AgentRecord(kCalc, kCalcDate, kStart, {{kStart - 600, kStart}});
  const std::string edit =
      AgentRecord(kEdit, kEditDate, kStart - 600, {{kStart - 1200, kStart - 600}});
  net_.tp.WriteFile(kUserMet, U32(kStart - kDay) + edit + calc.substr(0, 100));
  net_.Add(201, kHostCalc, kStart, 0);
  ASSERT_TRUE(agent_->Open().ok());
  EXPECT_EQ(U32(kStart - kDay) + edit, net_.tp.ReadFile(kUserMet));
  ASSERT_TRUE(net_.Run(*agent_, kStart, kStart).ok());
  EXPECT_EQ(U32(kStart - kDay) + edit +
                AgentRecord(kCalc, kCalcDate, kStart + 600, {{kStart, kStart + 1}}),
            net_.tp.ReadFile(kUserMet));
  EXPECT_EQ(1u, agent_->user_meter_file()->stats().repaired);

  // A file cut inside its stamp starts again.
  net_.tp.WriteFile(kComputerMet, "\x01\x02");
  AgentMeterFile file(kComputerMet);
  ASSERT_TRUE(file.Open().ok());
  EXPECT_EQ(U32(kStart), net_.tp.ReadFile(kComputerMet));
}

// Only bytes fewer than the record they begin are a crashed append and cut
// off; a record that does not load with more after it is damage: the whole
// file is kept under a new name, the agent goes on with the whole records
// before it and says so.
TEST_F(AgentFileTest, DamageIsSetAsideWholeAndOnlyACutFinalRecordIsCut) {
  const std::string stamp = U32(kStart - kDay);
  const std::string edit =
      AgentRecord(kEdit, kEditDate, kStart - 600, {{kStart - 1200, kStart - 600}});
  const std::string calc = AgentRecord(kCalc, kCalcDate, kStart, {{kStart - 600, kStart}});
  const std::string sol = AgentRecord(kSol, kSolDate, kStart, {{kStart - 600, kStart}});
  const std::string pad = AgentRecord(kPad, kPadDate, kStart, {{kStart - 600, kStart}});
  ASSERT_EQ(AgentRecordBytes(std::strlen(kCalc)), calc.size());
  ASSERT_EQ(AgentRecordBytes(std::strlen(kSol)), sol.size());
  std::string bad_header = calc;
  bad_header[0] = '\xFF';  // a header size no record has
  std::string bad_slots = calc;
  bad_slots[calc.size() - 541] = '\x07';  // a slot width of 7 in a record of its size
  struct Case {
    const char* what;
    std::string after_edit;  // the bytes after the first, whole record
    bool set_aside;
  } cases[] = {
      {"damaged header in the middle", bad_header + sol + pad + sol, true},
      {"damaged last record", bad_slots, true},
      {"last record cut one byte short", calc.substr(0, calc.size() - 1), false},
      {"a few bytes of a damaged header", bad_header.substr(0, 40), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = stamp + edit + c.after_edit;
    net_.tp.WriteFile(kUserMet, before);
    AgentMeterFile file(kUserMet);
    ASSERT_TRUE(file.Open().ok());
    EXPECT_EQ(stamp + edit, net_.tp.ReadFile(kUserMet));
    const std::vector<std::string> notices = file.TakeNotices();
    if (c.set_aside) {
      EXPECT_EQ(before, net_.tp.ReadFile(kUserDir + "\\WSAGENT.M01"));
      EXPECT_EQ(1u, file.stats().set_aside);
      EXPECT_EQ(0u, file.stats().repaired);
      ASSERT_EQ(1u, notices.size());
      EXPECT_NE(std::string::npos, notices[0].find(kUserMet)) << notices[0];
      EXPECT_NE(std::string::npos, notices[0].find("WSAGENT.M01")) << notices[0];
      EXPECT_NE(std::string::npos, notices[0].find("byte " + std::to_string(4 + edit.size())))
          << notices[0];
      ASSERT_TRUE(net_.tp.mem_fs.Delete(kUserDir + "\\WSAGENT.M01").ok());
    } else {
      EXPECT_EQ("<missing>", net_.tp.ReadFile(kUserDir + "\\WSAGENT.M01"));
      EXPECT_EQ(1u, file.stats().repaired);
      EXPECT_TRUE(notices.empty());
    }
    EXPECT_EQ(1u, file.record_count());
  }

  // A name already taken is never replaced; the agent goes on in the file.
  net_.tp.WriteFile(kUserDir + "\\WSAGENT.M01", "older");
  net_.tp.WriteFile(kUserMet, stamp + edit + bad_header + sol);
  net_.Add(201, kHostCalc, kStart, 0);
  ASSERT_TRUE(agent_->Open().ok());
  EXPECT_EQ(1u, agent_->TakeNotices().size());
  EXPECT_EQ("older", net_.tp.ReadFile(kUserDir + "\\WSAGENT.M01"));
  EXPECT_EQ(stamp + edit + bad_header + sol, net_.tp.ReadFile(kUserDir + "\\WSAGENT.M02"));
  ASSERT_TRUE(net_.Run(*agent_, kStart, kStart).ok());
  EXPECT_EQ(stamp + edit + AgentRecord(kCalc, kCalcDate, kStart + 600, {{kStart, kStart + 1}}),
            net_.tp.ReadFile(kUserMet));
  EXPECT_TRUE(agent_->TakeNotices().empty());
}

TEST_F(AgentFileTest, AnAppendThatFailsHalfWayLeavesNoCutRecord) {
  net_.Add(101, kHostEdit, kStart, 0);
  ASSERT_TRUE(agent_->Open().ok());
  net_.tp.fault_fs.SetDiskFull(100);
  EXPECT_EQ(Code::kDiskFull, net_.Run(*agent_, kStart, kStart).code());
  EXPECT_EQ(U32(kStart), net_.tp.ReadFile(kUserMet));
  EXPECT_EQ(U32(kStart), net_.tp.ReadFile(kComputerMet));
  net_.tp.fault_fs.ClearDiskFull();
  EXPECT_TRUE(net_.Run(*agent_, kStart + 600, kStart + 600).ok());
  EXPECT_EQ(U32(kStart) + Edit(kStart + 600), net_.tp.ReadFile(kUserMet));
  EXPECT_EQ(U32(kStart) + Edit(kStart + 600), net_.tp.ReadFile(kComputerMet));
}

TEST_F(AgentFileTest, AFileRemovedMeanwhileIsMadeAgainWithWhatTheAgentKnows) {
  net_.Add(101, kHostEdit, kStart, 0);
  ASSERT_TRUE(agent_->Open().ok());
  ASSERT_TRUE(net_.Run(*agent_, kStart, kStart + 600).ok());
  ASSERT_TRUE(net_.tp.mem_fs.Delete(kUserMet).ok());
  net_.tp.clock.Set(kStart + 1200);
  ASSERT_TRUE(agent_->CheckOnce().ok());
  EXPECT_EQ(U32(kStart + 1200) + Edit(kStart + 1200), net_.tp.ReadFile(kUserMet));
}

// The products come from the export; a new export is taken up at the next
// check, a cut one is not used, and one that changes within the second it
// was read is read again.
TEST_F(AgentFileTest, ProductFilesThatChangeAreCutOrChangeInOneSecond) {
  net_.Add(301, kHostSol, kStart, 0);
  net_.Add(101, kHostEdit, kStart + 3600, 0);
  ASSERT_TRUE(agent_->Open().ok());
  ASSERT_TRUE(net_.Run(*agent_, kStart, kStart).ok());
  EXPECT_EQ(U32(kStart), net_.tp.ReadFile(kUserMet)) << "nothing defines the game";

  WriteProducts(kUserMedia, {{"Text Editor", "EDIT.EXE"}, {"Game", "SOL.EXE"}});
  ASSERT_TRUE(net_.Run(*agent_, kStart + 600, kStart + 600).ok());
  const std::string game_so_far =
      AgentRecord(kSol, kSolDate, kStart + 1200, {{kStart, kStart + 601}});
  EXPECT_EQ(U32(kStart) + game_so_far, net_.tp.ReadFile(kUserMet)) << "since the game started";

  // A cut export: the products stay those of the last good one.
  const std::string good = net_.tp.ReadFile(kUserMedia);
  WriteProducts(kUserMedia, {{"Spreadsheet", "CALC.EXE"}});
  const std::string other = net_.tp.ReadFile(kUserMedia);
  net_.tp.WriteFile(kUserMedia, other.substr(0, other.size() - 5));
  ASSERT_TRUE(net_.Run(*agent_, kStart + 1200, kStart + 3600).ok());
  const std::string edit =
      AgentRecord(kEdit, kEditDate, kStart + 4200, {{kStart + 3600, kStart + 3601}});
  const std::string game = AgentRecord(kSol, kSolDate, kStart + 4200, {{kStart, kStart + 3601}});
  EXPECT_EQ(U32(kStart) + game + edit, net_.tp.ReadFile(kUserMet));
  EXPECT_EQ(2u, agent_->stats().product_readings);

  // Two exports in the second the agent reads, of the same size and time:
  // the second one still counts. It no longer defines the game.
  const int32_t r = kStart + 4200;
  net_.tp.clock.Set(r);
  WriteProducts(kUserMedia, {{"Text Editor", "EDIT.EXE"}, {"Game", "SOL.EXE"}, {"G2", "XXX.EXE"}});
  ASSERT_TRUE(agent_->CheckOnce().ok());
  const std::string first = net_.tp.ReadFile(kUserMedia);
  WriteProducts(kUserMedia, {{"Text Editor", "EDIT.EXE"}, {"Game", "XXX.EXE"}, {"G2", "YYY.EXE"}});
  net_.tp.mem_fs.SetModificationTime(kUserMedia, r);
  ASSERT_EQ(first.size(), net_.tp.ReadFile(kUserMedia).size());
  ASSERT_TRUE(net_.Run(*agent_, r + 30, r + 630, 600).ok());
  EXPECT_EQ(4u, agent_->stats().product_readings);
  const std::string game_ended = AgentRecord(kSol, kSolDate, kStart + 4800, {{kStart, r + 1}});
  EXPECT_EQ(U32(kStart) + game_ended +
                AgentRecord(kEdit, kEditDate, r + 1200, {{kStart + 3600, r + 631}}),
            net_.tp.ReadFile(kUserMet));
}

// The host: a real process, mapped through a drive that covers /usr.
// A library context on the host's file system over dir (drives C and F,
// and U for /usr), with the test platform's other services.
class HostNetwork {
 public:
  HostNetwork(const std::string& dir, platform::Clock* clock) {
    std::filesystem::create_directories(dir + "/C/WINDOWS");
    std::filesystem::create_directories(dir + "/F/TARVELLE");
    std::ofstream(dir + "/C/WINDOWS/TARVELL.INI")
        << "[Network]\r\nClientNetworkName=NET1\r\n[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n";
    profile_.drives['C'] = dir + "/C";
    profile_.drives['F'] = dir + "/F";
    profile_.drives['U'] = "/usr";
    fs_ = platform::NewHostFileSystem(profile_);
    platform::Platform p = tp_.context.platform();
    p.file_system = fs_.get();
    p.profile = &profile_;
    p.clock = clock != nullptr ? clock : &tp_.clock;
    context_ = std::make_unique<platform::LibraryContext>(p);
    use_ = std::make_unique<platform::ScopedLibraryContext>(context_.get());
  }
  ~HostNetwork() {
    use_.reset();
    context_.reset();
  }
  TestPlatform& tp() { return tp_; }

 private:
  TestPlatform tp_;
  platform::MachineProfile profile_;
  std::unique_ptr<platform::FileSystem> fs_;
  std::unique_ptr<platform::LibraryContext> context_;
  std::unique_ptr<platform::ScopedLibraryContext> use_;
};

TEST(AgentHostTest, MetersARealProcess) {
  std::string sleep;
  for (const char* p : {"/usr/bin/sleep", "/bin/sleep"}) {
    if (access(p, X_OK) == 0) sleep = std::filesystem::canonical(p).string();
  }
  if (sleep.rfind("/usr/", 0) != 0) GTEST_SKIP() << "no sleep program below /usr";
  HostDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  HostNetwork host(dir.path(), platform::Clock::Host());
  WriteProducts("F:\\TARVELLE\\TARVELL.PDT", {{"Pause", "SLEEP"}});
  AgentInstallOptions options;
  options.user = platform::HostUserName();
  options.computer = "hostpc";
  AgentLayout layout;
  Status s = InstallAgent(options, &layout);
  ASSERT_TRUE(s.ok()) << s.ToString();
  {
    CLicenseData db;
    ASSERT_TRUE(database::LoadDatabase(db, nullptr).ok());
    ASSERT_TRUE(database::SaveDatabase(db, nullptr).ok());
  }

  pid_t child = fork();
  if (child == 0) {
    execl(sleep.c_str(), "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto table = platform::NewHostProcessTable();
  AgentRunner agent(layout, table.get());
  ASSERT_TRUE(agent.Open().ok());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    s = agent.CheckOnce();
    EXPECT_TRUE(s.ok()) << s.ToString();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(agent.Close().ok());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_GE(agent.stats().metered, 1u);

  // The record of the program: its DOS path in upper case, its file date,
  // its newest slot set.
  std::string dos = "U:" + sleep.substr(4);
  for (char& c : dos)
    c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  CHugeMemFile mem;
  ASSERT_TRUE(LoadMeterFile(agent.user_files() + "\\WSAGENT.MET", &mem).ok());
  MeterFileReader reader(mem);
  CMeterData record;
  bool found = false;
  while (!found && reader.Next(record)) {
    char path[260];
    record.GetPath(path, sizeof path);
    found = dos == path;
  }
  ASSERT_TRUE(found) << dos;
  struct stat st;
  ASSERT_EQ(0, stat(sleep.c_str(), &st));
  EXPECT_EQ(static_cast<LONG>(st.st_mtime), record.FileDate);
  EXPECT_EQ(1, static_cast<LONG>(record[record.End - 1]));

  CLicenseData db;
  ASSERT_TRUE(database::LoadDatabase(db, nullptr).ok());
  CProduct* pause = nullptr;
  ASSERT_TRUE(db.Products.Lookup("Pause", pause));
  CUser* running = nullptr;
  EXPECT_TRUE(pause->InUse.Lookup(("HOSTPC|" + layout.user_network_name).c_str(), running));
  CMeterData* m = nullptr;
  EXPECT_TRUE(pause->Meters.Lookup(layout.user_network_name.c_str(), m));
}

// An agent directory that someone replaced by a symbolic link: neither the
// installation, nor the agent, nor the server's collection writes where it
// leads, and the other agent is collected as before.
TEST(AgentHostTest, AnAgentDirectoryReplacedByALinkIsNeverWrittenThrough) {
  HostDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  HostNetwork host(dir.path(), nullptr);
  host.tp().clock.Set(kStart);
  WriteProducts("F:\\TARVELLE\\TARVELL.PDT", {{"Text Editor", "EDIT.EXE"}});
  AgentInstallOptions options;
  options.user = "ann";
  options.computer = "pc7";
  AgentLayout layout;
  ASSERT_TRUE(InstallAgent(options, &layout).ok());
  const std::string agent_dir = dir.path() + "/F/TARVELLE/WSAGENT/WINUSER/_ANN";
  const std::string outside = dir.path() + "/outside";
  std::filesystem::rename(agent_dir, outside);
  std::filesystem::create_directory_symlink(outside, agent_dir);
  auto snapshot = [&outside] {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(outside)) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  };
  const auto before = snapshot();
  ASSERT_EQ(3u, before.size());

  Status s = InstallAgent(options, &layout);
  EXPECT_EQ(Code::kAccessDenied, s.code()) << s.ToString();
  EXPECT_NE(std::string::npos, s.message().find("_ANN")) << s.ToString();
  ScriptedProcessTable table(&host.tp().clock);
  AgentRunner agent(layout, &table);
  s = agent.Open();
  EXPECT_EQ(Code::kAccessDenied, s.code()) << s.ToString();
  EXPECT_NE(std::string::npos, s.message().find("_ANN\\WSAGENT.INI")) << s.ToString();
  CLicenseData db;
  EXPECT_TRUE(database::LoadDatabase(db, nullptr).ok());
  EXPECT_TRUE(database::SaveDatabase(db, nullptr).ok());
  EXPECT_EQ(before, snapshot());
  CName* computer = nullptr;
  EXPECT_TRUE(db.ComputerNames.Lookup("PC7", computer));
}

// The agent and a server on the same files at once, in two processes: the
// server copies the files and rewrites records in place (a word of the
// header, so that both sides' changes can be told apart), and runs whole
// collections; the agent appends records and rewrites them every slot. In
// the end no record is lost or cut, every slot the script implies is set,
// and every change of the server that it wrote is still there.
TEST(AgentConcurrencyTest, AgentAndServerOnTheSameFiles) {
  HostDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string stop_file = dir.path() + "/stop";
  const std::string log_file = dir.path() + "/server.log";
  HostNetwork host(dir.path(), nullptr);
  TestPlatform& tp = host.tp();
  tp.clock.Set(kStart);
  std::filesystem::create_directories(dir.path() + "/C/APPS");
  constexpr int kPrograms = 6;
  constexpr int kRounds = 150;
  std::vector<ProductSpec> specs;
  std::vector<std::string> names;
  for (int i = 0; i < kPrograms; ++i) names.push_back("PROG" + std::to_string(i) + ".EXE");
  for (const std::string& n : names) {
    std::ofstream(dir.path() + "/C/APPS/" + n) << "MZ";
    specs.push_back({n.c_str(), n.c_str()});
  }
  WriteProducts("F:\\TARVELLE\\TARVELL.PDT", specs);
  AgentInstallOptions options;
  options.user = "ann";
  options.computer = "pc7";
  AgentLayout layout;
  ASSERT_TRUE(InstallAgent(options, &layout).ok());
  {
    CLicenseData db;
    ASSERT_TRUE(database::LoadDatabase(db, nullptr).ok());
    ASSERT_TRUE(database::SaveDatabase(db, nullptr).ok());
  }
  const std::string met = kUserMet;

  pid_t server = fork();
  if (server == 0) {
    // The server: its own context on the same directories.
    HostNetwork own(dir.path(), nullptr);
    own.tp().clock.Set(kStart);
    std::FILE* log = std::fopen(log_file.c_str(), "w");
    int round = 0;
    while (access(stop_file.c_str(), F_OK) != 0) {
      ++round;
      if (round % 10 == 0) {
        CLicenseData db;
        database::LoadDatabase(db, nullptr);
        continue;
      }
      CHugeMemFile mem;
      if (!LoadMeterFile(met, &mem).ok()) continue;
      MeterFileReader reader(mem);
      CMeterData m;
      for (int k = 0; reader.Next(m); ++k) {
        if (k % 3 != round % 3) continue;
        m.Options = round;
        if (StoreRecord(mem, reader.span(), m, met, nullptr) == RewriteResult::kWritten) {
          std::fprintf(log, "%u %d\n", reader.span().offset, round);
          std::fflush(log);
        }
      }
    }
    std::fclose(log);
    _exit(0);
  }
  ASSERT_GT(server, 0);

  // The script: program i starts at round 10 i and runs on, but for a pause
  // of its own; every round is one slot.
  ScriptedProcessTable table(&tp.clock);
  std::vector<std::vector<Use>> used(kPrograms);
  const int64_t last = kStart + int64_t{kRounds - 1} * 600;
  for (int i = 0; i < kPrograms; ++i) {
    const int64_t start = kStart + int64_t{10 * i} * 600;
    const int64_t pause = start + int64_t{20 + 3 * i} * 600;
    const int64_t resume = pause + 1800;
    const std::string exe = dir.path() + "/C/APPS/" + names[static_cast<size_t>(i)];
    table.Add(
        {{100 + i, static_cast<int32_t>(start), exe, "ann", "p"}, static_cast<int32_t>(pause)});
    table.Add({{200 + i, static_cast<int32_t>(resume), exe, "ann", "p"}, 0});
    used[static_cast<size_t>(i)] = {{start, pause}, {resume, last + 1}};
  }
  AgentRunner runner(layout, &table);
  Status s = runner.Open();
  ASSERT_TRUE(s.ok()) << s.ToString();
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    tp.clock.Set(static_cast<int32_t>(kStart + int64_t{round} * 600));
    if (!runner.CheckOnce().ok()) ++failures;
  }
  std::ofstream(stop_file) << "stop";
  int status = 0;
  ASSERT_EQ(server, waitpid(server, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  s = runner.Close();
  ASSERT_TRUE(s.ok()) << s.ToString();

  // The server's last written change per record.
  std::map<uint32_t, int> written;
  {
    std::ifstream in(log_file);
    uint32_t offset = 0;
    int round = 0;
    while (in >> offset >> round) written[offset] = round;
  }
  CHugeMemFile mem;
  ASSERT_TRUE(LoadMeterFile(met, &mem).ok());
  MeterFileReader reader(mem);
  CMeterData m;
  uint64_t end = 4;
  int records = 0;
  int checked_options = 0;
  while (reader.Next(m)) {
    ++records;
    end = reader.span().offset + reader.span().size;
    char path[260];
    m.GetPath(path, sizeof path);
    std::string product = path;
    int i = -1;
    for (int k = 0; k < kPrograms; ++k) {
      if (product.size() >= names[static_cast<size_t>(k)].size() &&
          product.compare(product.size() - names[static_cast<size_t>(k)].size(), std::string::npos,
                          names[static_cast<size_t>(k)]) == 0) {
        i = k;
      }
    }
    ASSERT_GE(i, 0) << product;
    EXPECT_EQ(AgentSlotEnd(last), m.End) << product;
    for (int slot = 0; slot < kRounds + 2; ++slot) {
      const int64_t to = int64_t{m.End} - int64_t{slot} * 600;
      bool expect = false;
      for (const Use& u : used[static_cast<size_t>(i)])
        expect = expect || (u.first < to && to - 600 < u.second);
      EXPECT_EQ(expect ? 1 : 0, static_cast<LONG>(m[static_cast<LONG>(to - 1)]))
          << product << " slot " << slot;
    }
    auto w = written.find(reader.span().offset);
    EXPECT_EQ(w == written.end() ? 0 : w->second, m.Options) << product;
    if (w != written.end()) ++checked_options;
  }
  EXPECT_EQ(kPrograms, records);
  EXPECT_EQ(mem.GetLength(), end) << "no bytes after the last whole record";
  EXPECT_GT(checked_options, 0) << "the server wrote nothing";
  std::printf("rounds %d, checks that left writes for later %d, rereads %llu\n", kRounds, failures,
              static_cast<unsigned long long>(runner.user_meter_file()->stats().reread));
}

}  // namespace
}  // namespace tarvelle::metering
