// Agent data collection over small networks built in the memory file system:
// the agent lists and their one rebuild a run, the names, the current-use
// windows, the running-user keys, the usage-underflow event and the stamp,
// per-name and summary meters, filled-in file dates, agents that write while
// the collection runs, and paths that must not leave their directories.
#include "collection/agent_collection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "events/event.h"
#include "platform/library_context.h"
#include "support/meter_file_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::metering {
namespace {

using platform::Access;
using platform::FaultKind;
using platform::File;
using platform::FileSystem;
using platform::OpenOptions;
using platform::Status;
using platform::Whence;
using testing::TestPlatform;
using testing::U16;
using testing::U32;

// 13:39:59 UTC: one second before a 600-second boundary, so that a record
// ending at kNow + 1 has slot k at exactly kNow - 600 k, and that slot
// boundaries stay in place when a meter is moved on to the end of the day.
constexpr int32_t kNow = 999599;
constexpr int32_t kEod = 1036800;  // the next midnight
constexpr int32_t kDay = 86400;
constexpr int32_t kFileDate = 0x2F5A3C00;
constexpr int32_t kMarch14th1995 = 795139200;  // "1995 03/14", local midnight in UTC

// A stored meter record with count one-bit fine slots of 600 s, all defined,
// the slots in used set; no coarse array.
std::string Record(const std::string& path, int32_t file_date, int32_t end, int32_t state,
                   const std::vector<int>& used, uint32_t count = 144) {
  std::string r = U16(24 + (path.empty() ? 0 : static_cast<unsigned>(path.size()) + 1));
  r += U32(static_cast<uint32_t>(file_date)) + U32(static_cast<uint32_t>(end)) + U32(600) + U32(0) +
       U32(0) + U32(static_cast<uint32_t>(state));
  if (!path.empty()) r += path + std::string(1, '\0');
  std::string packed((count + 7) / 8, '\0');
  for (int i : used) packed[static_cast<size_t>(i / 8)] |= static_cast<char>(1 << (i % 8));
  return r + U32(count) + U32(count) + std::string(1, '\x01') + packed;
}

const std::string kStamp = U32(kNow - kDay);

// The broadcast of one event.
struct Raised {
  platform::WPARAM code;
  std::string text;
};

// A product directory with agents, their files and products, in the test
// platform; optionally with a file system of the test's between the
// library and the platform's.
class Network {
 public:
  using Wrap = std::function<std::unique_ptr<FileSystem>(FileSystem*)>;

  explicit Network(const Wrap& wrap = nullptr) {
    tp.clock.Set(kNow);
    if (wrap) {
      platform::Platform p = tp.context.platform();
      wrapper_ = wrap(p.file_system);
      p.file_system = wrapper_.get();
      context_ = std::make_unique<platform::LibraryContext>(p);
      use_ = std::make_unique<platform::ScopedLibraryContext>(context_.get());
    }
    db = std::make_unique<CLicenseData>();
    db->ProductDir = "F:\\TARVELLE";
    db->ClientNetworkName = "NET1";
    tp.messages.AddReceiver(nullptr, [this](HWND, UINT, platform::WPARAM w, platform::LPARAM l) {
      Raised r{w, ""};
      if (void* text = tp.global_blocks.Lock(platform::LOWORD(l))) {
        r.text = static_cast<const char*>(text);
        tp.global_blocks.Unlock(platform::LOWORD(l));
      }
      raised.push_back(r);
      if (on_event) on_event(r);
      return platform::LRESULT{0};
    });
  }
  ~Network() { db.reset(); }  // its meters go back to the pool of its context

  void MakeDirectories(const std::string& path) { tarvelle::testing::MakeDirectories(tp, path); }
  void Write(const std::string& path, const std::string& content) {
    tarvelle::testing::WriteFileAt(tp, path, content);
  }
  std::string Kind(const std::string& kind) const {
    return std::string(static_cast<LPCSTR>(db->ProductDir)) + "\\WSAGENT\\" + kind;
  }

  // Makes the agent directory name under kind ("WINUSER", "WINAGENT") with
  // its WSAGENT.INI; the agent's files lie in install_dir (default: the
  // kind's directory) + name. Returns that directory.
  std::string AddAgent(const std::string& kind, const std::string& name,
                       std::string install_dir = "", const std::string& node = "PC 1",
                       const std::string& network = "") {
    if (install_dir.empty()) install_dir = Kind(kind) + "\\";
    Write(Kind(kind) + "\\" + name + "\\WSAGENT.INI",
          "[Control]\r\nInstallDir=" + install_dir + "\r\nInstallName=Sales\r\nNodeName=" + node +
              "\r\nNetworkName=" + (network.empty() ? name : network) + "\r\n");
    std::string dir = install_dir + name;
    MakeDirectories(dir);
    return dir;
  }
  void WriteMeters(const std::string& agent_dir, const std::string& records) {
    Write(agent_dir + "\\WSAGENT.MET", kStamp + records);
  }
  std::string Meters(const std::string& agent_dir) {
    return tp.ReadFile(agent_dir + "\\WSAGENT.MET");
  }

