// ExportMedia: byte-exact export files at every installation location, the
// report of the locations that failed while the others are exported, faults
// at every step, a crash after the export, and symbolic links on the host.
#include "collection/media_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_file_system.h"
#include "support/meter_file_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::metering {
namespace {

using platform::FaultKind;
using platform::Status;
using testing::MakeDurableDirectory;
using testing::TestPlatform;
using testing::Text;
using testing::U16;
using testing::U32;
using Code = Status::Code;

// The main-database form of the database that AddDefinitions builds, by hand.
std::string ExpectedDefinitions(const std::string& vendor) {
  std::string b = U16(6) + U32(0x0008) + U16(7);  // global options
  b += U16(0) + U16(0);                           // no names in this form
  b += U16(1) + Text("#STAFF") + U16(11) + Text("STAFF") + U32(0) + U16(0);  // not "#INST"
  b += U16(1) + Text("Editor");
  b += U16(static_cast<unsigned>(6 + vendor.size() + 8 + 26)) + Text("Editor") + Text("") +
       Text(vendor) + Text("EDIT.EXE");
  b += U32(0) + U32(0x7FFFFFFF) + U32(0) + U32(0) + U16(7);
  b += U16(0) + U16(0) + U16(0);  // meter keys, meter data, no summary meter
  return b;
}

void AddDefinitions(CLicenseData& db) {
  CGroup* staff = db.Groups.Add("#STAFF");
  staff->Name = "STAFF";
  CGroup* inst = db.Groups.Add("#INST");
  inst->Name = "INST";
  inst->Flags = 1;
  CProduct* p = db.Products.Add("Editor");
  p->Description = "Editor";
  p->Vendor = "ACME";
  p->FileName = "EDIT.EXE";
}

void AddLocation(CLicenseData& db, const std::string& key, const std::string& agent_dir) {
  db.InstallNames.Add(key.c_str())->AgentDir = agent_dir.c_str();
}

std::string Pdt(TestPlatform& tp, const std::string& dir) {
  return tp.ReadFile(dir + "\\MEDIA.DAT\\TARVELL.PDT");
}
std::string Met(TestPlatform& tp, const std::string& dir) {
  return tp.ReadFile(dir + "\\MEDIA.DAT\\GROUP.MET");
}

class MediaExportTest : public ::testing::Test {
 protected:
  MediaExportTest() {
    MakeDurableDirectory(&tp_.mem_fs, "F:\\TARVELLE");
    MakeDurableDirectory(&tp_.mem_fs, "F:\\TARVELLE\\INST1");
    MakeDurableDirectory(&tp_.mem_fs, "C:\\INST2");
    AddDefinitions(db_);
    AddLocation(db_, "F:\\TARVELLE\\INST1", "F:\\TARVELLE\\INST1");
    AddLocation(db_, "\\\\SERVER\\SYS\\INST2", "C:\\INST2");
  }

