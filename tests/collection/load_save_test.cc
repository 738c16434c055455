// Load, Refresh and Save of whole databases on a small fixture network: the
// main database from TARVELL.INI, TARVELL.PDT and the agents, self-contained
// files, the export at every installation location, the wait cursor, and no
// file I/O at all for an empty product directory.
#include "collection/load_save.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tarvelle/license_data.h>

#include "database/definition_file.h"
#include "support/network_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::database {
namespace {

using platform::CursorShape;
using platform::FaultKind;
using platform::Status;
using testing::FixtureNetwork;
using testing::KeysOf;
using testing::TestPlatform;
using testing::U16;
using testing::U32;
using testing::WriteFileAt;
using Code = Status::Code;
using Keys = std::vector<std::string>;

const std::vector<CursorShape> kWaitThenBack = {CursorShape::kWait, CursorShape::kArrow};

CProduct* ProductOf(CLicenseData& db, const char* key) {
  CProduct* p = nullptr;
  db.Products.Lookup(key, p);
  return p;
}

// The name count of the computer names section: the u16 after the global
// options record (0 in the main-database form).
unsigned ComputerNameCount(const std::string& file) {
  if (file.size() < 10) return 0xFFFFFFFF;
  return static_cast<unsigned char>(file[8]) | static_cast<unsigned char>(file[9]) << 8;
}

// The calls made on the file system so far (memory allocations, which the
// same injector counts, left out).
long FileCalls(const TestPlatform& tp) {
  long n = 0;
  for (int k = static_cast<int>(FaultKind::kOpen); k <= static_cast<int>(FaultKind::kStatus); ++k) {
    n += tp.faults.calls(static_cast<FaultKind>(k));
  }
  return n;
}

class LoadSaveTest : public ::testing::Test {
 protected:
  TestPlatform tp_;
  FixtureNetwork net_{tp_};
};

TEST_F(LoadSaveTest, MainLoadReadsConfigurationDefinitionsAndBothAgentDirectories) {
  CLicenseData db;
  db.InstallNames.Add("F:\\STALE")->AgentDir = "F:\\STALE";
  EXPECT_EQ(db.Load(nullptr), 1);

  EXPECT_STREQ(db.ProductDir, "F:\\TARVELLE");
  EXPECT_STREQ(db.ClientNetworkName, "NET1");
  EXPECT_EQ(db.LoadTime, net_.now);
  EXPECT_EQ(db.RefreshTime, net_.now);
  EXPECT_EQ(KeysOf(db.Products), Keys{"Editor"});
  CProduct* editor = ProductOf(db, "Editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_STREQ(editor->Vendor, "ACME");
  // "#GONE" names no group and "_OLD" has no meter data: both are dropped;
  // the agent's record became the per-name meter of _ANN.
  EXPECT_EQ(KeysOf(editor->Meters), (Keys{"#STAFF", "_ANN"}));
  EXPECT_EQ(KeysOf(editor->InUse), Keys{"PC-7|_ANN"});
  EXPECT_EQ(editor->Meter.FineSlot, 3600);
  EXPECT_EQ(editor->Meter.GetRange(net_.now - 600, net_.now - 1), 1);

  EXPECT_EQ(KeysOf(db.ComputerNames), Keys{"PC-7"});
  EXPECT_EQ(KeysOf(db.UserNames), Keys{"_ANN"});
  CName* ann = nullptr;
  ASSERT_TRUE(db.UserNames.Lookup("_ANN", ann));
  EXPECT_STREQ(ann->AgentDir, "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN");
  // The stale location is gone; each agent directory is one location.
  EXPECT_EQ(KeysOf(db.InstallNames).size(), 2u);
  EXPECT_EQ(KeysOf(db.Groups), (Keys{"#SALES", "#STAFF"}));
  EXPECT_EQ(tp_.cursor.history(), kWaitThenBack);
}

// Whatever became of TARVELL.PDT, the agents are collected, the global
// options start from their defaults, the stale meters of the products in
// memory go, and the result names the file.
TEST_F(LoadSaveTest, MainLoadGoesOnWithoutAWholeDefinitionFile) {
  struct Case {
    const char* name;
    bool write;
    size_t keep;  // bytes of the definitions kept
    Code code;
    Keys products;
  } cases[] = {
      {"whole", true, std::string::npos, Code::kOk, {"Editor"}},
      {"missing", false, 0, Code::kNotFound, {"Kept"}},
      // Cut inside the products section: its product is lost, the one in
      // memory that the file did not replace stays.
      {"cut", true, FixtureNetwork::Definitions().size() - 3, Code::kIOError, {"Kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tp_.mem_fs.Delete(FixtureNetwork::kPdt);
    if (c.write)
      WriteFileAt(tp_, FixtureNetwork::kPdt, FixtureNetwork::Definitions().substr(0, c.keep));
    CLicenseData db;
    CProduct* kept = db.Products.Add("Kept");
    kept->Description = "Kept";
    kept->FileName = "KEPT.EXE";
    kept->Meters.Add("#GONE");
    kept->Meters.Add("_NOPATH");
    db.EventMask = 0x0300;
    db.UnusedDays = 30;

    Status s = LoadDatabase(db, nullptr);
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    if (!s.ok()) {
      EXPECT_NE(s.message().find("TARVELL.PDT"), std::string::npos) << s.ToString();
    }
    EXPECT_EQ(KeysOf(db.Products), c.products);
    EXPECT_EQ(db.EventMask, 0x0008u);
    EXPECT_EQ(db.UnusedDays, 7);
    EXPECT_EQ(KeysOf(db.UserNames), Keys{"_ANN"});
    if (CProduct* p = ProductOf(db, "Kept")) {
      EXPECT_EQ(KeysOf(p->Meters), Keys{});
    }
  }
}

TEST_F(LoadSaveTest, SelfContainedLoadReadsOnlyItsFile) {
  {
    CLicenseData source;
    source.EventMask = 0x0108;
    source.UserNames.Add("_BOB")->AgentDir = "F:\\ELSEWHERE\\_BOB";
    CGroup* g = source.Groups.Add("#INST");
    g->Name = "INST";
    g->Flags = 1;
    CProduct* p = source.Products.Add("Draw");
    p->Description = "Draw";
    p->FileName = "DRAW.EXE";
    p->Meter.Init("", 0, net_.now - 7200, net_.now, 2, 3600, 0, 0, 16);
    p->Meters.Add("#INST");
    ASSERT_TRUE(WriteDefinitionFile(source, "F:\\SELF.PDT", true));
  }
  CLicenseData db;
  db.ProductDir = "F:\\PREVIOUS";
  db.InstallNames.Add("F:\\KEEP");
  long opens = tp_.faults.calls(FaultKind::kOpen);
  Status s = LoadDatabase(db, "F:\\SELF.PDT");
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(tp_.faults.calls(FaultKind::kOpen) - opens, 1) << "only the file itself";

  EXPECT_STREQ(db.ProductDir, "F:\\PREVIOUS");
  EXPECT_STREQ(db.ClientNetworkName, "");
  EXPECT_EQ(db.EventMask, 0x0108u);
  EXPECT_EQ(KeysOf(db.UserNames), Keys{"_BOB"});
  EXPECT_EQ(KeysOf(db.ComputerNames), Keys{});
  EXPECT_EQ(KeysOf(db.Groups), Keys{"#INST"});
  EXPECT_EQ(KeysOf(db.InstallNames), Keys{"F:\\KEEP"});
  CProduct* draw = ProductOf(db, "Draw");
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(KeysOf(draw->Meters), Keys{"#INST"});
  EXPECT_EQ(draw->Meter.FineSlot, 3600);
  EXPECT_EQ(db.LoadTime, net_.now);

  EXPECT_EQ(LoadDatabase(db, "F:\\MISSING.PDT").code(), Code::kNotFound);
  EXPECT_EQ(db.Load("F:\\MISSING.PDT"), 1);
}

TEST_F(LoadSaveTest, RefreshEmptiesRunningUsersAndCollectsAgainWithoutTheDefinitions) {
  CLicenseData db;
  db.Load(nullptr);
  CProduct* editor = ProductOf(db, "Editor");
  ASSERT_NE(editor, nullptr);
  editor->InUse.Add("PC-9|_GONE");
  editor->Vendor = "changed in memory";
  net_.AddAgent(FixtureNetwork::kUsers, "_BOB", "BOB");
  tp_.clock.Advance(60);
  tp_.cursor.clear_history();

  EXPECT_EQ(db.Refresh(), 1);
  EXPECT_EQ(KeysOf(editor->InUse), Keys{"PC-7|_ANN"});
  EXPECT_STREQ(editor->Vendor, "changed in memory");
  EXPECT_EQ(KeysOf(editor->Meters), (Keys{"#STAFF", "_ANN"})) << "the load's meters stay";
  EXPECT_EQ(KeysOf(db.UserNames), (Keys{"_ANN", "_BOB"}));
  EXPECT_EQ(db.RefreshTime, net_.now + 60);
  EXPECT_EQ(db.LoadTime, net_.now);
  EXPECT_EQ(tp_.cursor.history(), kWaitThenBack);

  // Once the agent's last use is two hours old, nobody is running Editor.
  WriteFileAt(
      tp_, std::string(FixtureNetwork::kUsers) + "\\_ANN\\WSAGENT.MET",
      U32(0) + testing::MeterRecord("F:\\APPS\\EDIT.EXE", 0x2F000000, net_.now - 7200, 0, 0x01));
  EXPECT_TRUE(RefreshDatabase(db).ok());
  EXPECT_EQ(KeysOf(editor->InUse), Keys{});
}

TEST_F(LoadSaveTest, MainSaveWritesTheMainFormAndExportsToEveryInstallation) {
  CLicenseData db;
  db.Load(nullptr);
  ASSERT_EQ(KeysOf(db.InstallNames).size(), 2u);
  tp_.clock.Advance(100);
  tp_.cursor.clear_history();

  std::vector<metering::ExportFailure> failures;
  Status s = SaveDatabase(db, nullptr, &failures);
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(tp_.cursor.history(), kWaitThenBack);

  std::string pdt = tp_.ReadFile(FixtureNetwork::kPdt);
  EXPECT_EQ(ComputerNameCount(pdt), 0u) << "no names in the main form";
  CLicenseData back;
  ASSERT_TRUE(ReadDefinitionFile(back, FixtureNetwork::kPdt, false));
  EXPECT_EQ(KeysOf(back.Groups), Keys{"#STAFF"}) << "no installation groups";
  CProduct* editor = ProductOf(back, "Editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(KeysOf(editor->Meters), (Keys{"#STAFF", "_ANN"}));

  for (const char* location : {FixtureNetwork::kUsers, FixtureNetwork::kComputers}) {
    SCOPED_TRACE(location);
    std::string media = std::string(location) + "\\MEDIA.DAT";
    EXPECT_EQ(tp_.ReadFile(media + "\\TARVELL.PDT"), pdt);
    EXPECT_EQ(tp_.ReadFile(media + "\\GROUP.MET"), U32(static_cast<uint32_t>(net_.now + 100)));
  }
}

TEST_F(LoadSaveTest, SaveToAPathOrToTheNameWritesOnlyThatFileSelfContained) {
  CLicenseData db;
  db.Load(nullptr);
  const std::string main_before = tp_.ReadFile(FixtureNetwork::kPdt);

  db.Name = "F:\\NAMED.PDT";
  EXPECT_EQ(db.Save(nullptr), 1);
  EXPECT_EQ(db.Save("F:\\OTHER.PDT"), 1);
  for (const char* path : {"F:\\NAMED.PDT", "F:\\OTHER.PDT"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ComputerNameCount(tp_.ReadFile(path)), 1u);
    CLicenseData back;
    EXPECT_EQ(back.Load(path), 1);
    EXPECT_EQ(KeysOf(back.UserNames), Keys{"_ANN"});
    EXPECT_EQ(KeysOf(back.Groups), (Keys{"#SALES", "#STAFF"}));
    CProduct* editor = ProductOf(back, "Editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(KeysOf(editor->Meters), (Keys{"#STAFF", "_ANN"}));
  }
  EXPECT_EQ(tp_.ReadFile(FixtureNetwork::kPdt), main_before);
  EXPECT_EQ(tp_.ReadFile(std::string(FixtureNetwork::kUsers) + "\\MEDIA.DAT\\GROUP.MET"),
            "<missing>");
}

// A save that fails at any step still returns 1 and says so; the file it
// was replacing is either whole and old or whole and new.
TEST_F(LoadSaveTest, FailedWritesAreReportedOnlyByTheResult) {
  CLicenseData db;
  db.Load(nullptr);
  const std::string old_file = tp_.ReadFile(FixtureNetwork::kPdt);
  CProduct* p = db.Products.Add("Paint");
  p->Description = "Paint";
  bool failed_once = false;
  for (int n = 1; n < 200; ++n) {
    tp_.faults.FailNth(FaultKind::kWrite, n);
    Status s = SaveDatabase(db, nullptr);
    bool fired = tp_.faults.fired();
    tp_.faults.Clear();
    std::string now_file = tp_.ReadFile(FixtureNetwork::kPdt);
    CLicenseData back;
    ASSERT_TRUE(ReadDefinitionFile(back, FixtureNetwork::kPdt, false)) << "write " << n;
    if (!fired) {
      EXPECT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(KeysOf(back.Products), (Keys{"Editor", "Paint"}));
      break;
    }
    failed_once = true;
    EXPECT_EQ(s.code(), Code::kIOError) << "write " << n;
    EXPECT_EQ(db.Save(nullptr), 1);
  }
  EXPECT_TRUE(failed_once);
  EXPECT_NE(tp_.ReadFile(FixtureNetwork::kPdt), old_file);
}

TEST_F(LoadSaveTest, ConfigurationValuesAreCutToTheirWidths) {
  struct Case {
    const char* name;
    std::string ini;
    std::string network;
    std::string dir;
  } cases[] = {
      {"no file", "", "", ""},
      {"no keys", "[Network]\r\n[Tarvelle]\r\nEnableMapping=0\r\n", "", ""},
      {"long",
       "[Network]\r\nClientNetworkName=" + std::string(40, 'N') + "\r\n[Tarvelle]\r\n" +
           "ProductDir=F:\\" + std::string(300, 'D') + "\r\n",
       std::string(30, 'N'), "F:\\" + std::string(256, 'D')},
      {"trailing backslash", "[Tarvelle]\r\nProductDir=F:\\TARVELLE\\\r\n", "", "F:\\TARVELLE\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tp_.mem_fs.Delete(FixtureNetwork::kIni);
    if (!c.ini.empty()) WriteFileAt(tp_, FixtureNetwork::kIni, c.ini);
    Configuration config = ReadConfiguration();
    EXPECT_EQ(config.client_network_name, c.network);
    EXPECT_EQ(config.product_dir, c.dir);
  }
  // The definition file sits beside the directory's own backslash.
  CLicenseData db;
  EXPECT_TRUE(LoadDatabase(db, nullptr).ok());
  EXPECT_EQ(MainDefinitionPath(db), "F:\\TARVELLE\\TARVELL.PDT");
  EXPECT_EQ(KeysOf(db.Products), Keys{"Editor"});
}

// A TARVELL.INI that is there but cannot be read is told by name, by
// ReadConfiguration and by Load, and no product directory is used; a
// missing one is no failure of ReadConfiguration.
TEST_F(LoadSaveTest, AConfigurationThatCannotBeReadIsToldByName) {
  tp_.mem_fs.Delete(FixtureNetwork::kIni);
  Status s = Status::IOError("not set");
  EXPECT_EQ(ReadConfiguration(&s).product_dir, "");
  EXPECT_TRUE(s.ok()) << s.ToString();

  ASSERT_TRUE(tp_.mem_fs.MakeSpecialFile(FixtureNetwork::kIni).ok());
  Configuration config = ReadConfiguration(&s);
  EXPECT_EQ(config.product_dir, "");
  EXPECT_EQ(s.message(), std::string("could not read ") + FixtureNetwork::kIni +
                             ": not a regular file (a FIFO, device or socket)");
  CLicenseData db;
  s = LoadDatabase(db, nullptr);
  EXPECT_EQ(s.message().rfind(std::string("could not read ") + FixtureNetwork::kIni + ": ", 0), 0u)
      << s.ToString();
  EXPECT_TRUE(db.ProductDir.IsEmpty());
  EXPECT_TRUE(KeysOf(db.Products).empty());
}

// Without a product directory nothing is read or written at the root of a
// drive (where a definition file and an agent wait here): Load reads only
// TARVELL.INI, Refresh and Save touch no file, and each says why.
TEST_F(LoadSaveTest, AnEmptyProductDirectoryIsNeverUsed) {
  WriteFileAt(tp_, "C:\\TARVELL.PDT", FixtureNetwork::Definitions());
  WriteFileAt(tp_, "F:\\TARVELL.PDT", FixtureNetwork::Definitions());
  net_.AddAgent("C:\\WSAGENT\\WINUSER", "_ROOT", "ROOT");
  const std::string ini_without_dir =
      "[Network]\r\nClientNetworkName=NET1\r\n[Tarvelle]\r\nProductDir=\r\n";

  for (bool ini_present : {true, false}) {
    SCOPED_TRACE(ini_present ? "ProductDir empty" : "no TARVELL.INI");
    tp_.mem_fs.Delete(FixtureNetwork::kIni);
    if (ini_present) WriteFileAt(tp_, FixtureNetwork::kIni, ini_without_dir);
    long before = FileCalls(tp_);
    ReadConfiguration();
    const long ini_calls = FileCalls(tp_) - before;

    CLicenseData db;
    CProduct* kept = db.Products.Add("Kept");
    kept->Description = "Kept";
    kept->InUse.Add("PC-1|_ANN");
    db.UserNames.Add("_ANN");
    db.InstallNames.Add("C:\\INST")->AgentDir = "C:\\INST";

    before = FileCalls(tp_);
    Status load = LoadDatabase(db, nullptr);
    EXPECT_EQ(FileCalls(tp_) - before, ini_calls) << "only TARVELL.INI";
    EXPECT_EQ(load.code(), Code::kInvalidArgument);
    EXPECT_NE(load.message().find("ProductDir"), std::string::npos) << load.ToString();
    EXPECT_EQ(KeysOf(db.Products), Keys{"Kept"});
    EXPECT_EQ(KeysOf(db.UserNames), Keys{"_ANN"});
    EXPECT_STREQ(db.ProductDir, "");

    db.InstallNames.Add("C:\\INST")->AgentDir = "C:\\INST";
    before = FileCalls(tp_);
    EXPECT_EQ(RefreshDatabase(db).code(), Code::kInvalidArgument);
    EXPECT_EQ(KeysOf(kept->InUse), Keys{}) << "the running users are emptied all the same";
    EXPECT_EQ(KeysOf(db.UserNames), Keys{"_ANN"});
    EXPECT_EQ(SaveDatabase(db, nullptr).code(), Code::kInvalidArgument);
    EXPECT_EQ(db.Load(nullptr) + db.Refresh() + db.Save(nullptr), 3);
    EXPECT_EQ(FileCalls(tp_) - before, ini_calls) << "Refresh and Save: none";
  }
  EXPECT_EQ(tp_.ReadFile("C:\\TARVELL.PDT"), FixtureNetwork::Definitions());
  EXPECT_EQ(tp_.ReadFile("C:\\INST\\MEDIA.DAT\\GROUP.MET"), "<missing>");
}

}  // namespace
}  // namespace tarvelle::database