  // A product with the hourly summary meter that reading the definitions
  // gives it.
  CProduct* AddProduct(const char* description, const char* file_name) {
    CProduct* p = db->Products.Add(description);
    p->Description = description;
    p->FileName = file_name;
    p->Meter.Init("", 0, kEod - 720 * 3600, kEod, 720, 3600, 0, 0, 16);
    return p;
  }

  void Collect(CollectMode mode, const std::string& kind) {
    EXPECT_EQ(1, CollectAgentData(*db, mode, ("WSAGENT\\" + kind).c_str(),
                                  kind == "WINUSER" ? db->UserNames : db->ComputerNames));
  }

  TestPlatform tp;
  std::unique_ptr<CLicenseData> db;
  std::vector<Raised> raised;
  std::function<void(const Raised&)> on_event;

 private:
  std::unique_ptr<FileSystem> wrapper_;
  std::unique_ptr<platform::LibraryContext> context_;
  std::unique_ptr<platform::ScopedLibraryContext> use_;
};

std::set<std::string> Keys(const CMapStringToNameInfo& map) {
  std::set<std::string> keys;
  POSITION pos = map.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CName* value = nullptr;
    map.GetNextAssoc(pos, key, value);
    keys.insert(static_cast<LPCSTR>(key));
  }
  return keys;
}

std::set<std::string> InUseKeys(const CProduct& p) {
  std::set<std::string> keys;
  POSITION pos = p.InUse.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CUser* user = nullptr;
    p.InUse.GetNextAssoc(pos, key, user);
    keys.insert(static_cast<LPCSTR>(key));
  }
  return keys;
}

std::set<std::string> MeterKeys(const CProduct& p) {
  std::set<std::string> keys;
  POSITION pos = p.Meters.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CMeterData* meter = nullptr;
    p.Meters.GetNextAssoc(pos, key, meter);
    keys.insert(static_cast<LPCSTR>(key));
  }
  return keys;
}

std::string PathOf(CMeterData& m) {
  char buf[260];
  m.GetPath(buf, sizeof buf);
  return buf;
}

TEST(CollectAgentDataTest, LocalListIsRebuiltOncePerRun) {
  Network net;
  const std::string users = net.Kind("WINUSER");
  net.Write("F:\\TARVELLE\\PEER.LST", "PC 1,_ANN,Sales," + users + "\\\r\n");
  net.Write(users + "\\WSAGENT.LST", "PC 9,_ZED,Sales," + users + "\\\r\n");
  net.AddAgent("WINUSER", "_ANN");
  net.AddAgent("WINUSER", "_BOB");                      // in no list: found after the rebuild
  net.AddAgent("WINUSER", "_BAD", "", "");              // no node name: a message at every build
  net.AddAgent("WINUSER", "_CAT", "", "PC 3", "_KIT");  // listed under another name

  net.Collect(CollectMode::kRefresh, "WINUSER");
  EXPECT_EQ(1u, net.tp.message_boxes.boxes().size()) << "one rebuild";
  EXPECT_EQ((std::set<std::string>{"_ANN", "_BOB"}), Keys(net.db->UserNames));
  std::string list = net.tp.ReadFile(users + "\\WSAGENT.LST");
  EXPECT_NE(std::string::npos, list.find("PC 1,_BOB,Sales,")) << list;
  EXPECT_EQ(std::string::npos, list.find("_ZED")) << list;

  net.Collect(CollectMode::kRefresh, "WINUSER");
  EXPECT_EQ(2u, net.tp.message_boxes.boxes().size()) << "one rebuild in the second run";
  EXPECT_EQ((std::set<std::string>{"_ANN", "_BOB"}), Keys(net.db->UserNames));
}

// An agent whose installation directory the library cannot use, found only
// by the rebuilt local list, is read in the directory it was found in.
TEST(CollectAgentDataTest, AgentWithARefusedInstallDirIsReadWhereItWasFound) {
  Network net;
  const std::string users = net.Kind("WINUSER");
  net.Write("F:\\TARVELLE\\PEER.LST", "PC 1,_ANN,Sales," + users + "\\\r\n");
  net.AddAgent("WINUSER", "_ANN");
  net.AddAgent("WINUSER", "_BOB", "Q:\\NOWHERE\\");
  const std::string bob = users + "\\_BOB";
  net.WriteMeters(bob, Record("EDIT.EXE", kFileDate, kNow + 1, 0, {0}));
  CProduct* p = net.AddProduct("Editor", "EDIT.EXE");
  net.Collect(CollectMode::kFull, "WINUSER");

  CName* name = nullptr;
  ASSERT_TRUE(net.db->UserNames.Lookup("_BOB", name));
  EXPECT_EQ(bob, std::string(name->AgentDir));
  EXPECT_EQ((std::set<std::string>{"_BOB"}), MeterKeys(*p));
}