  TestPlatform tp_;
  CLicenseData db_;
};

TEST_F(MediaExportTest, WritesBothFilesAtEveryLocation) {
  std::vector<ExportFailure> failures;
  EXPECT_EQ(1, ExportMedia(db_, &failures));
  EXPECT_TRUE(failures.empty());
  for (const std::string dir : {"F:\\TARVELLE\\INST1", "C:\\INST2"}) {
    EXPECT_EQ(ExpectedDefinitions("ACME"), Pdt(tp_, dir)) << dir;
    EXPECT_EQ(U32(1000000), Met(tp_, dir)) << dir;
  }
  // Created directories and files survive a crash that follows the export.
  tp_.mem_fs.SimulateCrash();
  EXPECT_EQ(ExpectedDefinitions("ACME"), Pdt(tp_, "C:\\INST2"));
  EXPECT_EQ(U32(1000000), Met(tp_, "C:\\INST2"));
}

TEST_F(MediaExportTest, GoesOnPastFailingLocationsAndReportsThem) {
  MakeDurableDirectory(&tp_.mem_fs, "C:\\FILED");
  tp_.WriteFile("C:\\FILED\\MEDIA.DAT", "a file, not a directory");
  MakeDurableDirectory(&tp_.mem_fs, "C:\\NOPDT");
  MakeDurableDirectory(&tp_.mem_fs, "C:\\NOPDT\\MEDIA.DAT");
  MakeDurableDirectory(&tp_.mem_fs, "C:\\NOPDT\\MEDIA.DAT\\TARVELL.PDT");
  AddLocation(db_, "C:\\GONE", "C:\\GONE");
  AddLocation(db_, "C:\\FILED", "C:\\FILED");
  AddLocation(db_, "C:\\NOPDT", "C:\\NOPDT");
  AddLocation(db_, "C:\\EMPTY", "");
  std::vector<ExportFailure> failures;
  EXPECT_EQ(0, ExportMedia(db_, &failures));
  std::map<std::string, Code> failed;
  for (const ExportFailure& f : failures) failed[f.location] = f.status.code();
  const std::map<std::string, Code> expected = {
      {"C:\\GONE", Code::kNotFound},
      {"C:\\FILED", Code::kAccessDenied},
      {"C:\\NOPDT", Code::kAccessDenied},  // TARVELL.PDT is a directory
      {"", Code::kInvalidArgument},
  };
  EXPECT_EQ(expected, failed);
  EXPECT_EQ(failures.size(), failed.size());
  EXPECT_EQ("<missing>", Met(tp_, "C:\\NOPDT"));  // no new time without the definitions
  for (const std::string dir : {"F:\\TARVELLE\\INST1", "C:\\INST2"}) {
    EXPECT_EQ(ExpectedDefinitions("ACME"), Pdt(tp_, dir)) << dir;
    EXPECT_EQ(U32(1000000), Met(tp_, dir)) << dir;
  }
}

// A fault at any call of a second export leaves every location with its old
// files, its new definitions and old time, or both new files, reports every
// location that is not fully exported, and leaves no temporary file.
TEST_F(MediaExportTest, AFaultAnywhereLeavesWholeFilesAndIsReported) {
  ASSERT_EQ(1, ExportMedia(db_));
  const std::string old_pdt = ExpectedDefinitions("ACME");
  const std::string new_pdt = ExpectedDefinitions("ACME2");
  CProduct* editor = nullptr;
  ASSERT_TRUE(db_.Products.Lookup("Editor", editor));
  editor->Vendor = "ACME2";
  tp_.clock.Set(2000000);
  for (int n = 1;; ++n) {
    tp_.faults.FailNth(FaultKind::kAny, n);
    std::vector<ExportFailure> failures;
    BOOL result = ExportMedia(db_, &failures);
    const bool fired = tp_.faults.fired();
    tp_.faults.Clear();
    std::set<std::string> failed;
    for (const ExportFailure& f : failures) failed.insert(f.location);
    EXPECT_EQ(result == 0, !failures.empty()) << "fault at call " << n;
    for (const std::string dir : {"F:\\TARVELLE\\INST1", "C:\\INST2"}) {
      std::string pdt = Pdt(tp_, dir), met = Met(tp_, dir);
      bool both_new = pdt == new_pdt && met == U32(2000000);
      bool whole = both_new || (met == U32(1000000) && (pdt == old_pdt || pdt == new_pdt));
      EXPECT_TRUE(whole) << dir << ", fault at call " << n;
      if (!both_new) {
        EXPECT_TRUE(failed.count(dir) || failed.count("")) << dir << ", fault at call " << n;
      }
      std::vector<platform::DirEntry> entries;
      ASSERT_TRUE(tp_.mem_fs.List(dir + "\\MEDIA.DAT\\*.*", 0, &entries).ok());
      EXPECT_EQ(2u, entries.size()) << dir << ", fault at call " << n;
    }
    if (!fired) {
      EXPECT_EQ(1, result);
      break;
    }
  }
}

TEST_F(MediaExportTest, NoDefinitionsMeansNoNewTimeAnywhere) {
  tp_.faults.FailNth(FaultKind::kAllocate, 1, true);
  std::vector<ExportFailure> failures;
  EXPECT_EQ(0, ExportMedia(db_, &failures));
  tp_.faults.Clear();
  EXPECT_FALSE(failures.empty());
  EXPECT_EQ("<missing>", Met(tp_, "C:\\INST2"));
  EXPECT_EQ("<missing>", Met(tp_, "F:\\TARVELLE\\INST1"));
}

// The host: nothing is written through a symbolic link.
TEST(MediaExportHostTest, NeverWritesThroughASymbolicLink) {
  char pattern[] = "/tmp/media-export-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  namespace fs = std::filesystem;
  const fs::path root = pattern;
  auto write = [](const fs::path& p, const std::string& s) { std::ofstream(p) << s; };
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  for (const char* d : {"A1", "A2/MEDIA.DAT", "A3/MEDIA.DAT", "A4", "A5", "OUTSIDE"}) {
    fs::create_directories(root / d);
  }
  write(root / "OUTSIDE.PDT", "keep");
  write(root / "OUTSIDE.MET", "keep");
  fs::create_directory_symlink(root / "OUTSIDE", root / "A1/MEDIA.DAT");
  fs::create_symlink(root / "OUTSIDE.PDT", root / "A2/MEDIA.DAT/TARVELL.PDT");
  fs::create_symlink(root / "OUTSIDE.MET", root / "A3/MEDIA.DAT/GROUP.MET");
  write(root / "A5/MEDIA.DAT", "a file");
  {
    TestPlatform tp;
    platform::MachineProfile profile;
    profile.drives['C'] = root.string();
    auto host = platform::NewHostFileSystem(profile);
    platform::Platform p = tp.context.platform();
    p.file_system = host.get();
    platform::LibraryContext context(p);
    platform::ScopedLibraryContext use(&context);
    CLicenseData db;
    AddDefinitions(db);
    for (const char* d : {"C:\\A1", "C:\\A2", "C:\\A3", "C:\\A4", "C:\\A5"}) AddLocation(db, d, d);
    std::vector<ExportFailure> failures;
    EXPECT_EQ(0, ExportMedia(db, &failures));
    std::set<std::string> failed;
    for (const ExportFailure& f : failures) {
      failed.insert(f.location);
      EXPECT_EQ(Code::kAccessDenied, f.status.code()) << f.location;
    }
    EXPECT_EQ((std::set<std::string>{"C:\\A1", "C:\\A2", "C:\\A3", "C:\\A5"}), failed);
  }
  EXPECT_TRUE(fs::is_empty(root / "OUTSIDE"));
  EXPECT_EQ("keep", read(root / "OUTSIDE.PDT"));
  EXPECT_EQ("keep", read(root / "OUTSIDE.MET"));
  EXPECT_TRUE(fs::is_symlink(root / "A2/MEDIA.DAT/TARVELL.PDT"));
  EXPECT_FALSE(fs::exists(root / "A2/MEDIA.DAT/GROUP.MET"));
  EXPECT_TRUE(fs::is_symlink(root / "A3/MEDIA.DAT/GROUP.MET"));
  EXPECT_EQ(ExpectedDefinitions("ACME"), read(root / "A3/MEDIA.DAT/TARVELL.PDT"));
  EXPECT_EQ(ExpectedDefinitions("ACME"), read(root / "A4/MEDIA.DAT/TARVELL.PDT"));
  EXPECT_EQ(U32(1000000), read(root / "A4/MEDIA.DAT/GROUP.MET"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tarvelle::metering