// Agents listed on a drive whose root the platform does not reach are
// passed over; those before and after them on a reached drive are read.
TEST(CollectAgentDataTest, AgentsOnAnUnreachedDriveArePassedOver) {
  Network net;
  const std::string users = net.Kind("WINUSER");
  net.Write("F:\\TARVELLE\\PEER.LST", "PC 1,_ANN,Sales," + users + "\\\r\n" +
                                          "PC 2,_BOB,Sales,Q:\\NOWHERE\\\r\n" +
                                          "PC 3,_CAT,Sales," + users + "\\\r\n");
  for (const char* name : {"_ANN", "_BOB", "_CAT"}) {
    net.WriteMeters(net.AddAgent("WINUSER", name),
                    Record("EDIT.EXE", kFileDate, kNow + 1, 0, {0}));
  }
  CProduct* p = net.AddProduct("Editor", "EDIT.EXE");
  for (int run = 0; run < 2; ++run) {
    net.Collect(CollectMode::kFull, "WINUSER");
    EXPECT_EQ((std::set<std::string>{"_ANN", "_BOB", "_CAT"}), Keys(net.db->UserNames));
    EXPECT_EQ((std::set<std::string>{"_ANN", "_CAT"}), MeterKeys(*p)) << run;
  }
}

TEST(CollectAgentDataTest, NamesGroupsAndInstallationLocations) {
  Network net;
  std::string ann = net.AddAgent("WINUSER", "_ANN", "", "Ann, Smith");
  net.AddAgent("WINUSER", "_BOB", "", "PC 2");
  net.db->UserNames.Add("_OLD");  // emptied by the run
  net.Collect(CollectMode::kFull, "WINUSER");

  EXPECT_EQ((std::set<std::string>{"_ANN", "_BOB"}), Keys(net.db->UserNames));
  CName* name = nullptr;
  ASSERT_TRUE(net.db->UserNames.Lookup("_ANN", name));
  EXPECT_STREQ("Ann_Smith", name->DisplayName);
  EXPECT_STREQ("Sales", name->GroupName);
  EXPECT_EQ(ann, std::string(name->AgentDir));

  CGroup* group = nullptr;
  ASSERT_TRUE(net.db->Groups.Lookup("#Sales", group));
  EXPECT_STREQ("Sales", group->Name);
  EXPECT_EQ(1u, group->Flags);
  EXPECT_EQ(2, group->Members.GetCount());
  // Both agents share one installation location.
  EXPECT_EQ((std::set<std::string>{net.Kind("WINUSER") + "\\"}), Keys(net.db->InstallNames));
}

TEST(CollectAgentDataTest, AddInstallGroupRegistersEachLocationOnce) {
  Network net;
  CGroup* admin = net.db->Groups.Add("#Staff");
  admin->Name = "Staff";
  GETNAMEHDR e{};
  std::strcpy(e.szNetworkName, "_ANN");
  std::strcpy(e.szNodeName, "PC 1");
  std::strcpy(e.szInstallName, "Staff");
  std::strcpy(e.szInstallDir, "\\\\NET1\\\\F:\\AGENTS\\");
  EXPECT_EQ(1, net.db->AddInstallGroup(&e));
  EXPECT_STREQ("F:\\AGENTS\\", e.szInstallDir) << "mapped to the local form";

  GETNAMEHDR again = e;
  std::strcpy(again.szNetworkName, "_BOB");
  std::strcpy(again.szInstallDir, "\\\\NET1\\\\F:\\AGENTS\\");
  EXPECT_EQ(0, net.db->AddInstallGroup(&again));
  EXPECT_STREQ("F:\\AGENTS\\", again.szInstallDir) << "the known location's directory";

  CName* location = nullptr;
  ASSERT_TRUE(net.db->InstallNames.Lookup("\\\\NET1\\\\F:\\AGENTS\\", location));
  EXPECT_STREQ("F:\\AGENTS\\", location->AgentDir);
  EXPECT_STREQ("PC 1", location->DisplayName);
  EXPECT_EQ(0u, admin->Flags) << "an administrator's group stays one";
  EXPECT_EQ(2, admin->Members.GetCount());
}

TEST(CollectAgentDataTest, CurrentUseWindows) {
  struct Case {
    bool below_product_dir;  // the agent's files below ProductDir: a 4,200 s window
    int slot;                // the one slot used: the time kNow - 600 slot
    bool in_use;
  } cases[] = {
      {true, 0, true},  {true, 1, true},  {true, 2, true},  {true, 7, true},
      {true, 8, false}, {false, 0, true}, {false, 1, true}, {false, 2, false},
  };
  for (const Case& c : cases) {
    Network net;
    net.db->ProductDir = "F:\\PD";
    // "F:\PD2" begins with the text "F:\PD" but is not below it.
    std::string dir =
        net.AddAgent("WINUSER", "_ANN", c.below_product_dir ? "" : "F:\\PD2\\AGENTS\\");
    net.WriteMeters(dir, Record("EDIT.EXE", kFileDate, kNow + 1, 0, {c.slot}));
    CProduct* p = net.AddProduct("Editor", "EDIT.EXE");
    net.Collect(CollectMode::kRefresh, "WINUSER");
    EXPECT_EQ(c.in_use, p->InUse.GetCount() == 1)
        << "below: " << c.below_product_dir << ", slot " << c.slot;
  }
}

TEST(CollectAgentDataTest, OnlyAgentsNamedWithUnderscoreMatchProducts) {
  Network net;
  // Both in the computer agents' directory: the name decides.
  std::string pc = net.AddAgent("WINAGENT", "PC1");
  std::string ann = net.AddAgent("WINAGENT", "_ANN");
  net.WriteMeters(pc, Record("EDIT.EXE", kFileDate, kNow + 1, 0, {0}));
  net.WriteMeters(ann, Record("EDIT.EXE", kFileDate, kNow + 1, 0, {0}));
  CProduct* p = net.AddProduct("Editor", "EDIT.EXE");
  net.Collect(CollectMode::kFull, "WINAGENT");
  EXPECT_EQ((std::set<std::string>{"PC1", "_ANN"}), Keys(net.db->ComputerNames));
  EXPECT_EQ((std::set<std::string>{"|_ANN"}), InUseKeys(*p));
  EXPECT_EQ((std::set<std::string>{"_ANN"}), MeterKeys(*p));
}

TEST(CollectAgentDataTest, InUseKeysAndEntries) {
  Network net;
  std::string ann = net.AddAgent("WINUSER", "_ANN");
  std::string bob = net.AddAgent("WINUSER", "_BOB");
  std::string cat = net.AddAgent("WINUSER", "_CAT");
  net.Write(ann + "\\WSAGENT.CRF", "F0000|PC-1|\r\nF3000|PC-7|\r\n");
  net.Write(cat + "\\WSAGENT.CRF", "F0000|PC\x01\x39|\r\n");  // a control byte in the name
  // Used now and, before the hour, in the two steps before 13:00.
  net.WriteMeters(ann, Record("c:\\apps\\edit.exe", kFileDate, kNow + 1, 0, {1, 4, 5}));
  // No file date: the product string's executable part is the program.
  net.WriteMeters(bob, Record("EDIT.EXE>=1995 03/14", 0, kNow + 1, 0, {0}));
  net.WriteMeters(cat, Record("EDIT.EXE", kFileDate, kNow + 1, 0, {0}));
  CProduct* p = net.AddProduct("Editor", "EDIT.EXE");
  p->InUse.Add("PC-7|_ANN")->Start = 1;  // an existing entry is taken over

  net.Collect(CollectMode::kRefresh, "WINUSER");
  EXPECT_EQ((std::set<std::string>{"PC-7|_ANN", "|_BOB", "PC_9|_CAT"}), InUseKeys(*p));
  CUser* u = nullptr;
  ASSERT_TRUE(p->InUse.Lookup("PC-7|_ANN", u));
  EXPECT_EQ(996000, u->Start);  // 12:40: slots 4 and 5 run back from 12:50
  EXPECT_EQ(kNow, u->LastSeen);
  EXPECT_STREQ("C:\\APPS\\EDIT.EXE", u->Program);
  ASSERT_TRUE(p->InUse.Lookup("|_BOB", u));
  EXPECT_EQ(997200, u->Start);  // nothing before 13:00
  EXPECT_STREQ("EDIT.EXE", u->Program);
}

TEST(CollectAgentDataTest, UsageUnderflowOnceThenStamped) {
  struct Case {
    int32_t state;
    int32_t end;
    bool product_decides;  // the product's override and mask switch type 3 on, its days count
    WORD product_days;
    DWORD global_mask;
    int32_t now;
    bool raised;
    const char* why;
  } cases[] = {
      {1, kNow - 8 * kDay, true, 7, 0, kNow, true, "State 1, eight days back"},
      {2, kNow - 8 * kDay, true, 7, 0, kNow, true, "State 2"},
      {9, kNow - 8 * kDay, true, 7, 0, kNow, true, "low three bits 1"},
      {0, kNow - 8 * kDay, true, 7, 0, kNow, false, "State 0"},
      {3, kNow - 8 * kDay, true, 7, 0, kNow, false, "State 3"},
      {1, kNow - 7 * kDay, true, 7, 0, kNow, false, "End exactly at the period"},
      {1, kNow - 7 * kDay - 1, true, 7, 0, kNow, true, "a second past the period"},
      {1, 100000, true, 65535, 0, 0x60000000, false, "65,535 days do not wrap in 32 bits"},
      {1, kNow - 8 * kDay, false, 30, 0x0008, kNow, true, "the global mask and period"},
      {1, kNow - 8 * kDay, false, 7, 0, kNow, false, "switched off"},
  };
  for (const Case& c : cases) {
    Network net;
    net.tp.clock.Set(c.now);
    net.db->EventMask = c.global_mask;
    std::string dir = net.AddAgent("WINUSER", "_ANN");
    const std::string before = kStamp + Record("EDIT.EXE", kFileDate, c.end, c.state, {});
    net.Write(dir + "\\WSAGENT.MET", before);
    CProduct* p = net.AddProduct("Editor", "EDIT.EXE");
    if (c.product_decides) p->EventOverride = p->EventMask = 0x0008;
    p->UnusedDays = c.product_days;

    net.Collect(CollectMode::kRefresh, "WINUSER");
    if (!c.raised) {
      EXPECT_TRUE(net.raised.empty()) << c.why;
      EXPECT_EQ(before, net.Meters(dir)) << c.why;
      continue;
    }
    ASSERT_EQ(1u, net.raised.size()) << c.why;
    EXPECT_EQ(1003u, net.raised[0].code) << c.why;
    EXPECT_EQ("EDIT.EXE|2F5A3C00||_ANN|", net.raised[0].text) << c.why;
    runtime::EventFields f = runtime::SplitEventText(net.raised[0].text.c_str());
    EXPECT_EQ("", f.computer) << c.why;
    EXPECT_EQ("_ANN", f.user) << c.why;
    // Stamped in place: it ends with the day now, its slots moved out.
    EXPECT_EQ(kStamp + Record("EDIT.EXE", kFileDate, kEod, c.state, {}), net.Meters(dir)) << c.why;
    net.Collect(CollectMode::kRefresh, "WINUSER");
    EXPECT_EQ(1u, net.raised.size()) << c.why << ": no second event";
  }
}

TEST(CollectAgentDataTest, EventReceiverMayCallBackIntoTheDatabase) {
  Network net;
  std::string dir = net.AddAgent("WINUSER", "_ANN");
  net.WriteMeters(dir, Record("CALC.EXE", kFileDate, kNow + 1, 0, {0}) +
                           Record("EDIT.EXE", kFileDate, kNow - 8 * kDay, 1, {}));
  CProduct* calc = net.AddProduct("Calculator", "CALC.EXE");
  net.AddProduct("Editor", "EDIT.EXE");
  LONG seen = 0;
  net.on_event = [&](const Raised&) {
    CUser* u = nullptr;
    if (calc->InUse.Lookup("|_ANN", u)) seen = u->LastSeen;
    net.Collect(CollectMode::kRefresh, "WINUSER");  // runs whole inside the event
  };
  net.Collect(CollectMode::kFull, "WINUSER");
  EXPECT_EQ(kNow, seen) << "the running users are in place before the event";
  EXPECT_EQ(1u, net.raised.size());
}

TEST(CollectAgentDataTest, RecordsMergeIntoPerNameAndSummaryMeters) {
  Network net;
  std::string dir = net.AddAgent("WINUSER", "_ANN");
  // The first record is for both products, both records are for the editor.
  net.WriteMeters(dir, Record("C:\\APPS\\EDIT.EXE", kFileDate, kNow + 1, 0, {1}) +
                           Record("D:\\EDIT.EXE", kFileDate, kNow + 1, 0, {1, 7}));
  CProduct* editor = net.AddProduct("Editor", "EDIT.EXE");
  CProduct* apps = net.AddProduct("Apps", "APPS");
  const LONG hour13 = kNow - 600, hour12 = kNow - 4200, hour11 = kNow - 7800;
  editor->Meter[hour13] = 3;  // three other names used it at 13:00

  net.Collect(CollectMode::kFull, "WINUSER");
  ASSERT_EQ((std::set<std::string>{"_ANN"}), MeterKeys(*editor));
  CMeterData* w = nullptr;
  ASSERT_TRUE(editor->Meters.Lookup("_ANN", w));
  EXPECT_EQ("C:\\APPS\\EDIT.EXE", PathOf(*w)) << "the first record is the per-name meter";
  EXPECT_EQ(3600, w->FineSlot);
  EXPECT_EQ(kEod, w->End);
  EXPECT_EQ(1, static_cast<LONG>((*w)[hour13])) << "the peak of both records, not their sum";
  EXPECT_EQ(1, static_cast<LONG>((*w)[hour12]));
  EXPECT_EQ(0, static_cast<LONG>((*w)[hour11]));
  EXPECT_EQ(1200, w->GetUsage(kEod - kDay, kEod)) << "two ten-minute periods today";
  EXPECT_EQ(4, static_cast<LONG>(editor->Meter[hour13])) << "the name counted once";
  EXPECT_EQ(1, static_cast<LONG>(editor->Meter[hour12]));
  EXPECT_EQ(0, static_cast<LONG>(editor->Meter[hour11]));

  ASSERT_TRUE(apps->Meters.Lookup("_ANN", w));
  EXPECT_EQ(1, static_cast<LONG>((*w)[hour13]));
  EXPECT_EQ(0, static_cast<LONG>((*w)[hour12]));
  EXPECT_EQ(1, static_cast<LONG>(apps->Meter[hour13]));
  EXPECT_EQ(0, static_cast<LONG>(apps->Meter[hour12]));
  EXPECT_EQ((std::set<std::string>{"|_ANN"}), InUseKeys(*editor));
  EXPECT_EQ((std::set<std::string>{"|_ANN"}), InUseKeys(*apps));

  // A refresh leaves the meters of the load alone.
  net.Collect(CollectMode::kRefresh, "WINUSER");
  EXPECT_EQ(4, static_cast<LONG>(editor->Meter[hour13]));
  ASSERT_TRUE(editor->Meters.Lookup("_ANN", w));
  EXPECT_EQ(3600, w->FineSlot);
  for (CProduct* p : {editor, apps}) EXPECT_EQ(nullptr, p->WorkMeter);
}

TEST(CollectAgentDataTest, LastUsesTakeTheLatestOfEveryRecordOfAName) {
  Network net;
  const std::string cat = net.AddAgent("WINUSER", "_CAT");
  const std::string ann = net.AddAgent("WINUSER", "_ANN");
  const std::string bob = net.AddAgent("WINUSER", "_BOB");
  // _CAT: a use seen beats "not since", in either order; the later use wins.
  net.WriteMeters(cat, Record("C:\\A\\EDIT.EXE", kFileDate, kNow + 1, 0, {}) +
                           Record("C:\\B\\EDIT.EXE", kFileDate, kNow + 1, 0, {9}) +
                           Record("C:\\C\\EDIT.EXE", kFileDate, kNow + 1, 0, {4, 30}) +
                           Record("C:\\D\\EDIT.EXE", kFileDate, kNow + 1, 0, {}));
  net.WriteMeters(ann, Record("EDIT.EXE", kFileDate, kNow + 1, 0, {}));
  net.WriteMeters(bob, Record("C:\\A\\EDIT.EXE", kFileDate, kNow + 1, 0, {7}) +
                           Record("CALC.EXE", kFileDate, kNow + 1, 0, {2}));
  net.AddProduct("Editor", "EDIT.EXE");
  net.AddProduct("Calc", "CALC.EXE");

  for (CollectMode mode : {CollectMode::kFull, CollectMode::kRefresh}) {
    net.Collect(mode, "WINUSER");
    const LastUseTable uses = LastUses(*net.db);
    ASSERT_EQ(2u, uses.size());
    const auto& editor = uses.at("Editor");
    ASSERT_EQ(3u, editor.size());
    EXPECT_EQ(kNow + 1 - 4 * 600, editor.at("_CAT").time);
    EXPECT_FALSE(editor.at("_CAT").before);
    EXPECT_EQ(kNow + 1 - 144 * 600, editor.at("_ANN").time);
    EXPECT_TRUE(editor.at("_ANN").before);
    EXPECT_EQ(kNow + 1 - 7 * 600, editor.at("_BOB").time);
    ASSERT_EQ(1u, uses.at("Calc").size());
    EXPECT_EQ(kNow + 1 - 2 * 600, uses.at("Calc").at("_BOB").time);
  }
  // The next run's table holds only what that run saw.
  net.WriteMeters(bob, Record("C:\\A\\EDIT.EXE", kFileDate, kNow + 1, 0, {3}));
  net.WriteMeters(ann, Record("NOTE.EXE", kFileDate, kNow + 1, 0, {1}));
  net.Collect(CollectMode::kRefresh, "WINUSER");
  const LastUseTable uses = LastUses(*net.db);
  ASSERT_EQ(1u, uses.size());
  const auto& editor = uses.at("Editor");
  ASSERT_EQ(2u, editor.size());
  EXPECT_EQ(kNow + 1 - 4 * 600, editor.at("_CAT").time);
  EXPECT_EQ(kNow + 1 - 3 * 600, editor.at("_BOB").time);
  net.db->ProductDir = "";
  net.Collect(CollectMode::kRefresh, "WINUSER");
  EXPECT_TRUE(LastUses(*net.db).empty());
}

TEST(CollectAgentDataTest, FileDatesAreFilledInInFullModeOnly) {
  Network net;
  std::string pc = net.AddAgent("WINAGENT", "PC1");
  std::string ann = net.AddAgent("WINUSER", "_ANN");
  const std::string calc = Record("CALC.EXE>=1995 03/14", 0, kNow + 1, 2, {});
  const std::string note = Record("NOTE.EXE", 0, kNow + 1, 0, {});  // nothing to fill in
  const std::string edit = Record("EDIT.EXE>=1995 03/14", 0, kNow + 1, 2, {0});  // matches
  net.WriteMeters(pc, calc + note);
  net.WriteMeters(ann, edit + calc);
  net.AddProduct("Editor", "EDIT.EXE");

  net.Collect(CollectMode::kRefresh, "WINAGENT");
  net.Collect(CollectMode::kRefresh, "WINUSER");
  EXPECT_EQ(kStamp + calc + note, net.Meters(pc)) << "refresh changes no file";
  EXPECT_EQ(kStamp + edit + calc, net.Meters(ann)) << "refresh changes no file";

  net.Collect(CollectMode::kFull, "WINAGENT");
  net.Collect(CollectMode::kFull, "WINUSER");
  const std::string filled = Record("CALC.EXE>=1995 03/14", kMarch14th1995, kNow + 1, 0, {});
  EXPECT_EQ(kStamp + filled + note, net.Meters(pc));
  EXPECT_EQ(kStamp + edit + filled, net.Meters(ann)) << "a record that matched is not filled in";
}

// Lets the agent write to its meter file just before the collection opens
// it to rewrite a record.
class AgentWritesFirst : public platform::FileSystemWrapper {
 public:
  AgentWritesFirst(FileSystem* target, std::function<void()>* agent)
      : FileSystemWrapper(target), agent_(agent) {}
  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* result) override {
    if (options.access == Access::kReadWrite && *agent_ &&
        path.find("WSAGENT.MET") != std::string::npos) {
      std::function<void()> agent = std::move(*agent_);
      *agent_ = nullptr;
      agent();
    }
    return target()->Open(path, options, result);
  }

 private:
  std::function<void()>* agent_;
};

TEST(CollectAgentDataTest, AnAgentWritingMeanwhileLosesNothing) {
  const std::string old_rec = Record("EDIT.EXE", kFileDate, kNow - 8 * kDay, 1, {});
  const std::string stamped = Record("EDIT.EXE", kFileDate, kEod, 1, {});
  const std::string appended = Record("CALC.EXE", kFileDate, kNow + 1, 0, {0, 1});
  const std::string changed = Record("EDIT.EXE", kFileDate, kNow - 8 * kDay, 1, {3});
  struct Case {
    bool append;  // else the agent rewrites the record itself
    std::string after;
  } cases[] = {
      {true, kStamp + stamped + appended},
      {false, kStamp + changed},
  };
  for (const Case& c : cases) {
    std::function<void()> agent;
    Network net([&](FileSystem* fs) { return std::make_unique<AgentWritesFirst>(fs, &agent); });
    std::string dir = net.AddAgent("WINUSER", "_ANN");
    net.WriteMeters(dir, old_rec);
    CProduct* p = net.AddProduct("Editor", "EDIT.EXE");
    p->EventOverride = p->EventMask = 0x0008;
    agent = [&] {
      std::unique_ptr<File> f;
      ASSERT_TRUE(
          net.tp.mem_fs
              .Open(dir + "\\WSAGENT.MET",
                    OpenOptions{Access::kReadWrite, platform::Share::kDenyNone, false, false}, &f)
              .ok());
      if (c.append) {
        ASSERT_TRUE(f->Seek(0, Whence::kEnd, nullptr).ok());
        ASSERT_TRUE(f->Write(appended.data(), appended.size()).ok());
      } else {
        ASSERT_TRUE(f->Seek(4, Whence::kBegin, nullptr).ok());
        ASSERT_TRUE(f->Write(changed.data(), changed.size()).ok());
      }
      f->Close();
    };
    net.Collect(CollectMode::kFull, "WINUSER");
    EXPECT_FALSE(agent) << "the agent wrote";
    EXPECT_EQ(c.after, net.Meters(dir)) << (c.append ? "appended" : "changed");
    EXPECT_EQ(1u, net.raised.size());
  }
}

TEST(CollectAgentDataTest, EmptyProductDirectoryTouchesNoFile) {
  Network net;
  net.db->ProductDir = "";
  net.AddAgent("WINUSER", "_ANN");  // at F:\WSAGENT\WINUSER, which is no product directory
  net.db->UserNames.Add("_OLD");
  const long calls = net.tp.faults.calls(FaultKind::kAny);
  net.Collect(CollectMode::kFull, "WINUSER");
  EXPECT_EQ(calls, net.tp.faults.calls(FaultKind::kAny));
  EXPECT_EQ(0, net.db->UserNames.GetCount());
}

TEST(CollectAgentDataTest, ListedDirectoriesOutsideTheirPlaceAreNotRead) {
  Network net;
  net.Write("F:\\TARVELLE\\PEER.LST", "PC 1,_ANN,Sales,F:\\TARVELLE\\..\\SECRET\\\r\n");
  net.AddAgent("WINUSER", "_ANN");
  net.MakeDirectories("F:\\SECRET\\_ANN");
  net.WriteMeters("F:\\SECRET\\_ANN", Record("EDIT.EXE", kFileDate, kNow + 1, 0, {0}));
  CProduct* p = net.AddProduct("Editor", "EDIT.EXE");
  net.Collect(CollectMode::kFull, "WINUSER");
  EXPECT_EQ((std::set<std::string>{"_ANN"}), Keys(net.db->UserNames)) << "the name stays";
  EXPECT_EQ(0, p->InUse.GetCount());
  EXPECT_EQ(0, p->Meters.GetCount());
}

TEST(CollectAgentDataTest, ProgressCountsTheAgents) {
  Network net;
  net.AddAgent("WINUSER", "_ANN");
  net.AddAgent("WINUSER", "_BOB");
  net.MakeDirectories(net.Kind("WINUSER") + "\\NOTANAGENT");  // no WSAGENT.INI
  std::vector<std::pair<int, int>> seen;
  {
    ScopedCollectionProgress progress([&](const CollectionProgress& p) {
      EXPECT_STREQ("WSAGENT\\WINUSER", p.subdirectory);
      seen.emplace_back(p.done, p.found);
    });
    net.Collect(CollectMode::kRefresh, "WINUSER");
  }
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}), seen);
  net.Collect(CollectMode::kRefresh, "WINUSER");
  EXPECT_EQ(3u, seen.size()) << "gone with its scope";
}

// An agent whose meter file is no regular file is told to the progress
// callback by name and left out; the next agents are collected as ever.
TEST(CollectAgentDataTest, ARefusedMeterFileIsToldAndTheOthersAreCollected) {
  Network net;
  const std::string ann = net.AddAgent("WINUSER", "_ANN");
  ASSERT_TRUE(net.tp.mem_fs.MakeSpecialFile(ann + "\\WSAGENT.MET").ok());
  const std::string bob = net.AddAgent("WINUSER", "_BOB");
  net.WriteMeters(bob, Record("EDIT.EXE", kFileDate, kNow + 1, 0, {0}));
  net.AddAgent("WINUSER", "_CAT");  // no meter file yet: nothing to tell
  CProduct* p = net.AddProduct("Editor", "EDIT.EXE");
  std::vector<std::string> problems;
  {
    ScopedCollectionProgress progress([&](const CollectionProgress& c) {
      if (c.problem != nullptr) problems.push_back(c.problem);
    });
    net.Collect(CollectMode::kFull, "WINUSER");
  }
  ASSERT_EQ(1u, problems.size());
  EXPECT_NE(std::string::npos, problems[0].find(ann + "\\WSAGENT.MET")) << problems[0];
  EXPECT_EQ((std::set<std::string>{"_ANN", "_BOB", "_CAT"}), Keys(net.db->UserNames));
  EXPECT_EQ((std::set<std::string>{"|_BOB"}), InUseKeys(*p));
}

TEST(ProductMatcherTest, AgreesWithComparePathWithDefinition) {
  TestPlatform tp;
  const char* definitions[] = {
      "EDIT.EXE", "apps\\edit.exe", "\\APPS\\", "C:\\APPS\\EDIT.EXE", "EDIT", "",
      "PD",       "A\\\\B",         "APPS\\",   "X:EDIT.EXE",         "A"};
  const char* paths[] = {"C:\\APPS\\EDIT.EXE",
                         "c:\\apps\\edit.exe",
                         "D:\\PD2\\EDIT.EXE",
                         "D:\\PD\\EDIT.EXE",
                         "EDIT.EXE",
                         "C:\\A\\\\B\\A\\A",
                         "",
                         "C:EDITEXE",
                         "\\\\SERVER\\SYS:APPS\\EDIT.EXE"};
  CMapStringToProduct products;
  int n = 0;
  for (const char* d : definitions) {
    CProduct* p = products.Add(std::to_string(n++).c_str());
    p->FileName = d;
  }
  ProductMatcher matcher(products, *tp.text);
  std::vector<uint32_t> places;
  for (const char* path : paths) {
    matcher.Match(path, 0, &places);
    std::set<uint32_t> got(places.begin(), places.end());
    EXPECT_EQ(got.size(), places.size()) << path << ": each product once";
    for (uint32_t i = 0; i < matcher.size(); ++i) {
      std::string upper(static_cast<LPCSTR>(matcher.product(i)->FileName));
      tp.text->Upper(upper.data());
      bool expected = CLicenseData::ComparePathWithDefinition(path, upper.c_str()) != 0;
      EXPECT_EQ(expected, got.count(i) == 1) << path << " against " << upper;
    }
  }
}

TEST(ProductMatcherTest, DateWindowsAndMapOrder) {
  TestPlatform tp;
  CMapStringToProduct products;
  for (int i = 0; i < 30; ++i) {
    CProduct* p = products.Add(("P" + std::to_string(i)).c_str());
    p->FileName = "EDIT.EXE";
    p->DateFrom = i;  // Pi: file dates from i to i + 10
    p->DateTo = i + 10;
  }
  ProductMatcher matcher(products, *tp.text);
  std::vector<uint32_t> places;
  matcher.Match("EDIT.EXE", 10, &places);
  ASSERT_EQ(11u, places.size());  // P0 to P10
  for (size_t i = 0; i + 1 < places.size(); ++i) EXPECT_LT(places[i], places[i + 1]);
  for (uint32_t place : places) {
    const CProduct& p = *matcher.product(place);
    EXPECT_LE(p.DateFrom, 10);
    EXPECT_GE(p.DateTo, 10);
  }
}

TEST(CollectionHelpersTest, DirectoriesAndNames) {
  TestPlatform tp;
  struct Case {
    const char* path;
    const char* dir;
    bool below;
  } cases[] = {
      {"F:\\PD\\WSAGENT", "F:\\PD", true},
      {"f:\\pd\\x", "F:\\PD", true},
      {"F:\\PD2\\WSAGENT", "F:\\PD", false},
      {"F:\\PD", "F:\\PD", true},
      {"F:\\PD\\X", "F:\\PD\\", true},
      {"F:\\P", "F:\\PD", false},
      {"F:\\PD", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.below, IsBelowDirectory(c.path, c.dir, *tp.text)) << c.path << " in " << c.dir;
  }
  for (const char* good : {"_ANN", "PC1", "A.B"}) EXPECT_TRUE(IsSafeAgentName(good)) << good;
  for (const char* bad : {"", ".", "..", "A\\B", "A/B", "C:", "A*", "A|B", "A\x01"}) {
    EXPECT_FALSE(IsSafeAgentName(bad)) << bad;
  }
  EXPECT_EQ(kEod, EndOfLocalDay(kNow, tp.clock));
  EXPECT_EQ(kEod, EndOfLocalDay(kEod - 3600, tp.clock));
  EXPECT_EQ(kEod + kDay, EndOfLocalDay(kEod, tp.clock)) << "midnight begins the next day";
}

}  // namespace
}  // namespace tarvelle::metering
